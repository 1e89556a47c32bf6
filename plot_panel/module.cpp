// Module PlotPanel: binds json, plt, FigureCanvasTkAgg, utils and the two classes, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

namespace py = pybind11;

PYBIND11_MODULE(PlotPanel, m) {
    m.attr("json") = py::module_::import("json");
    m.attr("plt") = py::module_::import("matplotlib.pyplot");
    m.attr("FigureCanvasTkAgg") =
        py::module_::import("matplotlib.backends.backend_tkagg").attr("FigureCanvasTkAgg");
    m.attr("utils") = korvane::import_host_utils();
    plot_panel::define_classes(m);
}
