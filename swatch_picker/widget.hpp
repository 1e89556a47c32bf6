// The SwatchPicker widget class: a tk.Frame subclass whose methods are these functions.
#pragma once

#include <pybind11/pybind11.h>

namespace swatch_picker {

namespace py = pybind11;

// Creates the class in `module` (which already binds `utils`, `tk` and `colorchooser`).
void define_class(py::module_ module);

}  // namespace swatch_picker
