#include "widget.hpp"

#include <optional>
#include <string_view>

#include "geometry.hpp"
#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/number.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"

namespace rail_slider {

using korvane::call_method;
using korvane::call_method_kw;
using korvane::get;
using korvane::plain_doubles;
using korvane::PyNumber;
using korvane::set;

#define NAME KORVANE_NAME

namespace {

constexpr int kPointerRadius = 10;
constexpr int kLineHeight = 5;

// The module and the canvas base, alive as long as the process: the class refers to both.
PyObject* g_module = nullptr;
PyObject* g_canvas = nullptr;

py::object borrow(py::handle h) {
    return py::reinterpret_borrow<py::object>(h);
}

// The thumb-centre formula on plain doubles when that gives Python's result, else on the
// interpreter's numbers (which raise its errors, ZeroDivisionError among them).
py::object thumb_x_of(py::handle value, py::handle minimum, py::handle maximum, py::handle radius,
                      py::handle width) {
    double v[5];
    if (plain_doubles({value, minimum, maximum, radius, width}, v) && v[2] - v[1] != 0.0)
        return py::float_(thumb_x(v[0], v[1], v[2], v[3], v[4]));
    return thumb_x<PyNumber>(borrow(value), borrow(minimum), borrow(maximum), borrow(radius),
                             borrow(width))
        .object();
}

// -- construction and drawing ------------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color,
          py::handle fore_color, py::handle /*text_font*/, py::handle width, py::handle height,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle minimum,
          py::handle maximum, py::handle step, py::handle /*zIndex*/, py::handle row_col) {
    py::object rgba_to_rgb = get(get(g_module, NAME("utils")), NAME("rgba_to_rgb"));
    py::object background = korvane::call(rgba_to_rgb, back_color);
    py::object thumb_color = korvane::call(rgba_to_rgb, fore_color);
    py::object line_color = korvane::call(rgba_to_rgb, back_color);

    py::object canvas_init = get(g_canvas, NAME("__init__"));
    PyObject* args[] = {self.ptr(),        frame.ptr(),       background.ptr(),
                        py::int_(0).ptr(), py::int_(0).ptr(), NAME("flat").ptr()};
    korvane::checked(PyObject_Vectorcall(
        canvas_init.ptr(), args, 2,
        KORVANE_KEYWORDS("bg", "highlightthickness", "borderwidth", "relief").ptr()));

    set(self, NAME("id"), id);
    set(self, NAME("width"), width);
    set(self, NAME("height"), height);
    set(self, NAME("minimum"), minimum);
    set(self, NAME("maximum"), maximum);
    set(self, NAME("step"), step);
    set(self, NAME("value"), minimum);
    set(self, NAME("pointer_radius"), py::int_(kPointerRadius));
    set(self, NAME("line_height"), py::int_(kLineHeight));
    set(self, NAME("rowCol"), row_col);
    set(self, NAME("pos_x"), pos_x);
    set(self, NAME("pos_y"), pos_y);

    call_method(self, NAME("draw_track_and_thumb"), line_color, thumb_color);

    korvane::place_by_rule(frame, get(self, NAME("rowCol")), get(self, NAME("pos_x")),
                           get(self, NAME("pos_y")), get(self, NAME("width")),
                           get(self, NAME("height")));
    call_method(self, NAME("pack"));
    py::object container_bg = borrow(frame)[NAME("bg")];
    call_method_kw(self, NAME("config"), KORVANE_KEYWORDS("bg", "highlightthickness"),
                   {container_bg, py::int_(0)});
    call_method(self, NAME("bind"), NAME("<Button-1>"), get(self, NAME("click")));
    call_method(self, NAME("bind"), NAME("<B1-Motion>"), get(self, NAME("drag")));
}

void draw_track_and_thumb(py::handle self, py::handle line_color, py::handle pointer_color) {
    py::object x = call_method(self, NAME("calculate_thumb_x"), get(self, NAME("value")));
    PyNumber r = get(self, NAME("pointer_radius"));
    PyNumber h = get(self, NAME("height"));
    PyNumber w = get(self, NAME("width"));
    PyNumber middle = h / PyNumber(2);
    PyNumber right = w - r;
    py::object line_height = get(self, NAME("line_height"));
    PyObject* line[] = {self.ptr(),           r.object().ptr(),      middle.object().ptr(),
                        right.object().ptr(), middle.object().ptr(), line_color.ptr(),
                        line_height.ptr()};
    korvane::checked(PyObject_VectorcallMethod(NAME("create_line").ptr(), line, 5,
                                               KORVANE_KEYWORDS("fill", "width").ptr()));
    Box<PyNumber> box = thumb_box<PyNumber>(x, r, h);
    PyObject* oval[] = {self.ptr(),
                        box.x0.object().ptr(),
                        box.y0.object().ptr(),
                        box.x1.object().ptr(),
                        box.y1.object().ptr(),
                        pointer_color.ptr(),
                        NAME("").ptr()};
    set(self, NAME("thumb"),
        korvane::checked(PyObject_VectorcallMethod(NAME("create_oval").ptr(), oval, 5,
                                                   KORVANE_KEYWORDS("fill", "outline").ptr())));
}

// -- value and thumb ---------------------------------------------------------------------------

py::object calculate_thumb_x(py::handle self, py::handle value) {
    return thumb_x_of(value, get(self, NAME("minimum")), get(self, NAME("maximum")),
                      get(self, NAME("pointer_radius")), get(self, NAME("width")));
}

void click(py::handle self, py::handle event) {
    call_method(self, NAME("move_thumb"), get(event, NAME("x")));
}

void move_thumb(py::handle self, py::handle x) {
    py::object radius = get(self, NAME("pointer_radius"));
    py::object width = get(self, NAME("width"));
    py::object height = get(self, NAME("height"));
    py::object tcl = get(get(self, NAME("tk")), NAME("call"));
    py::object path = get(self, NAME("_w"));
    py::object thumb = get(self, NAME("thumb"));

    // The range is read after the thumb moved; looking it up early has no effect of its own.
    std::optional<py::object> minimum = korvane::lookup_attr(self, NAME("minimum"));
    std::optional<py::object> maximum = korvane::lookup_attr(self, NAME("maximum"));
    double v[6];
    if (minimum && maximum && plain_doubles({x, radius, width, height, *minimum, *maximum}, v) &&
        v[2] - 2.0 * v[1] != 0.0) {
        const double clamped = clamp_x(v[0], v[1], v[2]);
        const Box<double> box = thumb_box(clamped, v[1], v[3]);
        korvane::call(tcl, path, NAME("coords"), thumb, py::float_(box.x0), py::float_(box.y0),
                      py::float_(box.x1), py::float_(box.y1));
        set(self, NAME("value"), py::float_(value_at(clamped, v[4], v[5], v[1], v[2])));
        return;
    }
    PyNumber clamped = clamp_x<PyNumber>(borrow(x), radius, width);
    Box<PyNumber> box = thumb_box<PyNumber>(clamped, radius, height);
    korvane::call(tcl, path, NAME("coords"), thumb, box.x0.object(), box.y0.object(),
                  box.x1.object(), box.y1.object());
    PyNumber at = value_at<PyNumber>(clamped, get(self, NAME("minimum")),
                                     get(self, NAME("maximum")), radius, width);
    set(self, NAME("value"), at.object());
}

void set_value(py::handle self, py::handle value) {
    set(self, NAME("value"), value);
    py::object x = thumb_x_of(value, get(self, NAME("minimum")), get(self, NAME("maximum")),
                              get(self, NAME("pointer_radius")), get(self, NAME("width")));
    call_method(self, NAME("move_thumb"), x);
}

void update_progress(py::handle self, py::handle value) {
    PyNumber minimum = get(self, NAME("minimum"));
    PyNumber maximum = get(self, NAME("maximum"));
    PyNumber limited = max_of(min_of(PyNumber(borrow(value)), maximum), minimum);
    call_method(self, NAME("set"), limited.object());
}

void step_progress(py::handle self) {
    PyNumber next = PyNumber(get(self, NAME("value"))) + PyNumber(get(self, NAME("step")));
    call_method(self, NAME("set"), next.object());
}

// -- properties --------------------------------------------------------------------------------

enum class Named { value, type, pos_x, pos_y, width, height, z_index };

struct NamedProperty {
    std::string_view name;
    Named which;
    const char* attribute;
};

constexpr NamedProperty kNamed[] = {
    {"value", Named::value, "value"},     {"type", Named::type, "type"},
    {"posX", Named::pos_x, "pos_x"},      {"posY", Named::pos_y, "pos_y"},
    {"width", Named::width, "width"},     {"height", Named::height, "height"},
    {"zIndex", Named::z_index, "zIndex"},
};

// Places the canvas itself inside its container.
void place_canvas(py::handle self, py::handle x, py::handle y, py::handle width,
                  py::handle height) {
    call_method_kw(self, NAME("place"), KORVANE_KEYWORDS("x", "y", "width", "height"),
                   {x, y, width, height});
}

bool write_named(py::handle self, py::handle name, py::handle value) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return false;
    set(self, py::str(named->attribute), value);
    switch (named->which) {
        case Named::value:
            call_method(self, NAME("set"), value);
            break;
        case Named::pos_x:
            place_canvas(self, value, get(self, NAME("pos_y")), get(self, NAME("width")),
                         get(self, NAME("height")));
            break;
        case Named::pos_y:
            place_canvas(self, get(self, NAME("pos_x")), value, get(self, NAME("width")),
                         get(self, NAME("height")));
            break;
        case Named::width:
            place_canvas(self, get(self, NAME("pos_x")), get(self, NAME("pos_y")), value,
                         get(self, NAME("height")));
            break;
        case Named::height:
            place_canvas(self, get(self, NAME("pos_x")), get(self, NAME("pos_y")),
                         get(self, NAME("width")), value);
            break;
        case Named::type:
        case Named::z_index:
            break;
    }
    korvane::call_hook(self, name, value);
    return true;
}

void set_property(py::handle self, py::handle name, py::handle value) {
    korvane::set_property_frame(
        self, name, value, [&](py::handle n, py::handle v) { return write_named(self, n, v); });
}

py::object get_property(py::handle self, py::handle name) {
    return korvane::get_property_frame(self, name, [&](py::handle n) -> std::optional<py::object> {
        if (const NamedProperty* named = korvane::find_named(kNamed, n))
            return get(self, py::str(named->attribute));
        return std::nullopt;
    });
}

void set_zindex(py::handle self) {
    korvane::restack(*korvane::tk_siblings(self), self);
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module.ptr();
    g_canvas = get(get(module, NAME("tk")), NAME("Canvas")).release().ptr();
    korvane::ClassBuilder(module, "RailSlider", py::make_tuple(py::handle(g_canvas)))
        .def<&init>("__init__", {"self",
                                 "frame",
                                 "id",
                                 "back_color",
                                 "fore_color",
                                 "text_font",
                                 "width",
                                 "height",
                                 "type",
                                 "pos_x",
                                 "pos_y",
                                 "minimum",
                                 "maximum",
                                 "step",
                                 "zIndex",
                                 {"rowCol", py::none()}})
        .def<&draw_track_and_thumb>("draw_track_and_thumb", {"self", "line_color", "pointer_color"})
        .def<&calculate_thumb_x>("calculate_thumb_x", {"self", "value"})
        .def<&click>("click", {"self", "event"})
        .def<&click>("drag", {"self", "event"})
        .def<&move_thumb>("move_thumb", {"self", "x"})
        .def<&set_value>("set", {"self", "value"})
        .def<&update_progress>("update_progress", {"self", "value"})
        .def<&step_progress>("step_progress", {"self"})
        .def<&korvane::process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", {"sub_property", py::none()}})
        .def<&set_property>("set_property", {"self", "property_name", "value"})
        .def<&get_property>("get_property", {"self", "property_name"})
        .def<&set_zindex>("set_zindex", {"self"})
        .build();
}

}  // namespace rail_slider
