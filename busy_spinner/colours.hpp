// Colours kept allocated for as long as a canvas lives.
//
// A canvas item's colour is released when the item is deleted, and the last release of a named
// colour drops it from the toolkit's cache, so the next item of that colour asks the X server
// again: a round trip per item per tick. Holding one reference per canvas keeps the cache warm.
// Nothing visible changes: items keep their own options.
#pragma once

#include <pybind11/pybind11.h>

namespace busy_spinner {

namespace py = pybind11;

// Keeps the colour `name` allocated for the window `path` of `tkapp`'s interpreter, under `key`,
// until release_colour(key). Quietly does nothing when the toolkit has no such colour or window;
// raises RuntimeError when Tk's C interface cannot be bound.
void hold_colour(py::handle key, py::handle tkapp, py::handle path, const char* name);

// Whether a colour is held under `key`.
bool holds_colour(py::handle key);

void release_colour(py::handle key);

}  // namespace busy_spinner
