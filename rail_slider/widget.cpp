#include "widget.hpp"

#include <optional>
#include <string_view>

#include "geometry.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/fast.hpp"
#include "korvane/number.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"

namespace rail_slider {

using namespace pybind11::literals;
using korvane::PyNumber;
namespace fast = korvane::fast;

namespace {

constexpr int kPointerRadius = 10;
constexpr int kLineHeight = 5;

// The module and the canvas base, held for the life of the process: the class refers to both.
py::handle g_module;
py::handle g_canvas;

// r + ((value - minimum) / (maximum - minimum)) * (w - 2 r), on the interpreter's numbers. Part
// of `set` (bench/slider.py, "set": a host driving the bar from a progress source), so the
// attribute names are interned once.
py::object thumb_x_for(py::handle self, py::handle value) {
    PyNumber radius = fast::get(self, KORVANE_NAME("pointer_radius"));
    PyNumber minimum = fast::get(self, KORVANE_NAME("minimum"));
    PyNumber maximum = fast::get(self, KORVANE_NAME("maximum"));
    PyNumber width = fast::get(self, KORVANE_NAME("width"));
    return thumb_x<PyNumber>(py::reinterpret_borrow<py::object>(value), minimum, maximum, radius,
                             width)
        .object();
}

// -- construction and drawing ------------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color,
          py::handle fore_color, py::handle /*text_font*/, py::handle width, py::handle height,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle minimum,
          py::handle maximum, py::handle step, py::handle /*zIndex*/, py::handle row_col) {
    py::object rgba_to_rgb = g_module.attr("utils").attr("rgba_to_rgb");
    py::object background = rgba_to_rgb(back_color);
    py::object thumb_color = rgba_to_rgb(fore_color);
    py::object line_color = rgba_to_rgb(back_color);
    g_canvas.attr("__init__")(self, frame, "bg"_a = background, "highlightthickness"_a = 0,
                              "borderwidth"_a = 0, "relief"_a = "flat");

    self.attr("id") = id;
    self.attr("width") = width;
    self.attr("height") = height;
    self.attr("minimum") = minimum;
    self.attr("maximum") = maximum;
    self.attr("step") = step;
    self.attr("value") = minimum;
    self.attr("pointer_radius") = kPointerRadius;
    self.attr("line_height") = kLineHeight;
    self.attr("rowCol") = row_col;
    self.attr("pos_x") = pos_x;
    self.attr("pos_y") = pos_y;

    self.attr("draw_track_and_thumb")(line_color, thumb_color);

    korvane::place_by_rule(frame, self.attr("rowCol"), self.attr("pos_x"), self.attr("pos_y"),
                           self.attr("width"), self.attr("height"));
    self.attr("pack")();
    self.attr("config")("bg"_a = frame["bg"], "highlightthickness"_a = 0);
    self.attr("bind")("<Button-1>", self.attr("click"));
    self.attr("bind")("<B1-Motion>", self.attr("drag"));
}

void draw_track_and_thumb(py::handle self, py::handle line_color, py::handle pointer_color) {
    py::object x = self.attr("calculate_thumb_x")(self.attr("value"));
    PyNumber r = self.attr("pointer_radius");
    PyNumber h = self.attr("height");
    PyNumber w = self.attr("width");
    PyNumber middle = h / 2;
    self.attr("create_line")(r.object(), middle.object(), (w - r).object(), middle.object(),
                             "fill"_a = line_color, "width"_a = self.attr("line_height"));
    Box<PyNumber> box = thumb_box<PyNumber>(x, r, h);
    self.attr("thumb") =
        self.attr("create_oval")(box.x0.object(), box.y0.object(), box.x1.object(), box.y1.object(),
                                 "fill"_a = pointer_color, "outline"_a = "");
}

// -- value and thumb ---------------------------------------------------------------------------

py::object calculate_thumb_x(py::handle self, py::handle value) {
    return thumb_x_for(self, value);
}

// The handler of every pointer motion while dragging (bench/slider.py, "drag (<B1-Motion>
// through Tk)"): the method is called through the fast path.
void click(py::handle self, py::handle event) {
    fast::call_method(self, KORVANE_NAME("move_thumb"), fast::get(event, KORVANE_NAME("x")));
}

// Runs on every pointer motion while dragging (bench/slider.py, "drag (<B1-Motion> through Tk)"
// and "move_thumb"): attribute names are interned once, and the thumb goes to Tk's coords
// command as the canvas's coords would send it, without parsing the empty answer into a list.
void move_thumb(py::handle self, py::handle x) {
    PyNumber r = fast::get(self, KORVANE_NAME("pointer_radius"));
    PyNumber clamped = clamp_x<PyNumber>(py::reinterpret_borrow<py::object>(x), r,
                                         fast::get(self, KORVANE_NAME("width")));

    Box<PyNumber> box = thumb_box<PyNumber>(clamped, r, fast::get(self, KORVANE_NAME("height")));
    py::object tcl = fast::get(fast::get(self, KORVANE_NAME("tk")), KORVANE_NAME("call"));
    fast::call(tcl, fast::get(self, KORVANE_NAME("_w")), KORVANE_NAME("coords"),
               fast::get(self, KORVANE_NAME("thumb")), box.x0.object(), box.y0.object(),
               box.x1.object(), box.y1.object());

    PyNumber minimum = fast::get(self, KORVANE_NAME("minimum"));
    PyNumber width = fast::get(self, KORVANE_NAME("width"));
    PyNumber maximum = fast::get(self, KORVANE_NAME("maximum"));
    PyNumber value = value_at<PyNumber>(clamped, minimum, maximum, r, width);
    fast::set(self, KORVANE_NAME("value"), value.object());
}

// A host driving the bar from a progress source calls this at its rate (bench/slider.py, "set"):
// the fast path stores the value and calls move_thumb.
void set_value(py::handle self, py::handle value) {
    fast::set(self, KORVANE_NAME("value"), value);
    py::object x = thumb_x_for(self, value);
    fast::call_method(self, KORVANE_NAME("move_thumb"), x);
}

void update_progress(py::handle self, py::handle value) {
    PyNumber minimum = self.attr("minimum");
    PyNumber maximum = self.attr("maximum");
    PyNumber limited =
        max_of(min_of(PyNumber(py::reinterpret_borrow<py::object>(value)), maximum), minimum);
    self.attr("set")(limited.object());
}

void step_progress(py::handle self) {
    PyNumber value = self.attr("value");
    PyNumber step = self.attr("step");
    self.attr("set")((value + step).object());
}

// -- properties --------------------------------------------------------------------------------

struct NamedProperty {
    std::string_view name;
    const char* attribute;
    bool places;  // a geometry write, which places the canvas itself
};

constexpr NamedProperty kNamed[] = {
    {"value", "value", false},   {"type", "type", false},  {"posX", "pos_x", true},
    {"posY", "pos_y", true},     {"width", "width", true}, {"height", "height", true},
    {"zIndex", "zIndex", false},
};

// Places the canvas inside its container at the stored geometry, the attribute just written
// included; the container stays where it is.
void place_canvas(py::handle self) {
    py::object x = self.attr("pos_x");
    py::object y = self.attr("pos_y");
    py::object width = self.attr("width");
    py::object height = self.attr("height");
    self.attr("place")("x"_a = x, "y"_a = y, "width"_a = width, "height"_a = height);
}

// Stores the value in the property's attribute; "value" then sets the track bar, a geometry
// name places the canvas, and "zIndex" waits for the host's set_zindex. Every write ends in
// the hook.
bool write_named(py::handle self, py::handle name, py::handle value) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return false;
    self.attr(named->attribute) = value;
    if (named->name == "value")
        self.attr("set")(value);
    else if (named->places)
        place_canvas(self);
    korvane::call_hook(self, name, value);
    return true;
}

std::optional<py::object> read_named(py::handle self, py::handle name) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return std::nullopt;
    return py::object(self.attr(named->attribute));
}

void set_zindex(py::handle self) {
    korvane::restack(*korvane::tk_siblings(self), self);
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module.inc_ref();
    g_canvas = py::object(module.attr("tk").attr("Canvas")).release();
    korvane::ClassBuilder(module, "RailSlider", py::make_tuple(g_canvas))
        .def<&init>("__init__", {"self", "frame", "id", "back_color", "fore_color", "text_font",
                                 "width", "height", "type", "pos_x", "pos_y", "minimum", "maximum",
                                 "step", "zIndex", korvane::none_default("rowCol")})
        .def<&draw_track_and_thumb>("draw_track_and_thumb", {"self", "line_color", "pointer_color"})
        .def<&calculate_thumb_x>("calculate_thumb_x", {"self", "value"})
        .def<&click>("click", {"self", "event"})
        .def<&click>("drag", {"self", "event"})
        .def<&move_thumb>("move_thumb", {"self", "x"})
        .def<&set_value>("set", {"self", "value"})
        .def<&update_progress>("update_progress", {"self", "value"})
        .def<&step_progress>("step_progress", {"self"})
        .properties<&write_named, &read_named>()
        .def<&set_zindex>("set_zindex", {"self"})
        .build();
}

}  // namespace rail_slider
