#include "korvane/placement.hpp"

#include "korvane/calls.hpp"

namespace korvane {

void place_by_rule(py::handle target, py::handle row_col, py::handle x, py::handle y,
                   py::handle width, py::handle height) {
    if (row_col.is_none()) {
        call_method_kw(target, KORVANE_NAME("place"), KORVANE_KEYWORDS("x", "y", "width", "height"),
                       {x, y, width, height});
        return;
    }
    py::object column = row_col[py::int_(0)];
    py::object row = row_col[py::int_(1)];
    call_method_kw(target, KORVANE_NAME("grid"), KORVANE_KEYWORDS("column", "row"), {column, row});
}

}  // namespace korvane
