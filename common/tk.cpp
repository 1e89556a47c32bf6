/*
 * Gets the Tcl interpreter behind a tkinter application object and binds the Tcl and Tk stub
 * tables on first use.
 */
#include "korvane/tk.hpp"

#include <stdexcept>
#include <string>

namespace korvane {

Tcl_Interp* tk_interp(py::handle tkapp) {
    py::object address = tkapp.attr("interpaddr")();
    auto* interp = static_cast<Tcl_Interp*>(PyLong_AsVoidPtr(address.ptr()));
    // A null pointer can mean a failed conversion or an address of 0, so the Python error is
    // checked first.
    if (PyErr_Occurred()) throw py::error_already_set();
    if (interp == nullptr)
        throw std::runtime_error("no Tcl interpreter behind this Tk application");
    // The stub tables are the same for every interpreter of the process.
    static bool bound = false;
    if (!bound) {
        if (Tcl_InitStubs(interp, "8.6", 0) == nullptr || Tk_InitStubs(interp, "8.6", 0) == nullptr)
            throw std::runtime_error("Tk's C interface needs Tcl and Tk 8.6: " +
                                     std::string(Tcl_GetStringResult(interp)));
        // Set only once both bindings succeed, so a failed one is tried again.
        bound = true;
    }
    return interp;
}

}  // namespace korvane
