#include "widget.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas_release.hpp"
#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/number.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"
#include "korvane/stacking.hpp"
#include "plot_panel/booleans.hpp"

namespace plot_panel {

using korvane::call;
using korvane::call_method;
using korvane::checked;
using korvane::get;
using korvane::PyNumber;
using korvane::set;

#define NAME KORVANE_NAME

namespace {

// The module (its json, plt, FigureCanvasTkAgg and ChartOptions are looked up at each use) and
// the plain functions behind the table's "bar", "pie" and "scatter" actions, all alive as long
// as the process.
PyObject* g_module = nullptr;
PyObject* g_draw_bar = nullptr;
PyObject* g_draw_pie = nullptr;
PyObject* g_draw_scatter = nullptr;

// The mark on the Tk widget of every chart canvas made here: `destroy` removes these and only
// these from a parent.
#define CHART_MARK NAME("_plot_panel_chart")

py::object borrow(py::handle h) {
    return py::reinterpret_borrow<py::object>(h);
}

// callable(*positional, **dict(zip(keywords, values))), `keywords` from KORVANE_KEYWORDS.
py::object call_kw(py::handle callable, std::initializer_list<py::handle> positional,
                   py::handle keywords, std::initializer_list<py::handle> values) {
    PyObject* stack[8];
    std::size_t i = 0;
    for (py::handle value : positional) stack[i++] = value.ptr();
    for (py::handle value : values) stack[i++] = value.ptr();
    return checked(PyObject_Vectorcall(callable.ptr(), stack, positional.size(), keywords.ptr()));
}

// -- chart options ------------------------------------------------------------------------------

// The document with its bare True and False written in lower case; strings keep their text.
py::object normalised_document(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        // Not text: the first text operation fails with the interpreter's own error (a
        // dictionary or none has no `replace`, bytes refuse a text argument). Whatever else
        // answers it is refused all the same.
        call_method(text, NAME("replace"), NAME("True"), NAME("true"));
        PyErr_Format(PyExc_TypeError, "chart options must be str, not %.200s",
                     Py_TYPE(text.ptr())->tp_name);
        throw py::error_already_set();
    }
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    py::object encoded;  // owns `bytes` for text holding lone surrogates
    if (bytes == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
        PyErr_Clear();
        encoded = checked(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
        bytes = PyBytes_AS_STRING(encoded.ptr());
        size = PyBytes_GET_SIZE(encoded.ptr());
    }
    const std::string_view view(bytes, static_cast<std::size_t>(size));
    if (bare_boolean_offsets(view).empty()) return borrow(text);
    const std::string lowered = lower_bare_booleans(view);
    return checked(PyUnicode_DecodeUTF8(lowered.data(), static_cast<Py_ssize_t>(lowered.size()),
                                        "surrogatepass"));
}

// Parses the document into a ChartOptions record; the keys are read in the record's order, so
// the first missing one is the one reported.
py::object parse_chart_options(py::handle text) {
    py::object document = normalised_document(text);
    py::object json = get(g_module, NAME("json"));
    py::object parsed = call_method(json, NAME("loads"), document);
    py::object values[] = {parsed[NAME("type")],           parsed[NAME("data")],
                           parsed[NAME("xAxisLabel")],     parsed[NAME("yAxisLabel")],
                           parsed[NAME("showXAxisLabel")], parsed[NAME("showYAxisLabel")]};
    return call(get(g_module, NAME("ChartOptions")), values[0], values[1], values[2], values[3],
                values[4], values[5]);
}

void init_options(py::handle self, py::handle type, py::handle data, py::handle x_axis_label,
                  py::handle y_axis_label, py::handle show_x_axis_label,
                  py::handle show_y_axis_label) {
    set(self, NAME("type"), type);
    set(self, NAME("data"), data);
    set(self, NAME("xAxisLabel"), x_axis_label);
    set(self, NAME("yAxisLabel"), y_axis_label);
    set(self, NAME("showXAxisLabel"), show_x_axis_label);
    set(self, NAME("showYAxisLabel"), show_y_axis_label);
}

// -- construction and drawing -------------------------------------------------------------------

void init(py::handle self, py::handle frame, py::handle id, py::handle back_color, py::handle width,
          py::handle height, py::handle type, py::handle pos_x, py::handle pos_y,
          py::handle chart_options, py::handle z_index, py::handle row_col) {
    set(self, NAME("frame"), frame);
    set(self, NAME("id"), id);
    set(self, NAME("back_color"), back_color);
    set(self, NAME("width"), width);
    set(self, NAME("height"), height);
    set(self, NAME("type"), type);
    set(self, NAME("pos_x"), pos_x);
    set(self, NAME("pos_y"), pos_y);
    set(self, NAME("chart_options"), chart_options);
    set(self, NAME("zIndex"), z_index);
    set(self, NAME("rowCol"), row_col);

    set(self, NAME("chart_options"), parse_chart_options(chart_options));

    // Pixels to inches by true division at 100 dots per inch: 250 pixels are 2.5 inches.
    const PyNumber dpi(100);
    py::tuple inches = py::make_tuple((PyNumber(get(self, NAME("width"))) / dpi).object(),
                                      (PyNumber(get(self, NAME("height"))) / dpi).object());
    py::object figure_class = get(get(g_module, NAME("plt")), NAME("Figure"));
    py::object fig =
        call_kw(figure_class, {}, KORVANE_KEYWORDS("figsize", "dpi"), {inches, dpi.object()});
    set(self, NAME("fig"), fig);
    set(self, NAME("ax"), call_method(fig, NAME("add_subplot"), py::int_(111)));
    std::optional<ToplevelBindings> toplevel = toplevel_bindings(frame);
    py::object canvas = call_kw(get(g_module, NAME("FigureCanvasTkAgg")), {fig},
                                KORVANE_KEYWORDS("master"), {frame});
    set(self, NAME("canvas"), canvas);

    py::object widget = call_method(canvas, NAME("get_tk_widget"));
    if (toplevel) release_on_destroy(widget, *toplevel);
    set(widget, CHART_MARK, py::bool_(true));
    set(widget, NAME("zIndex"), get(self, NAME("zIndex")));
    korvane::place_by_rule(widget, get(self, NAME("rowCol")), get(self, NAME("pos_x")),
                           get(self, NAME("pos_y")), get(self, NAME("width")),
                           get(self, NAME("height")));
    call_method(self, NAME("display_chart"));
}

// `function` bound to the widget, as a method of it.
py::object bound(PyObject* function, py::handle self) {
    return checked(PyMethod_New(function, self.ptr()));
}

void display_chart(py::handle self) {
    py::object options = get(self, NAME("chart_options"));
    py::object chart_type = get(options, NAME("type"));
    py::object data = get(options, NAME("data"));

    py::object ax = get(self, NAME("ax"));
    py::dict table;
    table[NAME("line")] = get(ax, NAME("plot"));
    table[NAME("bar")] = bound(g_draw_bar, self);
    table[NAME("pie")] = bound(g_draw_pie, self);
    table[NAME("scatter")] = bound(g_draw_scatter, self);
    table[NAME("histogram")] = get(ax, NAME("hist"));

    // An unhashable type (a list, an object) fails here; any other unknown one draws nothing.
    PyObject* chart_function = PyDict_GetItemWithError(table.ptr(), chart_type.ptr());
    if (chart_function == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (chart_function != nullptr) call(chart_function, data);
    call_method(get(self, NAME("canvas")), NAME("draw"));
}

// [element[key] for element in data]
py::list column(py::handle data, py::handle key) {
    py::list values;
    py::object iterator = checked(PyObject_GetIter(data.ptr()));
    while (PyObject* element = PyIter_Next(iterator.ptr())) {
        py::object item = py::reinterpret_steal<py::object>(element);
        values.append(item[key]);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return values;
}

void draw_bar(py::handle self, py::handle data) {
    py::object bar = get(get(self, NAME("ax")), NAME("bar"));
    const Py_ssize_t count = PyObject_Length(data.ptr());
    if (count < 0) throw py::error_already_set();
    py::object positions =
        call(reinterpret_cast<PyObject*>(&PyRange_Type), py::int_(static_cast<long>(count)));
    call(bar, positions, data);
}

void draw_pie(py::handle self, py::handle data) {
    py::object pie = get(get(self, NAME("ax")), NAME("pie"));
    py::list values = column(data, NAME("value"));
    call_kw(pie, {values}, KORVANE_KEYWORDS("autopct"), {NAME("%1.1f%%")});
}

void draw_scatter(py::handle self, py::handle data) {
    py::object scatter = get(get(self, NAME("ax")), NAME("scatter"));
    py::list xs = column(data, NAME("x"));
    py::list ys = column(data, NAME("y"));
    call(scatter, xs, ys);
}

bool is_chart_canvas(py::handle window) {
    std::optional<py::object> mark = korvane::lookup_attr(window, CHART_MARK);
    return mark && mark->ptr() == Py_True;
}

// Removes every chart canvas in the parent, this chart's and those of its neighbours.
void destroy(py::handle self) {
    py::object children = call_method(get(self, NAME("frame")), NAME("winfo_children"));
    for (py::handle child : children) {
        if (!is_chart_canvas(child)) continue;
        cancel_pending_callbacks(child);
        call_method(child, NAME("destroy"));
    }
}

// The walk restacks the canvas's Tk widget, which carries the chart's rank for the walks of its
// siblings too. A chart without a rank leaves its widget without one: the walk then fails only
// at a ranked sibling, after restacking by y, as for any widget without a rank.
void set_zindex(py::handle self) {
    py::object widget = call_method(get(self, NAME("canvas")), NAME("get_tk_widget"));
    if (std::optional<py::object> rank = korvane::lookup_attr(self, NAME("zIndex"))) {
        set(widget, NAME("zIndex"), *rank);
    } else if (korvane::lookup_attr(widget, NAME("zIndex"))) {
        if (PyObject_DelAttr(widget.ptr(), NAME("zIndex").ptr()) < 0) throw py::error_already_set();
    }
    korvane::restack(*korvane::tk_siblings(widget), self);
}

// -- properties ---------------------------------------------------------------------------------

// own_name: the hook gets the property name as its sub-property too.
enum class Write { title, value, data, own_name };
enum class Read { value, data, labels, dataset, top_level };

template <typename Route>
struct Named {
    std::string_view name;
    Route route;
};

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

void set_title(py::handle self, py::handle value) {
    call_method(get(self, NAME("fig")), NAME("suptitle"), value);
}

bool write_named(py::handle self, py::handle name, py::handle value) {
    const Named<Write>* named = korvane::find_named(kWrites, name);
    if (!named) return false;
    switch (named->route) {
        case Write::title:
            set_title(self, value);
            break;
        case Write::value:
            korvane::write_value_variable(self, value);
            break;
        case Write::data:
            korvane::call_hook(self, name, value, NAME("datasets"));
            break;
        case Write::own_name:
            korvane::call_hook(self, name, value, name);
            break;
    }
    return true;
}

void set_property(py::handle self, py::handle name, py::handle value) {
    korvane::set_property_frame(
        self, name, value, [&](py::handle n, py::handle v) { return write_named(self, n, v); },
        korvane::PathHook::skip);
}

std::optional<py::object> read_named(py::handle self, py::handle name) {
    const Named<Read>* named = korvane::find_named(kReads, name);
    if (!named) return std::nullopt;
    switch (named->route) {
        case Read::value:
            return korvane::read_value_variable(self);
        case Read::data:
            return korvane::properties_of(self)[NAME("data")][NAME("datasets")];
        case Read::labels:
            return korvane::properties_of(self)[NAME("data")][NAME("labels")];
        case Read::dataset:
            return korvane::properties_of(self)[NAME("data")][NAME("datasets")][name];
        case Read::top_level:
            return korvane::properties_of(self)[name];
    }
    return std::nullopt;
}

py::object get_property(py::handle self, py::handle name) {
    return korvane::get_property_frame(self, name,
                                       [&](py::handle n) { return read_named(self, n); });
}

// The common hook; a plain write of "title" that it accepts also becomes the super-title.
void process_set_property(py::handle self, py::handle name, py::handle value,
                          py::handle sub_property) {
    const int has_sub = PyObject_IsTrue(sub_property.ptr());
    if (has_sub < 0) throw py::error_already_set();
    if (has_sub) {
        korvane::process_set_property(self, name, value, sub_property);
        return;
    }
    korvane::process_set_property(self, name, value, py::none());
    if (korvane::name_is(name, "title")) set_title(self, value);
}

// A method object kept for the life of the process, bound to each widget by hand.
PyObject* plain_function(py::object method) {
    return method.release().ptr();
}

}  // namespace

void define_classes(py::module_ module) {
    g_module = module.ptr();
    init_canvas_release();
    g_draw_bar = plain_function(korvane::method<&draw_bar>("PlotPanel.draw_bar", {"self", "data"}));
    g_draw_pie = plain_function(korvane::method<&draw_pie>("PlotPanel.draw_pie", {"self", "data"}));
    g_draw_scatter =
        plain_function(korvane::method<&draw_scatter>("PlotPanel.draw_scatter", {"self", "data"}));

    korvane::ClassBuilder(module, "ChartOptions", py::tuple())
        .def<&init_options>("__init__", {"self", "type", "data", "xAxisLabel", "yAxisLabel",
                                         "showXAxisLabel", "showYAxisLabel"})
        .build();

    korvane::ClassBuilder(module, "PlotPanel", py::tuple())
        .def<&init>("__init__", {"self",
                                 "frame",
                                 "id",
                                 "back_color",
                                 "width",
                                 "height",
                                 "type",
                                 "pos_x",
                                 "pos_y",
                                 "chart_options",
                                 "zIndex",
                                 {"rowCol", py::none()}})
        .def<&display_chart>("display_chart", {"self"})
        .def<&destroy>("destroy", {"self"})
        .def<&set_zindex>("set_zindex", {"self"})
        .def<&process_set_property>(
            "process_set_property",
            {"self", "property_name", "value", {"sub_property", py::none()}})
        .def<&set_property>("set_property", {"self", "property_name", "value"})
        .def<&get_property>("get_property", {"self", "property_name"})
        .build();
}

}  // namespace plot_panel
