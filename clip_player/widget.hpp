// The ClipPlayer widget class: a plain class owning a Tk frame with a video player and two buttons.
#pragma once

#include <pybind11/pybind11.h>

namespace clip_player {

namespace py = pybind11;

// Creates the class in `module` (which already binds `utils`, `tk` and `TkinterVideo`).
void define_class(py::module_ module);

}  // namespace clip_player
