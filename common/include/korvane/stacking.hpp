// The stacking walk among the Tk siblings of a widget's window.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace korvane {

namespace py = pybind11;

// Restacks the children of `window`'s Tk parent: first by their y inside the parent (a stable
// sort; the smallest y ends on top), then every child whose `zIndex` is greater than
// `rank_holder.zIndex` goes directly below `window`, in order of decreasing y.
//
// `window` is any Tk window and `rank_holder` any object carrying the rank: the widget itself
// for Tk widget classes, the plain widget object for widgets that own a Tk window. Windows are
// moved with Tk's window `lower` command, which a canvas's item-lowering `lower` would shadow.
void restack(py::handle window, py::handle rank_holder);

// The indices of `keys` in the order the interpreter's own stable sort puts them, ascending by
// `<`: `sorted(range(len(keys)), key=keys.__getitem__)`. However inconsistent the comparisons,
// the result is a permutation; an error raised by `<` propagates.
std::vector<std::size_t> sorted_order(const std::vector<py::object>& keys);

}  // namespace korvane
