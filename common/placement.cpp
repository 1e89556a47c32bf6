/*
 * Places a Tk widget by position and size when row_col is None, and otherwise in a grid cell,
 * ignoring both.
 */
#include "korvane/placement.hpp"

namespace korvane {

using namespace pybind11::literals;

void place_by_rule(py::handle target, py::handle row_col, py::handle x, py::handle y,
                   py::handle width, py::handle height) {
    if (row_col.is_none())
        target.attr("place")("x"_a = x, "y"_a = y, "width"_a = width, "height"_a = height);
    else
        target.attr("grid")("column"_a = row_col[py::int_(0)], "row"_a = row_col[py::int_(1)]);
}

}  // namespace korvane
