// The BusySpinner widget class: a plain object holding its spinner canvas in `loader`.
#pragma once

#include <pybind11/pybind11.h>

namespace busy_spinner {

namespace py = pybind11;

// Creates the class in `module`, after the loaders and the factory.
void define_widget(py::module_ module);

}  // namespace busy_spinner
