// Tk's C interface through its stubs, bound at run time to the Tcl interpreter that tkinter
// runs: no Tcl or Tk library is linked, so the plug-ins use whichever Tk the interpreter loaded.
#pragma once

#include <pybind11/pybind11.h>
#include <tcl.h>
#include <tk.h>

namespace korvane {

namespace py = pybind11;

// The Tcl interpreter of a tkinter application object (a widget's `tk`), with the stub tables
// bound on first use. Raises RuntimeError when it is no Tcl and Tk 8.6 interpreter.
Tcl_Interp* tk_interp(py::handle tkapp);

}  // namespace korvane
