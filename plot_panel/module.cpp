// Module PlotPanel: binds json, plt, FigureCanvasTkAgg, utils and the two classes, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

namespace py = pybind11;

PYBIND11_MODULE(PlotPanel, m) {
    korvane::describe_module(
        m,
        "Charts drawn by matplotlib into a Tk canvas.\n"
        "\n"
        "PlotPanel is the widget the host builds: a \"line\", \"bar\", \"pie\", \"scatter\" or\n"
        "\"histogram\" chart of the data in its JSON chart options, parsed into a ChartOptions\n"
        "record. The module also binds json, plt (matplotlib.pyplot), FigureCanvasTkAgg and\n"
        "utils (korvane.shared.utils).");
    m.attr("json") = py::module_::import("json");
    m.attr("plt") = py::module_::import("matplotlib.pyplot");
    m.attr("FigureCanvasTkAgg") =
        py::module_::import("matplotlib.backends.backend_tkagg").attr("FigureCanvasTkAgg");
    m.attr("utils") = korvane::import_host_utils();
    // The classes come last, once every name they use is bound. The chart code looks json, plt and
    // FigureCanvasTkAgg up on this module each time it runs, so rebinding one of them here from
    // Python changes what charts made afterwards are built with.
    plot_panel::define_classes(m);
}
