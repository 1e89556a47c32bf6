/*
 * Wraps a spinner canvas in a plain Python object that starts it during construction and holds it
 * in `loader`. The constructor gets the canvas from create_loader, copies position and size onto
 * it and calls its start(), which draws, schedules and places; the stacking rank is attached last.
 * Placing it again goes through the canvas, then restacks it by that rank. Named properties stand
 * apart from this path: writes land in private members that neither drawing nor placing reads, and
 * some reads are left to the property store.
 */
#include "widget.hpp"

#include <optional>
#include <string_view>

#include "bound.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/properties.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"

namespace busy_spinner {

using namespace pybind11::literals;

namespace {

// The order of steps matters here: the canvas must exist before its attributes are set, and
// start() reads them. The unnamed parameters are accepted so that callers can pass them, but their
// values are dropped.
void init(py::handle self, py::handle frame, py::handle /*id*/, py::handle /*image_path*/,
          py::handle /*type*/, py::handle pos_x, py::handle pos_y, py::handle width,
          py::handle height, py::handle loader_type, py::handle z_index, py::handle row_col) {
    // No delay is passed, so create_loader's default of 100 ms applies. An unknown style raises
    // here, before `loader` is assigned.
    self.attr("loader") =
        bound->module.attr("create_loader")(frame, loader_type, width, height, row_col);
    py::object loader = self.attr("loader");
    // start() reads these four when rowCol is None and raises AttributeError if one is missing. As
    // plain attributes, width and height are separate from the canvas options of the same names,
    // which create_loader has already set.
    loader.attr("pos_x") = pos_x;
    loader.attr("pos_y") = pos_y;
    loader.attr("width") = width;
    loader.attr("height") = height;
    loader.attr("rowCol") = row_col;
    // Runs the first tick, which also schedules the next, and then places the canvas. From here on
    // the timer keeps the animation going, whatever happens in the rest of the constructor.
    loader.attr("start")();
    self.attr("frame") = frame;
    py::object container_bg = frame["bg"];
    // Changing these options leaves the items alone, so the frame already drawn stays on the
    // canvas.
    loader.attr("config")("bg"_a = container_bg, "highlightthickness"_a = 0);
    // The canvas carries the rank, so that its own walk and its siblings' walks order it.
    loader.attr("zIndex") = z_index;
}

// Both steps go through Python attributes, so a subclass's set_zindex is the one called. If the
// canvas's place raises, the restacking is not reached.
void place(py::handle self, py::handle options) {
    self.attr("loader").attr("place")(**options);
    self.attr("set_zindex")();
}

// The walk runs on the spinner's only Tk window, ranked by the rank that window carries.
void set_zindex(py::handle self) {
    py::object loader = self.attr("loader");
    korvane::restack(*korvane::tk_siblings(loader), loader);
}

// -- properties ---------------------------------------------------------------------------------

enum class Read { store, member };

// One row of the property table: where a named write goes and where the matching read comes from.
// The two can differ: `width` is written to its private member but read from the store.
struct NamedProperty {
    std::string_view name;
    const char* member;  // the class's private field, by the interpreter's name mangling
    // `store` makes read_named decline the name; `member` makes it return the private field.
    Read read;
};

// The private names are spelled out in mangled form because setting an attribute from C++ does no
// mangling. `value` has no member, so its read must be `store`: read_named would otherwise pass a
// null name to attr.
constexpr NamedProperty kNamed[] = {
    {"value", nullptr, Read::store},
    {"loaderStyle", "_BusySpinner__loader_style", Read::member},
    {"gifImage", "_BusySpinner__gif_image", Read::member},
    {"type", "_BusySpinner__type", Read::member},
    {"posX", "_BusySpinner__pos_x", Read::member},
    {"posY", "_BusySpinner__pos_y", Read::member},
    {"width", "_BusySpinner__width", Read::store},
    {"height", "_BusySpinner__height", Read::store},
    {"zIndex", "_BusySpinner__zIndex", Read::store},
};

// Returns false for a name outside the table, with nothing written and no hook called; true means
// the write was handled here.
bool write_named(py::handle self, py::handle name, py::handle value) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr) return false;
    if (named->member == nullptr)
        korvane::write_value_variable(self, value);  // the spinner has no `value`: AttributeError
    else
        self.attr(named->member) = value;
    // Runs after the assignment, so when the hook raises, the new value is already in the member
    // and stays there.
    korvane::call_hook(self, name, value);
    return true;
}

// An empty result covers two cases, a name outside the table and one marked `store`. For example,
// `posX` returns its private member, while `zIndex` comes back empty even after a write.
std::optional<py::object> read_named(py::handle self, py::handle name) {
    const NamedProperty* named = korvane::find_named(kNamed, name);
    if (named == nullptr || named->read == Read::store) return std::nullopt;
    return py::object(self.attr(named->member));
}

// `<Module.Class canvas .!frame.!ringloader>`: the spinner has no id, and its canvas's path
// tells spinners apart in a window.
py::object canvas_repr(py::handle self) {
    // Taken from the object itself, so a subclass shows its own module and name.
    py::handle cls = py::type::handle_of(self);
    std::optional<py::object> loader = korvane::lookup_attr(self, "loader");
    // Reached when `loader` is not set, as when create_loader raised during construction. Calling
    // object's __repr__ directly avoids coming back into this function, as repr(self) would.
    if (!loader) return py::module_::import("builtins").attr("object").attr("__repr__")(self);
    // str() of a tkinter widget is its window path, which gives the last part of the text.
    return py::str("<{}.{} canvas {}>")
        .format(cls.attr("__module__"), cls.attr("__qualname__"), py::str(*loader));
}

// -- docstrings ---------------------------------------------------------------------------------

const char* const kClassDoc =
    "A busy indicator: a spinner canvas of one of four styles, placed in the container and\n"
    "animated from construction on (a tick every 100 ms). The object itself is no Tk\n"
    "widget; its canvas, made by create_loader, is held in loader. There is no operation\n"
    "to change the style, size or position later, nor to stop it: loader.stop() does.\n"
    "\n"
    "Arguments:\n"
    "  frame          the Tk container; the canvas takes its \"bg\", with no highlight border\n"
    "  id, image_path, type\n"
    "                 accepted, not used\n"
    "  pos_x, pos_y   where the canvas is placed in the container when rowCol is None\n"
    "  width, height  the canvas's size in px (the ring styles draw on a 100 px square)\n"
    "  loader_type    \"Ring\", \"DualRing\", \"Facebook\" or \"Circle\"\n"
    "  zIndex         the stacking rank, kept on the canvas as loader.zIndex\n"
    "  rowCol         None, or a grid cell (column, row); pos_x and pos_y are then unused\n"
    "\n"
    "Raises ValueError(\"Unknown loader type: <name>\") for another loader_type, before any\n"
    "canvas is made; a failure after that (a container without \"bg\") leaves the canvas\n"
    "made, placed and animating.\n"
    "\n"
    "Attributes: loader (the canvas), frame (the container), and properties, the store\n"
    "that the host sets after construction.\n"
    "\n"
    "Properties it answers by name (set_property, get_property):\n"
    "  loaderStyle, gifImage, type, posX, posY\n"
    "            kept in private members and read back from them (AttributeError before\n"
    "            the first write)\n"
    "  width, height, zIndex\n"
    "            written to private members, read from properties\n"
    "  value     there is no value variable: a write raises AttributeError\n"
    "Named writes change nothing on screen (not the style, size, position or stacking)\n"
    "and end in the hook's Exception(\"Property <name> is not supported\"). Other names\n"
    "and paths go to properties.\n"
    "\n"
    "Events: the canvas's timer redraws it; a \"<Destroy>\" watch on the canvas (a bind tag\n"
    "of its own, last in the canvas's tags) stops the timer when the canvas or its window\n"
    "goes. Nothing else is bound.";

const char* const kPlaceDoc =
    "Moves the canvas with the place geometry manager, then restacks it.\n"
    "\n"
    "Passes every keyword option (x, y, width, height, relx, anchor, ...) unchanged to\n"
    "loader.place, then calls set_zindex(). Tk's own errors for a bad option.";

const char* const kSetZindexDoc =
    "Restacks the spinner's canvas among the container's children.\n"
    "\n"
    "Lowers every child in order of increasing y (the topmost on the screen ends on top),\n"
    "then puts each sibling whose zIndex is greater than the canvas's (loader.zIndex)\n"
    "directly below the canvas. AttributeError when the canvas has no zIndex and a sibling\n"
    "has one, TypeError for ranks that do not compare; the restacking done stays.";

const char* const kReprDoc =
    "The class and the canvas's path: <BusySpinner.BusySpinner canvas .!frame.!ringloader>.\n"
    "\n"
    "The object's own repr while the spinner has no canvas yet.";

}  // namespace

// Needs define_loaders to have run before a spinner is constructed, since init goes through
// `bound`. The empty tuple of bases reflects that the class is no Tk widget; it only holds one.
void define_widget(py::module_ module) {
    korvane::ClassBuilder(module, "BusySpinner", py::tuple())
        .doc(kClassDoc)
        .def<&init>("__init__",
                    {"self", "frame", "id", "image_path", "type", "pos_x", "pos_y", "width",
                     "height", "loader_type", "zIndex", korvane::none_default("rowCol")},
                    "Builds the spinner canvas and starts it; see the class docstring.")
        .def<&place>("place", {"self"}, kPlaceDoc, true)
        .def<&set_zindex>("set_zindex", {"self"}, kSetZindexDoc)
        .properties<&write_named, &read_named>()
        .def<&canvas_repr>("__repr__", {"self"}, kReprDoc)
        .build();
}

}  // namespace busy_spinner
