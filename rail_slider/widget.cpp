/*
 * Builds a horizontal slider as a Tk canvas subclass that keeps a thumb position and a value in
 * step. A value is mapped to an x, and an x, whether from that mapping or from the pointer, is
 * limited to the track, drawn and mapped back to a value. Both ways end in move_thumb, so after a
 * successful move the stored value is the one worked out from the thumb's final place. Range, size
 * and value are Python attributes read anew by each call; the constructor has to store them and
 * draw the thumb before a value can be set.
 */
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
using korvane::Number;
namespace fast = korvane::fast;

namespace {

// Starting values for the attributes pointer_radius and line_height; the methods then read the
// attributes, not these. The radius also insets the track at both ends: a width of 220 leaves the
// thumb's centre the span from 10 to 210. The second constant is the thickness of the track line.
constexpr int kPointerRadius = 10;
constexpr int kLineHeight = 5;

// What the methods use from the module, looked up once at load. Never freed: the class refers
// to it for the life of the process.
struct Bound {
    py::module_ module;
    py::object canvas;  // tkinter.Canvas, the base
};
// Null until define_class runs, which sets it before the class, and so any slider, exists.
Bound* bound = nullptr;

// r + ((value - minimum) / (maximum - minimum)) * (w - 2 r), on the interpreter's numbers. Part
// of `set` (bench/slider.py, "set": a host driving the bar from a progress source), so the
// attribute names are interned once.
py::object thumb_x_for(py::handle self, py::handle value) {
    // With radius 10, width 220 and the range 0 to 100, the value 25 gives 10 + 0.25 * 200 = 60.0.
    // Nothing is limited here: the value 120 gives 250.0, beyond the track, and it is move_thumb
    // that brings it back to 210.
    Number radius = fast::get(self, KORVANE_NAME("pointer_radius"));
    Number minimum = fast::get(self, KORVANE_NAME("minimum"));
    Number maximum = fast::get(self, KORVANE_NAME("maximum"));
    Number width = fast::get(self, KORVANE_NAME("width"));
    return thumb_x<Number>(py::reinterpret_borrow<py::object>(value), minimum, maximum, radius,
                           width)
        .object();
}

// -- construction and drawing ------------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color,
          py::handle fore_color, py::handle /*text_font*/, py::handle width, py::handle height,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle minimum,
          py::handle maximum, py::handle step, py::handle /*zIndex*/, py::handle row_col) {
    // The colours are converted before the base constructor runs, so one that utils refuses fails
    // before a Tk canvas exists.
    py::object rgba_to_rgb = bound->module.attr("utils").attr("rgba_to_rgb");
    py::object background = rgba_to_rgb(back_color);
    py::object thumb_color = rgba_to_rgb(fore_color);
    py::object line_color = rgba_to_rgb(back_color);
    // The base class sets up this same object. Until it has run, self has no Tk path and no
    // interpreter, so create_line, bind and the other canvas calls below would fail. Border and
    // highlight ring are set to zero because a Tk canvas draws them over the edges of its drawing
    // area.
    bound->canvas.attr("__init__")(self, frame, "bg"_a = background, "highlightthickness"_a = 0,
                                   "borderwidth"_a = 0, "relief"_a = "flat");

    self.attr("id") = id;
    // Plain Python attributes, not canvas options: assigning them does not resize the Tk widget.
    // The track geometry is computed from them.
    self.attr("width") = width;
    self.attr("height") = height;
    self.attr("minimum") = minimum;
    self.attr("maximum") = maximum;
    self.attr("step") = step;
    // Starting at minimum puts the first thumb at the left end of the track, with its centre at x
    // = radius.
    self.attr("value") = minimum;
    self.attr("pointer_radius") = kPointerRadius;
    self.attr("line_height") = kLineHeight;
    self.attr("rowCol") = row_col;
    self.attr("pos_x") = pos_x;
    self.attr("pos_y") = pos_y;

    // Comes after the attributes are stored, since the drawing reads the value, range, radius and
    // size from self and is given only the colours.
    self.attr("draw_track_and_thumb")(line_color, thumb_color);

    // It is the container that gets placed or gridded here; the canvas itself is packed inside it
    // on the next line.
    korvane::place_by_rule(frame, self.attr("rowCol"), self.attr("pos_x"), self.attr("pos_y"),
                           self.attr("width"), self.attr("height"));
    self.attr("pack")();
    // Takes over from the background given to the base constructor, which was back_color. The
    // canvas now blends into its container, and back_color stays visible as the track line. The
    // container has to have a "bg" option for this.
    self.attr("config")("bg"_a = frame["bg"], "highlightthickness"_a = 0);
    // The handlers are looked up on self at this moment. A subclass's click or drag is used, while
    // a method assigned to the object later does not change the binding.
    self.attr("bind")("<Button-1>", self.attr("click"));
    self.attr("bind")("<B1-Motion>", self.attr("drag"));
}

// With width 220, height 40 and radius 10, the line runs from (10, 20.0) to (210, 20.0), and the
// thumb at minimum fills the box from (0.0, 10.0) to (20.0, 30.0). The line is created first
// because later canvas items lie above earlier ones, which keeps the thumb on top of the track.
void draw_track_and_thumb(py::handle self, py::handle line_color, py::handle pointer_color) {
    py::object x = self.attr("calculate_thumb_x")(self.attr("value"));
    Number r = self.attr("pointer_radius");
    Number h = self.attr("height");
    Number w = self.attr("width");
    Number middle = h / 2;
    self.attr("create_line")(r.object(), middle.object(), (w - r).object(), middle.object(),
                             "fill"_a = line_color, "width"_a = self.attr("line_height"));
    Box<Number> box = thumb_box<Number>(x, r, h);
    // The item number is kept because move_thumb shifts this one circle instead of drawing a new
    // one. Another call of this method would add a second line and circle and make self.thumb name
    // the newer circle.
    self.attr("thumb") =
        self.attr("create_oval")(box.x0.object(), box.y0.object(), box.x1.object(), box.y1.object(),
                                 "fill"_a = pointer_color, "outline"_a = "");
}

// -- value and thumb ---------------------------------------------------------------------------

py::object calculate_thumb_x(py::handle self, py::handle value) {
    // The public form of the mapping, which the initial drawing calls through self. set_value uses
    // the C++ helper directly, so a subclass that overrides this method changes where the thumb
    // starts but not where `set` puts it.
    return thumb_x_for(self, value);
}

// The handler of every pointer motion while dragging (bench/slider.py, "drag (<B1-Motion>
// through Tk)"): the method is called through the fast path.
void click(py::handle self, py::handle event) {
    // Serves as both click and drag. event.x counts from the left edge of the canvas, the same
    // origin as the thumb's coordinates, so it is passed on without conversion; a pointer dragged
    // outside the canvas gives values beyond either end, which move_thumb limits.
    fast::call_method(self, KORVANE_NAME("move_thumb"), fast::get(event, KORVANE_NAME("x")));
}

// Runs on every pointer motion while dragging (bench/slider.py, "drag (<B1-Motion> through Tk)"
// and "move_thumb"): attribute names are interned once, and the thumb goes to Tk's coords
// command as the canvas's coords would send it, without parsing the empty answer into a list.
void move_thumb(py::handle self, py::handle x) {
    Number r = fast::get(self, KORVANE_NAME("pointer_radius"));
    // With radius 10 and width 220, an x of 250 becomes 210 and an x of 3 becomes 10, so the whole
    // circle stays within the width.
    Number clamped = clamp_x<Number>(py::reinterpret_borrow<py::object>(x), r,
                                     fast::get(self, KORVANE_NAME("width")));

    Box<Number> box = thumb_box<Number>(clamped, r, fast::get(self, KORVANE_NAME("height")));
    // This is the Tcl interpreter's raw command call. `_w` holds the widget's Tk path, so the
    // command sent is that path, the word coords, the thumb's item number and the two corners of
    // its box.
    py::object tcl = fast::get(fast::get(self, KORVANE_NAME("tk")), KORVANE_NAME("call"));
    fast::call(tcl, fast::get(self, KORVANE_NAME("_w")), KORVANE_NAME("coords"),
               fast::get(self, KORVANE_NAME("thumb")), box.x0.object(), box.y0.object(),
               box.x1.object(), box.y1.object());

    // The range is read at each move, so a changed minimum or maximum attribute takes effect at
    // the next one. In the example of radius 10, width 220 and range 0 to 100, a thumb at 60 gives
    // back 0 + (50 / 200) * 100 = 25.0.
    Number minimum = fast::get(self, KORVANE_NAME("minimum"));
    Number width = fast::get(self, KORVANE_NAME("width"));
    Number maximum = fast::get(self, KORVANE_NAME("maximum"));
    Number value = value_at<Number>(clamped, minimum, maximum, r, width);
    // The value comes from the limited position, not from the x passed in: a pointer far beyond
    // the right end still gives 100.0 in that example.
    fast::set(self, KORVANE_NAME("value"), value.object());
}

// A host driving the bar from a progress source calls this at its rate (bench/slider.py, "set"):
// the fast path stores the value and calls move_thumb.
void set_value(py::handle self, py::handle value) {
    // What is stored here lasts only until move_thumb writes its own result. With the range 0 to
    // 100, setting 120 stores 120, computes an x beyond the track, and ends with the thumb at the
    // right end and 100.0 as the value. Inside the range, the trip through the position and back
    // can change the last digits of a float.
    fast::set(self, KORVANE_NAME("value"), value);
    py::object x = thumb_x_for(self, value);
    fast::call_method(self, KORVANE_NAME("move_thumb"), x);
}

void update_progress(py::handle self, py::handle value) {
    // For the range 0 to 100, 130 becomes 100 and -5 becomes 0. While minimum is below maximum,
    // `set` would reach the same ends through the thumb's position; limiting first means that the
    // value it stores on the way is already inside the range.
    Number minimum = self.attr("minimum");
    Number maximum = self.attr("maximum");
    Number limited =
        max_of(min_of(Number(py::reinterpret_borrow<py::object>(value)), maximum), minimum);
    self.attr("set")(limited.object());
}

void step_progress(py::handle self) {
    // The sum is formed before `set` is called, so an addition that fails leaves value and thumb
    // as they were. A step of 10 from 95 in the range 0 to 100 passes 105 on, and the thumb's
    // limit turns that into 100.0.
    Number value = self.attr("value");
    Number step = self.attr("step");
    self.attr("set")((value + step).object());
}

// -- properties --------------------------------------------------------------------------------

struct NamedProperty {
    // The name as the host writes it, which differs from the attribute for posX and posY only.
    std::string_view name;
    const char* attribute;
    bool places;  // a geometry write, which places the canvas itself
};

// The constructor does not store zIndex, so reading that property raises AttributeError until it
// has been written once. A name without a row is answered as not handled by both functions below.
constexpr NamedProperty kNamed[] = {
    {"value", "value", false},   {"type", "type", false},  {"posX", "pos_x", true},
    {"posY", "pos_y", true},     {"width", "width", true}, {"height", "height", true},
    {"zIndex", "zIndex", false},
};

// Places the canvas inside its container at the stored geometry, the attribute just written
// included; the container stays where it is.
void place_canvas(py::handle self) {
    // `place` takes the canvas over from `pack`, which has managed it since construction. All four
    // attributes are read first, so a missing one raises before Tk is called.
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
    // Written before the branches below because place_canvas reads its geometry from the
    // attributes. For "value" the assignment is provisional: `set` ends by storing the recomputed
    // number over it.
    self.attr(named->attribute) = value;
    if (named->name == "value")
        self.attr("set")(value);
    else if (named->places)
        place_canvas(self);
    // The hook receives the value as the caller wrote it: after writing 120 in the range 0 to 100,
    // self.value is 100.0 but the hook is given 120. If `set` or the placing throws, the hook is
    // not called.
    korvane::call_hook(self, name, value);
    return true;
}

std::optional<py::object> read_named(py::handle self, py::handle name) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return std::nullopt;
    // The conversion to an object performs the lookup here. A missing attribute therefore raises
    // AttributeError and is not confused with the empty answer that marks an unknown name.
    return py::object(self.attr(named->attribute));
}

void set_zindex(py::handle self) {
    // The slider is itself the Tk widget, so one object supplies both the siblings and the rank.
    // The windows restacked are those inside its container, not the container's own neighbours.
    korvane::restack(*korvane::tk_siblings(self), self);
}

// Python's help shows this text. It repeats the radius, the names in kNamed and the arguments that
// init ignores, so a change to any of those has to be made here as well.
const char* const kClassDoc =
    "A horizontal slider drawn on its own Tk canvas: a track line across the canvas at\n"
    "half its height and a round thumb on it. The range [minimum, maximum] maps linearly\n"
    "onto the thumb centre's span [r, width - r] (r = pointer_radius = 10), minimum at\n"
    "the left. Positions and values are continuous (no snapping to step) and computed\n"
    "with true division, so value is a float after the first thumb move.\n"
    "\n"
    "Arguments (all required but rowCol):\n"
    "  frame       the host's Tk container; the canvas is packed into it and fills it\n"
    "  id          the host's identifier, kept in self.id\n"
    "  back_color  through utils.rgba_to_rgb: the track line's colour\n"
    "  fore_color  through utils.rgba_to_rgb: the thumb's colour\n"
    "  text_font   accepted and not used\n"
    "  width       width in pixels of the container and of the track geometry\n"
    "  height      height in pixels; the track runs at height / 2\n"
    "  type        accepted and not stored (set_property(\"type\", ...) stores it)\n"
    "  pos_x       x of the container in its parent when rowCol is None\n"
    "  pos_y       y of the container in its parent when rowCol is None\n"
    "  minimum     value at the left end; the starting value\n"
    "  maximum     value at the right end (below minimum, the bar runs right to left)\n"
    "  step        what step_progress adds to the value\n"
    "  zIndex      accepted and not stored (set_property(\"zIndex\", ...) stores it)\n"
    "  rowCol      None to place the container at pos_x, pos_y with width, height;\n"
    "              otherwise (column, row) to grid it, without a size\n"
    "\n"
    "After construction the canvas shows the container's background. Colours, font,\n"
    "range and step stay as constructed: writing them only stores them in\n"
    "self.properties.\n"
    "\n"
    "Properties it answers by name in set_property/get_property: \"value\" (self.value;\n"
    "a write calls set), \"type\", \"posX\" (self.pos_x), \"posY\" (self.pos_y),\n"
    "\"width\", \"height\" (a geometry write places the canvas inside its container)\n"
    "and \"zIndex\" (applied by set_zindex). Every other name lives in self.properties,\n"
    "which the host sets.\n"
    "\n"
    "Bindings: <Button-1> calls click and <B1-Motion> calls drag; both move the thumb to\n"
    "the pointer. The bar sends no event when its value changes: read self.value.";

}  // namespace

// The module must already have its tk attribute, since the base class is read from it. Setting
// `bound` first matters because init calls the base constructor through it.
void define_class(py::module_ module) {
    bound = new Bound{module, module.attr("tk").attr("Canvas")};
    // With Canvas as the base, each slider is a real canvas, which is why the methods can call
    // create_line, bind, pack and place on self. The names given to __init__ must keep the order
    // of init's parameters, the unused ones included, or the later arguments would shift.
    korvane::ClassBuilder(module, "RailSlider", py::make_tuple(bound->canvas))
        .doc(kClassDoc)
        .def<&init>(
            "__init__",
            {"self", "frame", "id", "back_color", "fore_color", "text_font", "width", "height",
             "type", "pos_x", "pos_y", "minimum", "maximum", "step", "zIndex",
             korvane::none_default("rowCol")},
            "Builds the track bar in frame (arguments: see the class docstring).\n"
            "\n"
            "Converts the colours, creates the canvas, stores the attributes (value =\n"
            "minimum), draws the track and the thumb, places or grids the container, packs\n"
            "the canvas and binds the mouse. Errors propagate and stop it at that step:\n"
            "ZeroDivisionError when maximum equals minimum (the canvas exists already),\n"
            "IndexError for a rowCol of fewer than two items, and those of utils and Tk.")
        .def<&draw_track_and_thumb>(
            "draw_track_and_thumb", {"self", "line_color", "pointer_color"},
            "Draws the track line and creates the thumb; the constructor calls it once.\n"
            "\n"
            "The line runs from (r, height / 2) to (width - r, height / 2), line_height pixels\n"
            "thick, in line_color. The thumb is the circle of radius r centred at\n"
            "calculate_thumb_x(self.value) on the line, filled with pointer_color, with no\n"
            "outline; its canvas item is stored in self.thumb.")
        .def<&calculate_thumb_x>(
            "calculate_thumb_x", {"self", "value"},
            "Returns the thumb centre x for value, not clamped.\n"
            "\n"
            "r + ((value - minimum) / (maximum - minimum)) * (width - 2 * r), with\n"
            "r = pointer_radius, in the interpreter's arithmetic (a float for int inputs).\n"
            "ZeroDivisionError when maximum equals minimum, TypeError for a non-number.")
        .def<&click>("click", {"self", "event"},
                     "The <Button-1> handler: the thumb jumps to the pointer.\n"
                     "\n"
                     "Calls move_thumb(event.x); nothing else of the event is read.")
        .def<&click>("drag", {"self", "event"},
                     "The <B1-Motion> handler: the thumb follows the pointer.\n"
                     "\n"
                     "Calls move_thumb(event.x); nothing else of the event is read.")
        .def<&move_thumb>(
            "move_thumb", {"self", "x"},
            "Moves the thumb to x, kept on the track, and sets value from its position.\n"
            "\n"
            "x becomes max(r, min(width - r, x)), so r wins on a bar narrower than 2 * r. The\n"
            "thumb is moved there (at the current height), then value =\n"
            "minimum + ((x - r) / (width - 2 * r)) * (maximum - minimum). With width equal\n"
            "to 2 * r that raises ZeroDivisionError after the move, and value is kept.")
        .def<&set_value>(
            "set", {"self", "value"},
            "Sets the value and moves the thumb to it.\n"
            "\n"
            "Stores value, computes its x as calculate_thumb_x does and calls move_thumb, so\n"
            "self.value ends as value brought into the range and recomputed from the thumb\n"
            "position, a float. No event is generated. ZeroDivisionError (maximum equal to\n"
            "minimum) or TypeError (a non-number) comes after value was stored, with the\n"
            "thumb not moved.")
        .def<&update_progress>("update_progress", {"self", "value"},
                               "Sets the value limited to the range.\n"
                               "\n"
                               "Calls set(max(min(value, maximum), minimum)); with maximum below\n"
                               "minimum that is always minimum.")
        .def<&step_progress>("step_progress", {"self"},
                             "Advances the value by step.\n"
                             "\n"
                             "Calls set(value + step): it stops at maximum (at minimum for a\n"
                             "negative step). A non-numeric step raises TypeError and changes\n"
                             "nothing.")
        .properties<&write_named, &read_named>()
        .def<&set_zindex>(
            "set_zindex", {"self"},
            "Restacks the windows of the container: by y, then by zIndex.\n"
            "\n"
            "Lowers every child window of the canvas's parent in order of increasing y\n"
            "(stable), leaving the smallest y on top; then every sibling whose zIndex is\n"
            "greater than self.zIndex goes directly below the canvas, the smallest y nearest.\n"
            "self.zIndex exists only once set_property(\"zIndex\", ...) wrote it: before that, a\n"
            "sibling with a zIndex raises AttributeError (after the first pass). The bar never\n"
            "calls it itself.")
        .def<&korvane::id_repr>("__repr__", {"self"}, korvane::kIdReprDoc)
        .build();
}

}  // namespace rail_slider
