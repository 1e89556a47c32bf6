// What the module's functions use, made once at load by define_classes. Never freed: the
// classes refer to it for the life of the process.
#pragma once

#include <pybind11/pybind11.h>

namespace plot_panel {

namespace py = pybind11;

struct Bound {
    // Its json, plt, FigureCanvasTkAgg and ChartOptions are looked up at each use.
    py::module_ module;
    // The plain functions behind the chart table's "bar", "pie" and "scatter" actions.
    py::object draw_bar, draw_pie, draw_scatter;
    // Canvases made here whose Tk widget is alive: (interpreter address, canvas path) ->
    // (toplevel, ((sequence, script, commands), ...), widget).
    py::dict pending;
    // release(interpreter, path), bound to an interpreter's address as that interpreter's
    // command.
    py::object release;
};

extern Bound* bound;

}  // namespace plot_panel
