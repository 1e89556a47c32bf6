// What the module's functions use, made once at load by define_loaders. Never freed: the classes
// refer to it for the life of the process.
#pragma once

#include <pybind11/pybind11.h>
#include <tk.h>

#include <unordered_map>

namespace busy_spinner {

namespace py = pybind11;

struct Bound {
    py::module_ module;
    py::object canvas;   // tkinter.Canvas, the loaders' base
    py::object command;  // the function behind each canvas's Tcl command
    // The colours the bars hold, by canvas object, which the canvas's own Tcl command keeps
    // alive until they are released.
    std::unordered_map<PyObject*, XColor*> held_colours;
};

extern Bound* bound;

}  // namespace busy_spinner
