// The animated canvas BaseLoader, its four drawing styles and the factory create_loader.
#pragma once

#include <pybind11/pybind11.h>

namespace busy_spinner {

namespace py = pybind11;

// Creates BaseLoader, RingLoader, DualRingLoader, FacebookLoader, CircleLoader and
// create_loader in `module` (which already binds `utils` and `tk`), in that order.
void define_loaders(py::module_ module);

}  // namespace busy_spinner
