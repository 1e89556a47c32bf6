/*
 * Implements a colour swatch as free functions on the Python self and assembles them into a
 * tk.Frame subclass. define_class fills the shared Bound record before building the class, because
 * the constructor, place and the dialog functions read it. A swatch's own state lives in its
 * Python attributes: display_color_picker stores the geometry there and calls place, which calls
 * set_zindex. Both calls are looked up on self, so a subclass's override takes part. The two
 * dialog functions share colorchooser() and differ after the answer: one recolours the swatch, the
 * other hands the focus to the parent.
 */
#include "widget.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "korvane/class_builder.hpp"
#include "korvane/fast.hpp"
#include "korvane/properties.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"

namespace swatch_picker {

using namespace pybind11::literals;
namespace fast = korvane::fast;

namespace {

// What the methods use from the module, looked up once at load. Never freed: the class refers
// to it for the life of the process.
struct Bound {
    // The module is held rather than the dialog, so that colorchooser() can read the current
    // attribute.
    py::module_ module;
    py::object frame;  // tkinter.Frame, the base
};
// Null until define_class runs. The functions below dereference it unchecked, which holds because
// the class exposing them is built after it is set.
Bound* bound = nullptr;

// `first, second = pair`: iterated as the interpreter unpacks, with its ValueError texts.
std::pair<py::object, py::object> unpack_pair(py::handle pair) {
    py::object items[2];
    std::size_t count = 0;
    for (py::handle item : pair) {
        // A third item is enough to fail, so the rest is not fetched and an endless iterable stops
        // here too.
        if (count == 2) throw py::value_error("too many values to unpack (expected 2)");
        // Takes a reference of its own, since the iterator drops its reference when it advances.
        items[count++] = py::reinterpret_borrow<py::object>(item);
    }
    // One item gives "expected 2, got 1". An object that cannot be iterated, such as None, has
    // already raised TypeError at the loop.
    if (count < 2)
        throw py::value_error("not enough values to unpack (expected 2, got " +
                              std::to_string(count) + ")");
    return {std::move(items[0]), std::move(items[1])};
}

// -- construction and placement ----------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color, py::handle type,
          py::handle z_index) {
    // The attributes are stored before the Tk frame exists, so they remain set even if Tk then
    // refuses the colour.
    self.attr("id") = id;
    self.attr("back_color") = back_color;
    self.attr("type") = type;
    self.attr("zIndex") = z_index;
    self.attr("frame") = frame;
    // Called on tkinter.Frame with self passed by hand, because self.__init__ would lead back
    // here.
    bound->frame.attr("__init__")(self, frame, "bg"_a = back_color, "bd"_a = 0);
}

void place(py::handle self, py::handle options) {
    // The base class's place, for the same reason: self.place is this function.
    bound->frame.attr("place")(self, **options);
    // Reached only when the base call raised nothing.
    self.attr("set_zindex")();
}

void display_color_picker(py::handle self, py::handle pos_x, py::handle pos_y, py::handle width,
                          py::handle height) {
    // The test is for None, not for truth, so 0 is a real coordinate. With (0, None, 50, None),
    // pos_x becomes 0 and width 50, while pos_y and height keep their values.
    if (!pos_x.is_none()) self.attr("pos_x") = pos_x;
    if (!pos_y.is_none()) self.attr("pos_y") = pos_y;
    if (!width.is_none()) self.attr("width") = width;
    if (!height.is_none()) self.attr("height") = height;
    // Read back from the attributes because an argument may have been None. After a call with (10,
    // 20, 40, 30), one with only pos_y = 25 places at x 10, y 25, size 40 by 30.
    py::object x = self.attr("pos_x");
    py::object y = self.attr("pos_y");
    py::object w = self.attr("width");
    py::object h = self.attr("height");
    self.attr("place")("x"_a = x, "y"_a = y, "width"_a = w, "height"_a = h);
}

// -- the colour dialog -------------------------------------------------------------------------
//
// With the dialog answering at once (bench/swatch.py, "trigger_color_picker (instant dialog)",
// "choose_color (instant dialog)" and "set_parent_color"), the lookups and calls around it are
// the whole cost: they go through the fast paths, with names interned once.

// The module's `colorchooser`, looked up at every call so that a host can put another dialog in
// its place.
py::object colorchooser() {
    return fast::get(bound->module, KORVANE_NAME("colorchooser"));
}

void trigger_color_picker(py::handle self) {
    py::object result =
        fast::call_method_kw(colorchooser(), KORVANE_NAME("askcolor"), KORVANE_KEYWORDS("title"),
                             KORVANE_NAME("Choose color"));
    // askcolor answers with the RGB triple and the "#rrggbb" string, or (None, None) on cancel, so
    // testing the string alone is enough.
    py::object color = result[py::int_(1)];
    if (color.is_none()) return;  // cancelled
    korvane::print_line(fast::concat(KORVANE_NAME("Selected color: "), fast::text_of(color)));
    // Stored before Tk sees it: if config raises, back_color already holds the new colour.
    fast::set(self, KORVANE_NAME("back_color"), color);
    // The colour is read back from self, so if a subclass makes back_color a property, Tk gets the
    // value that property returns.
    fast::call_method_kw(self, KORVANE_NAME("config"), KORVANE_KEYWORDS("bg"),
                         fast::get(self, KORVANE_NAME("back_color")));
}

void choose_color(py::handle self) {
    py::object result = fast::call_method_kw(colorchooser(), KORVANE_NAME("askcolor"),
                                             KORVANE_KEYWORDS("parent"), self);
    // Needs exactly two items, whereas trigger_color_picker only indexes item 1 and would accept a
    // longer result.
    auto [color_code, color_string] = unpack_pair(result);
    // Here the RGB part decides. Black is (0, 0, 0), a non-empty tuple and therefore true, so it
    // is not mistaken for a cancelled dialog.
    if (!korvane::truth(color_code)) return;  // cancelled
    korvane::print_line(
        fast::concat(KORVANE_NAME("You chose color: "), fast::text_of(color_string)));
    // master is the parent that tkinter's constructor recorded, not the frame attribute stored by
    // init.
    fast::call_method(fast::get(self, KORVANE_NAME("master")), KORVANE_NAME("focus_set"));
}

void set_parent_color(py::handle self, py::handle color) {
    fast::call_method_kw(fast::get(self, KORVANE_NAME("master")), KORVANE_NAME("config"),
                         KORVANE_KEYWORDS("bg"), color);
}

void set_zindex(py::handle self) {
    korvane::restack(*korvane::tk_siblings(self), self);
}

// -- properties --------------------------------------------------------------------------------

// "value" reads a value variable the picker never creates: the interpreter's AttributeError.
std::optional<py::object> read_named(py::handle self, py::handle name) {
    // nullopt differs from an answer of Python None: it says that this function does not know the
    // name.
    if (korvane::name_is(name, "value")) return korvane::read_value_variable(self);
    return std::nullopt;
}

const char* const kClassDoc =
    "A colour swatch: a Tk frame filled with a colour, which opens Tk's colour dialog on\n"
    "the host's request and applies the chosen colour to itself (trigger_color_picker)\n"
    "or only reports it (choose_color); it can also paint its parent\n"
    "(set_parent_color). The constructor neither places nor restacks it: it stays\n"
    "invisible until the host calls display_color_picker or place.\n"
    "\n"
    "Arguments (all required):\n"
    "  frame       the host's Tk container: the swatch's master, kept in self.frame\n"
    "  id          the host's identifier, kept in self.id\n"
    "  back_color  a Tk colour: the swatch's background, kept in self.back_color\n"
    "  type        the host's widget kind, kept in self.type\n"
    "  zIndex      stacking rank among the container's windows, read by set_zindex\n"
    "\n"
    "Properties it answers by name: only \"value\" in get_property, read through\n"
    "self.value.get(); the swatch never creates self.value, so that read raises\n"
    "AttributeError unless the host set one. Writes of every name but \"id\" go to\n"
    "self.properties (set by the host), paths with \"/\" included.\n"
    "\n"
    "Bindings: none of its own; the host binds the events that open the dialog. The\n"
    "dialog is the module's colorchooser.askcolor, looked up at each call, so a host\n"
    "may put another one in its place.";

}  // namespace

void define_class(py::module_ module) {
    // Must precede the builder, which takes bound->frame as the base class. It also needs the
    // module's tk attribute to be set.
    bound = new Bound{module, module.attr("tk").attr("Frame")};
    // Each def ties a function to its Python name, and the names in braces follow the order of the
    // C++ parameters, so a change to one list needs the same change in the other. place names only
    // self: its keywords arrive together as the second parameter because var_keywords is true. The
    // none_default entries let display_color_picker be called with any of the four geometry values
    // left out.
    korvane::ClassBuilder(module, "SwatchPicker", py::make_tuple(bound->frame))
        .doc(kClassDoc)
        .def<&init>("__init__", {"self", "frame", "id", "back_color", "type", "zIndex"},
                    "Builds the swatch in frame (arguments: see the class docstring).\n"
                    "\n"
                    "Stores id, back_color, type, zIndex and frame, then creates the frame\n"
                    "with bg = back_color and bd = 0. It is not placed.")
        .def<&place>("place", {"self"},
                     "Places the swatch with Tk's placer, then restacks it.\n"
                     "\n"
                     "Every keyword goes unchanged to tk.Frame.place; then set_zindex() runs. A\n"
                     "restack error comes after the swatch was placed.",
                     /*var_keywords=*/true)
        .def<&display_color_picker>(
            "display_color_picker",
            {"self", korvane::none_default("pos_x"), korvane::none_default("pos_y"),
             korvane::none_default("width"), korvane::none_default("height")},
            "Shows the swatch at its last known geometry, updated by the arguments given.\n"
            "\n"
            "Each argument that is not None is stored in the attribute of its name; None\n"
            "keeps the stored one. Then place(x=pos_x, y=pos_y, width=width, height=height)\n"
            "from the attributes, which restacks too. AttributeError, before anything is\n"
            "placed, for a value never given; a value the placer refuses (TclError) is\n"
            "stored all the same.")
        .def<&trigger_color_picker>(
            "trigger_color_picker", {"self"},
            "Asks for a colour in a dialog titled \"Choose color\" and applies it.\n"
            "\n"
            "Blocks until the dialog closes. For a chosen colour it prints \"Selected color: \"\n"
            "and the colour string (\"#rrggbb\"), stores it in self.back_color and sets the\n"
            "swatch's background to it. Cancelling does nothing.")
        .def<&choose_color>(
            "choose_color", {"self"},
            "Asks for a colour in a dialog owned by the swatch and only reports it.\n"
            "\n"
            "Blocks until the dialog closes. For a chosen colour it prints \"You chose color: \"\n"
            "and the colour string, then gives the keyboard focus to the parent; the swatch's\n"
            "colour stays. Cancelling does nothing. A dialog result that is not a pair raises\n"
            "ValueError, as unpacking it would.")
        .def<&set_parent_color>("set_parent_color", {"self", "color"},
                                "Sets the parent container's background to color.\n"
                                "\n"
                                "The swatch and self.back_color stay as they are. A colour Tk\n"
                                "does not know raises TclError and changes nothing.")
        .def<&set_zindex>(
            "set_zindex", {"self"},
            "Restacks the windows of the container: by y, then by zIndex.\n"
            "\n"
            "Lowers every child window of the parent in order of increasing y (stable),\n"
            "leaving the smallest y on top; then every sibling whose zIndex is greater than\n"
            "self.zIndex goes directly below the swatch, the smallest y nearest. place (and so\n"
            "display_color_picker) calls it after every placement. TypeError for ranks that\n"
            "do not compare.")
        .properties<&korvane::no_named_write, &read_named>(korvane::ClassBuilder::Hook::last)
        .def<&korvane::id_repr>("__repr__", {"self"}, korvane::kIdReprDoc)
        .build();
}

}  // namespace swatch_picker
