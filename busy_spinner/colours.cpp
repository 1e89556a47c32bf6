/*
 * Keeps at most one Tk colour reference per canvas in bound->held_colours: the first hold that
 * succeeds stores it, later holds return at once, and a release frees it and drops the entry.
 */
#include "colours.hpp"

#include <string>
#include <unordered_map>

#include "bound.hpp"
#include "korvane/tk.hpp"

namespace busy_spinner {

bool holds_colour(py::handle key) {
    return bound->held_colours.count(key.ptr()) != 0;
}

void hold_colour(py::handle key, py::handle tkapp, py::handle path, const char* name) {
    if (holds_colour(key)) return;
    Tcl_Interp* interp = korvane::tk_interp(tkapp);
    const std::string path_text = py::str(path);
    Tk_Window main = Tk_MainWindow(interp);
    Tk_Window window = main != nullptr ? Tk_NameToWindow(interp, path_text.c_str(), main) : nullptr;
    XColor* colour = window != nullptr ? Tk_GetColor(interp, window, Tk_GetUid(name)) : nullptr;
    if (colour == nullptr) {
        // A failed lookup leaves its message in the interpreter's result; clear it. Nothing is
        // stored, so the next call tries again.
        Tcl_ResetResult(interp);
        return;
    }
    bound->held_colours[key.ptr()] = colour;
}

void release_colour(py::handle key) {
    auto held = bound->held_colours.find(key.ptr());
    if (held == bound->held_colours.end()) return;
    Tk_FreeColor(held->second);
    bound->held_colours.erase(held);
}

}  // namespace busy_spinner
