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

// The module and the frame base, alive as long as the process: the class refers to both.
PyObject* g_module = nullptr;
PyObject* g_frame = nullptr;

// The dialog function, looked up at every call so that a host can put another dialog in place.
py::object askcolor() {
    return get(get(g_module, NAME("colorchooser")), NAME("askcolor"));
}

// print(prefix + str(text)): one line on the interpreter's current sys.stdout, which a host (or
// a test) may have replaced. Like print, a stdout of None swallows the line.
void print_line(py::handle prefix, py::handle text) {
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (out == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
        throw py::error_already_set();
    }
    if (out == Py_None) return;
    py::object line =
        checked(PyUnicode_Concat(prefix.ptr(), checked(PyObject_Str(text.ptr())).ptr()));
    line = checked(PyUnicode_Concat(line.ptr(), NAME("\n").ptr()));
    call_method(out, NAME("write"), line);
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
        py::object tcl = get(get(self, NAME("tk")), NAME("call"));
        checked(PyObject_CallObject(tcl.ptr(), py::tuple(command).ptr()));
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
    call_method_kw(self, NAME("config"), KORVANE_KEYWORDS("bg"), {get(self, NAME("back_color"))});
}

// `first, second = pair`, with the interpreter's errors for anything that is not a pair.
std::pair<py::object, py::object> unpack_pair(py::handle pair) {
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
    call_method(get(self, NAME("master")), NAME("focus_set"));
}

void set_parent_color(py::handle self, py::handle color) {
    call_method_kw(get(self, NAME("master")), NAME("config"), KORVANE_KEYWORDS("bg"), {color});
}

void set_zindex(py::handle self) {
    korvane::restack(self, self);
}

// -- properties --------------------------------------------------------------------------------

void set_property(py::handle self, py::handle name, py::handle value) {
    korvane::set_property_frame(self, name, value, korvane::no_named_write);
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
    g_frame = get(get(module, NAME("tk")), NAME("Frame")).release().ptr();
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
