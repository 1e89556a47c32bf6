#include "colours.hpp"

#include <tcl.h>
#include <tk.h>

#include <unordered_map>

#include "korvane/calls.hpp"

namespace busy_spinner {

namespace {

// Keyed by the canvas object, which the canvas's own Tcl command keeps alive until release.
std::unordered_map<PyObject*, XColor*> g_held;

// The stub tables are the same for every interpreter of the process.
bool stubs_ready(Tcl_Interp* interp) {
    static bool ready = false;
    if (!ready)
        ready =
            Tcl_InitStubs(interp, "8.6", 0) != nullptr && Tk_InitStubs(interp, "8.6", 0) != nullptr;
    return ready;
}

}  // namespace

bool holds_colour(py::handle key) {
    return g_held.count(key.ptr()) != 0;
}

void hold_colour(py::handle key, py::handle tkapp, py::handle path, const char* name) {
    if (holds_colour(key)) return;
    py::object address = korvane::call_method(tkapp, KORVANE_NAME("interpaddr"));
    auto* interp = static_cast<Tcl_Interp*>(PyLong_AsVoidPtr(address.ptr()));
    if (interp == nullptr) {
        PyErr_Clear();
        return;
    }
    if (!stubs_ready(interp)) return;
    const char* path_text = PyUnicode_AsUTF8(path.ptr());
    if (path_text == nullptr) throw py::error_already_set();
    Tk_Window main = Tk_MainWindow(interp);
    Tk_Window window = main != nullptr ? Tk_NameToWindow(interp, path_text, main) : nullptr;
    XColor* colour = window != nullptr ? Tk_GetColor(interp, window, Tk_GetUid(name)) : nullptr;
    if (colour == nullptr) {
        Tcl_ResetResult(interp);
        return;
    }
    g_held[key.ptr()] = colour;
}

void release_colour(py::handle key) {
    auto held = g_held.find(key.ptr());
    if (held == g_held.end()) return;
    Tk_FreeColor(held->second);
    g_held.erase(held);
}

}  // namespace busy_spinner
