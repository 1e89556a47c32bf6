// The PlotPanel classes: the ChartOptions record and the chart widget, a plain class that owns a
// matplotlib figure drawn into a Tk canvas.
#pragma once

#include <pybind11/pybind11.h>

namespace plot_panel {

namespace py = pybind11;

// Creates ChartOptions and PlotPanel in `module` (which already binds json, plt,
// FigureCanvasTkAgg and utils).
void define_classes(py::module_ module);

}  // namespace plot_panel
