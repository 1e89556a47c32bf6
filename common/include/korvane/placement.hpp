// The placement rule shared by the widgets.
#pragma once

#include <pybind11/pybind11.h>

namespace korvane {

namespace py = pybind11;

// When `row_col` is none (an identity test: (0, 0) is a cell), `target.place(x=, y=, width=,
// height=)`; otherwise `target.grid(column=row_col[0], row=row_col[1])`, with no size.
void place_by_rule(py::handle target, py::handle row_col, py::handle x, py::handle y,
                   py::handle width, py::handle height);

}  // namespace korvane
