/*
 * Turns a JSON chart description into a matplotlib figure shown in a Tk canvas, and offers that to
 * Python as two classes. The constructor parses the text into an options record, makes the figure,
 * axes and canvas, places the canvas's Tk widget and draws once. Drawing, destroying and
 * restacking start from attributes stored on the Python object, so replacing one from Python
 * changes what the next call works on. The process-wide `bound` pointer carries the module and the
 * drawing functions; define_classes fills it before either class exists.
 */
#include "widget.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bound.hpp"
#include "canvas_release.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/number.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"
#include "plot_panel/booleans.hpp"

namespace plot_panel {

using namespace pybind11::literals;

namespace {

// The mark on the Tk widget of every chart canvas made here: `destroy` removes these and only
// these from a parent.
constexpr const char* kChartMark = "_plot_panel_chart";

// setattr(self, name, value) for each pair, in order.
void store(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> attributes) {
    // An assignment that throws ends the loop, so the attributes named earlier stay set and the
    // later ones are missing.
    for (const auto& [name, value] : attributes) self.attr(name) = value;
}

// -- chart options ------------------------------------------------------------------------------

// The document with its bare True and False written in lower case; strings keep their text.
py::object normalised_document(py::handle text) {
    if (!py::isinstance<py::str>(text)) {
        // Not text: the first text operation fails with the interpreter's own error (a
        // dictionary or none has no `replace`, bytes refuse a text argument). Whatever else
        // answers it is refused all the same.
        text.attr("replace")("True", "true");
        throw py::type_error("chart options must be str, not " + korvane::type_name(text));
    }
    // str's own encode, whatever a subclass makes of it; lone surrogates pass through the scan
    // as the bytes they would be.
    const py::bytes encoded =
        py::module_::import("builtins").attr("str").attr("encode")(text, "utf-8", "surrogatepass");
    // The view points into the memory of `encoded`, which therefore has to stay alive until the
    // scan and the rewrite below are done.
    const std::string_view bytes = encoded;
    // Without a bare boolean the caller's own object goes on to the parser and nothing is rebuilt.
    // Otherwise the text ["True", True] becomes ["True", true]: the quoted word is left alone, the
    // bare one is made valid JSON.
    if (bare_boolean_offsets(bytes).empty()) return py::reinterpret_borrow<py::object>(text);
    // The decoder needs the same surrogatepass as the encoder above; the strict one would refuse
    // the bytes of a lone surrogate that the encoder let through.
    return py::bytes(lower_bare_booleans(bytes)).attr("decode")("utf-8", "surrogatepass");
}

// Parses the document into a ChartOptions record; the keys are read in the record's order, so
// the first missing one is the one reported.
py::object parse_chart_options(py::handle text) {
    py::object chart_options_data =
        bound->module.attr("json").attr("loads")(normalised_document(text));
    // Each subscript is carried out where it is converted to a py::object, which is what fixes the
    // order of the lookups. A document that parses to a list or a number gets through loads and
    // fails here, at the first key.
    py::object type = chart_options_data["type"];
    py::object data = chart_options_data["data"];
    py::object x_axis_label = chart_options_data["xAxisLabel"];
    py::object y_axis_label = chart_options_data["yAxisLabel"];
    py::object show_x_axis_label = chart_options_data["showXAxisLabel"];
    py::object show_y_axis_label = chart_options_data["showYAxisLabel"];
    // The record class is fetched from the module by name, so it has to be bound there as
    // ChartOptions before the first chart is built.
    return bound->module.attr("ChartOptions")(type, data, x_axis_label, y_axis_label,
                                              show_x_axis_label, show_y_axis_label);
}

// The record refers to the parsed objects themselves and makes no copy: a data list changed in
// place from Python is what the next display_chart draws.
void init_options(py::handle self, py::handle type, py::handle data, py::handle x_axis_label,
                  py::handle y_axis_label, py::handle show_x_axis_label,
                  py::handle show_y_axis_label) {
    store(self, {{"type", type},
                 {"data", data},
                 {"xAxisLabel", x_axis_label},
                 {"yAxisLabel", y_axis_label},
                 {"showXAxisLabel", show_x_axis_label},
                 {"showYAxisLabel", show_y_axis_label}});
}

// -- construction and drawing -------------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color, py::handle width,
          py::handle height, py::handle type, py::handle pos_x, py::handle pos_y,
          py::handle chart_options, py::handle z_index, py::handle row_col) {
    // The arguments are stored before anything can fail, so an object whose construction stops
    // later still has its id for repr and its frame for destroy.
    store(self, {{"frame", frame},
                 {"id", id},
                 {"back_color", back_color},
                 {"width", width},
                 {"height", height},
                 {"type", type},
                 {"pos_x", pos_x},
                 {"pos_y", pos_y},
                 {"chart_options", chart_options},
                 {"zIndex", z_index},
                 {"rowCol", row_col}});

    // Replaces the raw text stored just above. When parsing throws, the text stays and fig, ax and
    // canvas are never set, so a later display_chart fails as soon as it asks the str for its
    // `type`.
    self.attr("chart_options") = parse_chart_options(chart_options);

    // Pixels to inches by true division at 100 dots per inch: 250 pixels are 2.5 inches.
    const korvane::Number dpi(100);
    // The size is read back from the attributes just stored. A chart of 400 by 300 pixels gets the
    // figure size (4.0, 3.0), which at 100 dots per inch renders as 400 by 300 pixels again.
    py::tuple figsize = py::make_tuple((korvane::Number(self.attr("width")) / dpi).object(),
                                       (korvane::Number(self.attr("height")) / dpi).object());
    // plt.Figure is the bare figure class. Unlike plt.figure, it does not register the figure with
    // pyplot, so pyplot holds no reference that would keep the chart alive and no plt.close is
    // needed.
    py::object fig =
        bound->module.attr("plt").attr("Figure")("figsize"_a = figsize, "dpi"_a = dpi.object());
    self.attr("fig") = fig;
    // 111 means a grid of one row and one column, first cell: a single set of axes takes the whole
    // figure.
    self.attr("ax") = fig.attr("add_subplot")(111);
    // The snapshot must be taken before the canvas is made. Taken afterwards, it would already
    // hold the canvas's own scripts, the comparison would find no difference, and nothing would be
    // removed from the toplevel later.
    std::optional<ToplevelBindings> toplevel = toplevel_bindings(frame);
    py::object canvas = bound->module.attr("FigureCanvasTkAgg")(fig, "master"_a = frame);
    self.attr("canvas") = canvas;

    py::object widget = canvas.attr("get_tk_widget")();
    // Arranged before the widget is placed and drawn on, so that an error in either of those steps
    // still leaves a widget whose destruction cleans up the toplevel.
    if (toplevel) release_on_destroy(widget, *toplevel);
    // The mark goes on the Tk widget and not on this object, because destroy searches the frame's
    // children and meets only the widgets there.
    widget.attr(kChartMark) = true;
    // Sibling walks look for a rank on the Tk widgets, and this object is none, so the rank is
    // copied over. A later change of self.zIndex reaches the widget when set_zindex runs.
    widget.attr("zIndex") = self.attr("zIndex");
    korvane::place_by_rule(widget, self.attr("rowCol"), self.attr("pos_x"), self.attr("pos_y"),
                           self.attr("width"), self.attr("height"));
    // Called through the Python attribute, so a subclass's display_chart is the one that runs. If
    // it throws, the widget is already marked and placed, and destroy can still remove it.
    self.attr("display_chart")();
}

// `function` bound to the widget, as a method of it.
py::object bound_method(py::handle function, py::handle self) {
    // Calling the result with one argument calls function(self, argument). That gives the drawing
    // functions the same one-argument form as the axes' own plot and hist, so display_chart can
    // call whichever it picked in the same way.
    return py::module_::import("types").attr("MethodType")(function, self);
}

// Picks one callable by the chart's type and hands it the data. Lines and histograms take the list
// of numbers as it is, so the axes' methods serve directly; bars, pies and scatters need positions
// or columns worked out first and go through the functions below. With type "bar" and data [3, 5]
// the call ends in draw_bar(self, [3, 5]).
void display_chart(py::handle self) {
    py::object chart_type = self.attr("chart_options").attr("type");
    py::object data = self.attr("chart_options").attr("data");

    py::object ax = self.attr("ax");
    // The table is built anew on each call, so it follows whatever axes self.ax holds now. All
    // entries are resolved before the choice is made: the axes need both plot and hist even for a
    // pie.
    py::dict chart_type_to_function;
    chart_type_to_function["line"] = ax.attr("plot");
    chart_type_to_function["bar"] = bound_method(bound->draw_bar, self);
    chart_type_to_function["pie"] = bound_method(bound->draw_pie, self);
    chart_type_to_function["scatter"] = bound_method(bound->draw_scatter, self);
    chart_type_to_function["histogram"] = ax.attr("hist");

    // An unhashable type (a list, an object) fails here; any other unknown one draws nothing.
    py::object chart_function = chart_type_to_function.attr("get")(chart_type);
    if (!chart_function.is_none()) chart_function(data);
    // Not reached when the drawing function throws. Whatever it had added to the axes by then
    // stays there and shows at the next redraw.
    self.attr("canvas").attr("draw")();
}

// [element[key] for element in data]
py::list column(py::handle data, const char* key) {
    // For [{"x": 1, "y": 4}, {"x": 2, "y": 5}] and the key "x" this gives [1, 2]. The first
    // element without the key throws, so a caller gets either one value per element or nothing.
    py::list values;
    for (py::handle element : data) values.append(element[key]);
    return values;
}

// Heights [4, 7, 1] are drawn at the positions range(3), that is 0, 1 and 2. Taking the length
// first means that data without one is refused before matplotlib is called.
void draw_bar(py::handle self, py::handle data) {
    py::object bar = self.attr("ax").attr("bar");
    py::object positions = py::module_::import("builtins").attr("range")(py::len(data));
    bar(positions, data);
}

// matplotlib fills the format with each wedge's percentage of the total, to one decimal, and the
// doubled sign prints a single one: values 1 and 3 are labelled 25.0% and 75.0%.
void draw_pie(py::handle self, py::handle data) {
    py::object pie = self.attr("ax").attr("pie");
    pie(column(data, "value"), "autopct"_a = "%1.1f%%");
}

// Both columns are complete before matplotlib is called, so an element lacking "x" or "y" leaves
// the axes untouched. The data is walked twice, which suits the list that JSON gives; an iterator
// would be used up after the first column.
void draw_scatter(py::handle self, py::handle data) {
    py::object scatter = self.attr("ax").attr("scatter");
    py::list xs = column(data, "x");
    py::list ys = column(data, "y");
    scatter(xs, ys);
}

// Tests for the True object itself, not for a true value. A widget that answers unknown attribute
// names with some other object is then not mistaken for a chart and destroyed.
bool is_chart_canvas(py::handle window) {
    std::optional<py::object> mark = korvane::lookup_attr(window, kChartMark);
    return mark && mark->is(py::bool_(true));
}

// Removes every chart canvas in the parent, this chart's and those of its neighbours.
void destroy(py::handle self) {
    // winfo_children builds a new list on each call, so destroying children inside the loop does
    // not disturb the walk. A second call no longer finds the destroyed canvases and leaves the
    // frame as it is.
    py::object children = self.attr("frame").attr("winfo_children")();
    for (py::handle child : children) {
        if (!is_chart_canvas(child)) continue;
        // This has to come while the widget still exists: a callback left waiting in Tk's queue
        // could otherwise fire after its canvas is gone.
        cancel_pending_callbacks(child);
        child.attr("destroy")();
    }
}

// The walk restacks the canvas's Tk widget, which carries the chart's rank for the walks of its
// siblings too. A chart without a rank leaves its widget without one: the walk then fails only
// at a ranked sibling, after restacking by y, as for any widget without a rank.
void set_zindex(py::handle self) {
    py::object widget = self.attr("canvas").attr("get_tk_widget")();
    // Copied afresh on each call, as self.zIndex may have been written since construction. When
    // the chart has lost its rank, the widget's old one goes too, or neighbours would go on
    // comparing themselves with it.
    if (std::optional<py::object> rank = korvane::lookup_attr(self, "zIndex"))
        widget.attr("zIndex") = *rank;
    else if (korvane::lookup_attr(widget, "zIndex"))
        py::delattr(widget, "zIndex");
    korvane::restack(*korvane::tk_siblings(widget), self);
}

// -- properties ---------------------------------------------------------------------------------

// own_name: the hook gets the property name as its sub-property too.
enum class Write { title, value, data, own_name };
// Where a read looks: data and labels are fixed entries of properties["data"], dataset is the
// entry of the property's own name inside properties["data"]["datasets"], and top_level is
// properties[name].
enum class Read { value, data, labels, dataset, top_level };

// One row of a routing table. Writes and reads have separate tables because a name may go
// different ways in each: "title" can be written but has no read row. The names view string
// literals, so they stay valid for the life of the process.
template <typename Route>
struct Named {
    std::string_view name;
    Route route;
};

// A name without a row makes write_named answer false, meaning that it is not one of the chart's
// own. A new name on an existing route needs only a row here; a new route needs its case in
// write_named as well.
constexpr Named<Write> kWrites[] = {
    {"title", Write::title},
    {"value", Write::value},
    {"data", Write::data},
    {"labels", Write::own_name},
    {"backgroundColor", Write::own_name},
    {"borderColor", Write::own_name},
    {"borderWidth", Write::own_name},
    {"hoverBackgroundColor", Write::own_name},
    {"hoverBorderColor", Write::own_name},
    {"hoverBorderWidth", Write::own_name},
    {"xAxis", Write::own_name},
    {"yAxis", Write::own_name},
};

// "title" is absent since writing it stores nothing that a read could return. The colour, border
// and axis names share one route when written, but are read from two different depths of
// properties.
constexpr Named<Read> kReads[] = {
    {"value", Read::value},
    {"data", Read::data},
    {"labels", Read::labels},
    {"backgroundColor", Read::dataset},
    {"borderColor", Read::dataset},
    {"borderWidth", Read::dataset},
    {"hoverBackgroundColor", Read::dataset},
    {"hoverBorderColor", Read::dataset},
    {"hoverBorderWidth", Read::dataset},
    {"xAxis", Read::top_level},
    {"yAxis", Read::top_level},
};

// suptitle changes the figure's existing super-title if there is one, so repeated writes do not
// pile texts on top of each other.
void set_title(py::handle self, py::handle value) {
    self.attr("fig").attr("suptitle")(value);
}

// Answers true once the route has run, and a failure inside the route leaves as an exception,
// never as false. Writing "labels" with ["a", "b"] calls the hook with the name "labels", that
// list and the sub-property "labels".
bool write_named(py::handle self, py::handle name, py::handle value) {
    const Named<Write>* named = korvane::find_named(kWrites, name);
    if (!named) return false;
    switch (named->route) {
        case Write::title:
            // Goes straight to the figure. The hook would refuse the name unless the object had a
            // `__title` attribute.
            set_title(self, value);
            break;
        case Write::value:
            korvane::write_value_variable(self, value);
            break;
        case Write::data:
            korvane::call_hook(self, name, value, py::str("datasets"));
            break;
        case Write::own_name:
            korvane::call_hook(self, name, value, name);
            break;
    }
    return true;
}

// An empty optional means that the name is not the chart's own; a stored None comes back as a
// filled optional holding None, so the two stay apart. A missing key on the way raises KeyError
// and is not turned into an empty answer.
std::optional<py::object> read_named(py::handle self, py::handle name) {
    const Named<Read>* named = korvane::find_named(kReads, name);
    if (!named) return std::nullopt;
    switch (named->route) {
        case Read::value:
            return korvane::read_value_variable(self);
        case Read::data:
            return korvane::properties_of(self)["data"]["datasets"];
        case Read::labels:
            return korvane::properties_of(self)["data"]["labels"];
        case Read::dataset:
            // Here datasets must be a dictionary: "borderColor" is looked up in it as a key, and a
            // list would refuse the text index with TypeError.
            return korvane::properties_of(self)["data"]["datasets"][name];
        case Read::top_level:
            return korvane::properties_of(self)[name];
    }
    // Each route returns inside the switch. This line gives the function a result for the path
    // after it, since the compiler may not assume that an enum holds one of its named values.
    return std::nullopt;
}

// The common hook; a plain write of "title" that it accepts also becomes the super-title.
void process_set_property(py::handle self, py::handle name, py::handle value,
                          py::handle sub_property) {
    // Python's truth decides, so an empty string counts as no sub-property, just as None does. A
    // "title" written with a sub-property goes into the dictionary and leaves the figure's title
    // alone.
    if (korvane::truth(sub_property)) {
        korvane::process_set_property(self, name, value, sub_property);
        return;
    }
    // Passing None replaces whatever false value came in, so the common hook sees a single form of
    // "no sub-property". It runs first because it throws for a name it refuses, which keeps the
    // figure unchanged in that case.
    korvane::process_set_property(self, name, value, py::none());
    if (korvane::name_is(name, "title")) set_title(self, value);
}

// A method object kept for the life of the process, bound to each widget by MethodType.
template <auto Function>
py::object plain_function(const char* qualname) {
    // The argument list is fixed to self and data, so a function used with this template must take
    // exactly those two handles.
    return korvane::method<Function>(qualname, {"self", "data"});
}

// -- docstrings ---------------------------------------------------------------------------------

const char* const kChartOptionsDoc =
    "The parsed chart options: a plain record holding each argument, unchecked, in the\n"
    "attribute of the same name. PlotPanel builds it from the keys of its chart_options\n"
    "document; only type and data are drawn.\n"
    "\n"
    "Arguments (all required):\n"
    "  type            \"line\", \"bar\", \"pie\", \"scatter\" or \"histogram\"; any other value\n"
    "                  draws nothing\n"
    "  data            for \"line\", \"bar\", \"histogram\": a list of numbers; for \"pie\": a\n"
    "                  list of objects with \"value\"; for \"scatter\": objects with \"x\", \"y\"\n"
    "  xAxisLabel, yAxisLabel\n"
    "                  axis texts, kept for the host (not drawn)\n"
    "  showXAxisLabel, showYAxisLabel\n"
    "                  whether to show them, kept for the host (not used)";

// Python's help shows this text. Its list of errors follows the order of the steps in init, and
// its list of properties mirrors kWrites and kReads, so a change to any of them has to be made
// here too.
const char* const kPlotPanelDoc =
    "A matplotlib chart in a Tk canvas, drawn once at construction. The object itself is\n"
    "no Tk widget: it holds a FigureCanvasTkAgg in canvas and places that canvas's Tk\n"
    "widget (canvas.get_tk_widget()) in the container.\n"
    "\n"
    "Arguments:\n"
    "  frame          the Tk container; the canvas widget is made in it\n"
    "  id             the host's identifier, kept (shown by repr)\n"
    "  back_color     kept; not applied to the figure or the canvas\n"
    "  width, height  the size in px, and of the figure (width/100 by height/100 inches)\n"
    "  type           the host's widget type, kept\n"
    "  pos_x, pos_y   where the canvas widget is placed, with its size, when rowCol is None\n"
    "  chart_options  JSON text: an object with the keys \"type\", \"data\", \"xAxisLabel\",\n"
    "                 \"yAxisLabel\", \"showXAxisLabel\", \"showYAxisLabel\" (see ChartOptions;\n"
    "                 others are ignored). Bare True and False, outside strings, read as\n"
    "                 true and false; strings keep their text.\n"
    "  zIndex         the stacking rank, kept (see set_zindex)\n"
    "  rowCol         None, or a grid cell (column, row): the widget is gridded, unsized\n"
    "\n"
    "Size: with matplotlib's default margins at 100 dpi, the tick labels of a chart with\n"
    "axes (all but \"pie\") fit inside the canvas from about 220 px high, and when it is\n"
    "wide enough for the y labels: about 150 px for labels of one digit, 220 px for two\n"
    "digits, 260 px for labels like 7.5, 330 px for 12.5. A smaller chart cuts them off.\n"
    "\n"
    "Raises, before any figure exists (chart_options still holds the text): AttributeError\n"
    "or TypeError for options that are not text, json.JSONDecodeError for text that is no\n"
    "JSON, TypeError for a document that is no object, KeyError for the first missing key.\n"
    "After the canvas widget is made: IndexError for a cell of fewer than two elements;\n"
    "then, with the widget placed, the drawing's errors (see display_chart).\n"
    "\n"
    "Attributes: frame, id, back_color, width, height, type, pos_x, pos_y, chart_options\n"
    "(the ChartOptions record), zIndex, rowCol, fig, ax and canvas; properties is the store\n"
    "that the host sets after construction.\n"
    "\n"
    "Properties it answers by name (set_property, get_property):\n"
    "  title     write: the figure's super-title, shown at the next redraw; nothing stored,\n"
    "            no hook\n"
    "  value     there is no value variable: AttributeError both ways\n"
    "  data      write: the hook with sub-property \"datasets\";\n"
    "            read: properties[\"data\"][\"datasets\"]\n"
    "  labels    write: the hook with sub-property \"labels\"; read: "
    "properties[\"data\"][\"labels\"]\n"
    "  backgroundColor, borderColor, borderWidth, hoverBackgroundColor, hoverBorderColor,\n"
    "  hoverBorderWidth\n"
    "            write: the hook with the name as sub-property;\n"
    "            read: properties[\"data\"][\"datasets\"][name]\n"
    "  xAxis, yAxis\n"
    "            write: the hook with the name as sub-property; read: properties[name]\n"
    "Writes through the hook raise its \"Sub-property ...\" Exception until the host sets a\n"
    "dictionary in the attribute \"__\" + name. A path \"key/inner/last\" is written into\n"
    "properties without calling the hook. No property operation redraws the chart.\n"
    "\n"
    "Events: none of its own. The Tk-Agg canvas binds its widget and its toplevel; what it\n"
    "binds on the toplevel is taken back when the canvas widget is destroyed.";

const char* const kDisplayChartDoc =
    "Draws chart_options.data as chart_options.type on the axes, then redraws the canvas.\n"
    "\n"
    "\"line\" plots the numbers against 0, 1, 2, ...; \"bar\" puts bar i at i with height\n"
    "data[i]; \"pie\" draws a wedge per element's \"value\", labelled with its share (25.0%);\n"
    "\"scatter\" puts a point at each element's \"x\", \"y\"; \"histogram\" bins the numbers\n"
    "with matplotlib's defaults. Any other type draws nothing; the canvas is redrawn all\n"
    "the same. The axes are not cleared: a second call draws on top, in the next colour.\n"
    "Raises TypeError for a type that is a list or an object, KeyError for a \"pie\" or\n"
    "\"scatter\" element without its key, TypeError for \"bar\" data without a length, and\n"
    "matplotlib's errors for data it refuses; the canvas is then not redrawn.";

const char* const kDestroyDoc =
    "Removes every chart canvas widget from the container.\n"
    "\n"
    "Destroys the Tk widget of each chart canvas among the container's children: this\n"
    "chart's and those of other charts in the same container; other children stay. The\n"
    "figure, axes, canvas object and attributes remain.";

const char* const kSetZindexDoc =
    "Restacks the chart's canvas widget among the container's children.\n"
    "\n"
    "Gives the canvas widget the chart's zIndex (so other widgets' walks see it), lowers\n"
    "every child in order of increasing y (the topmost on the screen ends on top), then\n"
    "puts each sibling whose zIndex is greater than the chart's directly below the canvas\n"
    "widget. AttributeError when the chart has no zIndex and a sibling has one, TypeError\n"
    "for ranks that do not compare; the restacking done stays.";

const char* const kHookDoc =
    "The hook the chart's property writes end in; a plain \"title\" also sets the title.\n"
    "\n"
    "With a true sub_property, stores value under that key of the dictionary held by the\n"
    "attribute \"__\" + property_name. Otherwise sets that attribute to value and, for\n"
    "\"title\", makes value the figure's super-title. Raises Exception(\"Property <name> is\n"
    "not supported\") (or \"Sub-property <sub> is not supported for property <name>\") when\n"
    "the attribute is missing, or for a sub-property when it holds no dictionary.";

}  // namespace

// Null until define_classes fills it. That happens before either class is created, so no chart
// method can run earlier.
Bound* bound = nullptr;

void define_classes(py::module_ module) {
    // Allocated once and not deleted here: as a static object it would drop its Python references
    // at process exit, when the interpreter may already be gone. The drawing functions are kept in
    // it and not defined on the class, so they are no attributes of PlotPanel.
    bound = new Bound{module,
                      plain_function<&draw_bar>("PlotPanel.draw_bar"),
                      plain_function<&draw_pie>("PlotPanel.draw_pie"),
                      plain_function<&draw_scatter>("PlotPanel.draw_scatter"),
                      {},
                      {}};
    init_canvas_release();

    // The name must stay as it is, because parse_chart_options asks the module for it. The
    // argument names are what Python callers may use as keywords, and their order has to match the
    // parameters of init_options.
    korvane::ClassBuilder(module, "ChartOptions", py::tuple())
        .doc(kChartOptionsDoc)
        .def<&init_options>("__init__",
                            {"self", "type", "data", "xAxisLabel", "yAxisLabel", "showXAxisLabel",
                             "showYAxisLabel"},
                            "Stores the six fields as attributes; see the class docstring.")
        .build();

    // The argument names follow init's parameters one for one; a swapped pair would still build
    // but store each value under the other's name. rowCol alone may be left out, and is then None,
    // which places the widget by position.
    korvane::ClassBuilder(module, "PlotPanel", py::tuple())
        .doc(kPlotPanelDoc)
        .def<&init>("__init__",
                    {"self", "frame", "id", "back_color", "width", "height", "type", "pos_x",
                     "pos_y", "chart_options", "zIndex", korvane::none_default("rowCol")},
                    "Builds the chart; see the class docstring.")
        .def<&display_chart>("display_chart", {"self"}, kDisplayChartDoc)
        .def<&destroy>("destroy", {"self"}, kDestroyDoc)
        .def<&set_zindex>("set_zindex", {"self"}, kSetZindexDoc)
        .properties<&write_named, &read_named, korvane::PathHook::skip>()
        // The chart's own hook, with the super-title, in the common hook's place.
        .def<&process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", korvane::none_default("sub_property")}, kHookDoc)
        .def<&korvane::id_repr>("__repr__", {"self"}, korvane::kIdReprDoc)
        .build();
}

}  // namespace plot_panel
