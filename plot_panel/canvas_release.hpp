// What a chart canvas leaves behind, taken back when its Tk widget is destroyed.
//
// The Tk-Agg canvas appends a "<MouseWheel>" and a "<Destroy>" script to the toplevel that holds
// it, each calling a Tcl command that holds the canvas (and so its figure and renderer), and
// never removes them: a long-lived window would keep every chart ever shown in it. The scripts
// are found by comparing the toplevel's bindings before and after the canvas is made; a bind tag
// on the canvas, after all its others, removes exactly those scripts and deletes their commands
// once every other "<Destroy>" binding has seen the canvas go, whichever way it is destroyed. It
// also cancels the canvas's pending redraw, whose command goes with the widget.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace plot_panel {

namespace py = pybind11;

// The toplevel of a parent window, its "<MouseWheel>" and "<Destroy>" scripts and the number of
// Tcl commands its widget had registered, before a canvas is made in the parent.
struct ToplevelBindings {
    py::object toplevel;
    py::str scripts[2];
    Py_ssize_t commands = 0;
};

// Nothing for a parent that is not a live Tk widget: making the canvas then reports the fault.
std::optional<ToplevelBindings> toplevel_bindings(py::handle parent);

// Arranges for what the canvas with Tk widget `widget` added to `before.toplevel` to be removed
// when the widget is destroyed, and for its pending callbacks to be cancelled.
void release_on_destroy(py::handle widget, const ToplevelBindings& before);

// Cancels the timer and idle callbacks that tkinter registered through `window` (a canvas
// resized just before has a redraw pending): destroying the window deletes their commands, and
// Tk would report each one later as a background error.
void cancel_pending_callbacks(py::handle window);

// Makes its part of the module's Bound (bound.hpp); called once when the module is created.
void init_canvas_release();

}  // namespace plot_panel
