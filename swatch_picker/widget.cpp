#include "widget.hpp"

#include <optional>
#include <string>

#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"
#include "placer_options.hpp"

namespace swatch_picker {

using korvane::call_method;
using korvane::call_method_kw;
using korvane::checked;
using korvane::get;
using korvane::set;

#define NAME KORVANE_NAME

namespace {

// The module, the frame base, tkinter's own methods and sys, alive as long as the process.
PyObject* g_module = nullptr;
PyObject* g_frame = nullptr;
PyObject* g_configure = nullptr;
PyObject* g_focus_set = nullptr;
PyObject* g_sys = nullptr;

// The dialog function, looked up at every call so that a host can put another dialog in place.
py::object askcolor() {
    return get(get(g_module, NAME("colorchooser")), NAME("askcolor"));
}

// print(prefix + str(text)): one line on the interpreter's current sys.stdout, which a host (or
// a test) may have replaced. Like print, a stdout of None swallows the line.
void print_line(py::handle prefix, py::handle text) {
    std::optional<py::object> out = korvane::lookup_attr(g_sys, NAME("stdout"));
    if (!out) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
        throw py::error_already_set();
    }
    if (out->is_none()) return;
    py::object line = checked(PyUnicode_FromFormat("%U%S\n", prefix.ptr(), text.ptr()));
    call_method(*out, NAME("write"), line);
}

// Whether `bound` is `function` of tkinter bound to `widget`, so that what tkinter would send to
// Tk can be sent directly.
bool is_tkinter_own(py::handle bound, PyObject* function, py::handle widget) {
    return PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == function &&
           PyMethod_GET_SELF(bound.ptr()) == widget.ptr();
}

py::object tcl_call(py::handle widget) {
    return get(get(widget, NAME("tk")), NAME("call"));
}

// `widget.config(bg=color)`. With tkinter's own config and a plain string, tkinter would pass
// both straight to Tk's configure, so this does too; anything else goes through the method.
void configure_background(py::handle widget, py::handle color) {
    py::object config = get(widget, NAME("config"));
    if (is_tkinter_own(config, g_configure, widget) && PyUnicode_CheckExact(color.ptr())) {
        korvane::call(tcl_call(widget), get(widget, NAME("_w")), NAME("configure"), NAME("-bg"),
                      color);
        return;
    }
    PyObject* args[] = {color.ptr()};
    checked(PyObject_Vectorcall(config.ptr(), args, 0, KORVANE_KEYWORDS("bg").ptr()));
}

// `widget.focus_set()`, straight to Tk's focus command when it is tkinter's own.
void focus_set(py::handle widget) {
    py::object focus = get(widget, NAME("focus_set"));
    if (is_tkinter_own(focus, g_focus_set, widget)) {
        korvane::call(tcl_call(widget), NAME("focus"), get(widget, NAME("_w")));
        return;
    }
    korvane::call(focus);
}

// -- construction and placement ----------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color, py::handle type,
          py::handle z_index) {
    set(self, NAME("id"), id);
    set(self, NAME("back_color"), back_color);
    set(self, NAME("type"), type);
    set(self, NAME("zIndex"), z_index);
    set(self, NAME("frame"), frame);

    py::object frame_init = get(g_frame, NAME("__init__"));
    PyObject* args[] = {self.ptr(), frame.ptr(), back_color.ptr(), py::int_(0).ptr()};
    checked(PyObject_Vectorcall(frame_init.ptr(), args, 2, KORVANE_KEYWORDS("bg", "bd").ptr()));
}

// Whether tkinter would hand `value` to Tcl unchanged (no callback to register, no list to join).
bool passes_unchanged(PyObject* value) {
    return PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyUnicode_CheckExact(value);
}

// `tk.Frame.place(self, **options)` issued straight to Tk's placer when every option is plain;
// anything else goes through tkinter's own placer method, which knows the rest.
void place_frame(py::handle self, py::handle options) {
    py::list command;
    command.append(NAME("place"));
    command.append(NAME("configure"));
    command.append(get(self, NAME("_w")));
    bool direct = true;
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t position = 0;
    while (direct && PyDict_Next(options.ptr(), &position, &key, &value)) {
        std::optional<std::string_view> keyword = korvane::exact_text(key);
        std::optional<std::string> tcl_switch;
        if (keyword) tcl_switch = placer_switch(*keyword);
        if (!tcl_switch) {
            direct = false;
        } else if (value != Py_None) {  // tkinter leaves out options that are None
            if (!passes_unchanged(value)) {
                direct = false;
            } else {
                command.append(py::str(*tcl_switch));
                command.append(py::handle(value));
            }
        }
    }
    if (direct) {
        checked(PyObject_CallObject(tcl_call(self).ptr(), py::tuple(command).ptr()));
        return;
    }
    py::object place = get(g_frame, NAME("place"));
    checked(PyObject_Call(place.ptr(), py::make_tuple(self).ptr(), options.ptr()));
}

void place(py::handle self, py::handle options) {
    place_frame(self, options);
    call_method(self, NAME("set_zindex"));
}

void display_color_picker(py::handle self, py::handle pos_x, py::handle pos_y, py::handle width,
                          py::handle height) {
    if (!pos_x.is_none()) set(self, NAME("pos_x"), pos_x);
    if (!pos_y.is_none()) set(self, NAME("pos_y"), pos_y);
    if (!width.is_none()) set(self, NAME("width"), width);
    if (!height.is_none()) set(self, NAME("height"), height);
    py::object x = get(self, NAME("pos_x"));
    py::object y = get(self, NAME("pos_y"));
    py::object w = get(self, NAME("width"));
    py::object h = get(self, NAME("height"));
    call_method_kw(self, NAME("place"), KORVANE_KEYWORDS("x", "y", "width", "height"),
                   {x, y, w, h});
}

// -- the colour dialog -------------------------------------------------------------------------

void trigger_color_picker(py::handle self) {
    py::object dialog = askcolor();
    PyObject* title[] = {NAME("Choose color").ptr()};
    py::object result =
        checked(PyObject_Vectorcall(dialog.ptr(), title, 0, KORVANE_KEYWORDS("title").ptr()));
    py::object color = result[py::int_(1)];
    if (color.is_none()) return;  // cancelled
    print_line(NAME("Selected color: "), color);
    set(self, NAME("back_color"), color);
    configure_background(self, get(self, NAME("back_color")));
}

// `first, second = pair`, with the interpreter's errors for anything that is not a pair.
std::pair<py::object, py::object> unpack_pair(py::handle pair) {
    if (PyTuple_CheckExact(pair.ptr()) && PyTuple_GET_SIZE(pair.ptr()) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1))};
    py::object iterator = checked(PyObject_GetIter(pair.ptr()));
    py::object items[2];
    for (int i = 0; i < 2; ++i) {
        PyObject* item = PyIter_Next(iterator.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
            throw py::error_already_set();
        }
        items[i] = py::reinterpret_steal<py::object>(item);
    }
    PyObject* surplus = PyIter_Next(iterator.ptr());
    if (surplus != nullptr) {
        Py_DECREF(surplus);
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return {std::move(items[0]), std::move(items[1])};
}

void choose_color(py::handle self) {
    py::object dialog = askcolor();
    PyObject* owner[] = {self.ptr()};
    py::object result =
        checked(PyObject_Vectorcall(dialog.ptr(), owner, 0, KORVANE_KEYWORDS("parent").ptr()));
    auto [color_code, color_string] = unpack_pair(result);
    const int chosen = PyObject_IsTrue(color_code.ptr());
    if (chosen < 0) throw py::error_already_set();
    if (!chosen) return;  // cancelled
    print_line(NAME("You chose color: "), color_string);
    focus_set(get(self, NAME("master")));
}

void set_parent_color(py::handle self, py::handle color) {
    configure_background(get(self, NAME("master")), color);
}

void set_zindex(py::handle self) {
    korvane::restack(*korvane::tk_siblings(self), self);
}

// -- properties --------------------------------------------------------------------------------

void set_property(py::handle self, py::handle name, py::handle value) {
    korvane::set_property_frame(self, name, value, [&](py::handle n, py::handle v) {
        return korvane::no_named_write(self, n, v);
    });
}

// "value" reads a value variable the picker never creates: the interpreter's AttributeError.
py::object get_property(py::handle self, py::handle name) {
    return korvane::get_property_frame(self, name, [&](py::handle n) -> std::optional<py::object> {
        if (korvane::name_is(n, "value")) return korvane::read_value_variable(self);
        return std::nullopt;
    });
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module.ptr();
    g_sys = py::module_::import("sys").release().ptr();
    g_frame = get(get(module, NAME("tk")), NAME("Frame")).release().ptr();
    g_configure =
        get(get(get(module, NAME("tk")), NAME("Misc")), NAME("configure")).release().ptr();
    korvane::ClassBuilder(module, "SwatchPicker", py::make_tuple(py::handle(g_frame)))
        .def<&init>("__init__", {"self", "frame", "id", "back_color", "type", "zIndex"})
        .def<&place>("place", {"self"}, /*var_keywords=*/true)
        .def<&display_color_picker>("display_color_picker", {"self",
                                                             {"pos_x", py::none()},
                                                             {"pos_y", py::none()},
                                                             {"width", py::none()},
                                                             {"height", py::none()}})
        .def<&trigger_color_picker>("trigger_color_picker", {"self"})
        .def<&choose_color>("choose_color", {"self"})
        .def<&set_parent_color>("set_parent_color", {"self", "color"})
        .def<&set_zindex>("set_zindex", {"self"})
        .def<&set_property>("set_property", {"self", "property_name", "value"})
        .def<&get_property>("get_property", {"self", "property_name"})
        .def<&korvane::process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", {"sub_property", py::none()}})
        .build();
}

}  // namespace swatch_picker
