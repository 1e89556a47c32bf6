#include "colours.hpp"

#include <string>
#include <unordered_map>

#include "korvane/tk.hpp"

namespace busy_spinner {

namespace {

// Keyed by the canvas object, which the canvas's own Tcl command keeps alive until release.
std::unordered_map<PyObject*, XColor*> g_held;

}  // namespace

bool holds_colour(py::handle key) {
    return g_held.count(key.ptr()) != 0;
}

void hold_colour(py::handle key, py::handle tkapp, py::handle path, const char* name) {
    if (holds_colour(key)) return;
    Tcl_Interp* interp = korvane::tk_interp(tkapp);
    const std::string path_text = py::str(path);
    Tk_Window main = Tk_MainWindow(interp);
    Tk_Window window = main != nullptr ? Tk_NameToWindow(interp, path_text.c_str(), main) : nullptr;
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
