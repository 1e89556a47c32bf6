// The RailSlider widget class: a tk.Canvas subclass whose methods are these functions.
#pragma once

#include <pybind11/pybind11.h>

namespace rail_slider {

namespace py = pybind11;

// Creates the class in `module` (which already binds `utils` and `tk`).
void define_class(py::module_ module);

}  // namespace rail_slider
