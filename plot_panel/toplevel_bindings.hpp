// The bindings a chart canvas adds to its toplevel window, taken back when the canvas goes.
//
// The Tk-Agg canvas appends a "<MouseWheel>" and a "<Destroy>" script to the toplevel that holds
// it, each calling a Tcl command that holds the canvas (and so its figure and renderer), and
// never removes them: a long-lived window would keep every chart ever shown in it. The scripts
// are found by comparing the toplevel's bindings before and after the canvas is made; a bind tag
// on the canvas, after all its others, removes exactly those scripts and deletes their commands
// once every other "<Destroy>" binding has seen the canvas go, whichever way it is destroyed.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace plot_panel {

namespace py = pybind11;

// The toplevel of a parent window, its "<MouseWheel>" and "<Destroy>" scripts and the number of
// Tcl commands its widget had registered, before a canvas is made in the parent.
struct ToplevelBindings {
    py::object toplevel;
    py::object scripts[2];
    Py_ssize_t commands = 0;
};

// Nothing for a parent that is not a live Tk widget: making the canvas then reports the fault.
std::optional<ToplevelBindings> toplevel_bindings(py::handle parent);

// Arranges for what the canvas with Tk widget `widget` added to `before.toplevel` to be removed
// when the widget is destroyed.
void release_on_destroy(py::handle widget, const ToplevelBindings& before);

// Makes the module-level state; called once when the module is created.
void init_toplevel_bindings();

}  // namespace plot_panel
