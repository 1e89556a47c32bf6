// The ImageTile widget class: a QLabel subclass whose methods are these functions.
#pragma once

#include <pybind11/pybind11.h>

namespace image_tile {

namespace py = pybind11;

// Creates the class in `module` (which already binds `utils`, `os` and the Qt names).
void define_class(py::module_ module);

}  // namespace image_tile
