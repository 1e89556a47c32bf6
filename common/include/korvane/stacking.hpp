// The stacking walk among the siblings of a widget's window, written once over a small toolkit
// adaptor: Tk windows and Qt widgets.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace korvane {

namespace py = pybind11;

// What the walk asks of a toolkit, for the siblings of one window.
class Siblings {
  public:
    virtual ~Siblings() = default;
    // The windows under the window's parent, in the parent's order (the window among them).
    virtual std::vector<py::object> all() = 0;
    // The sibling's y inside the parent.
    virtual py::object y(py::handle sibling) = 0;
    // Puts the sibling at the bottom of the parent's stack.
    virtual void lower(py::handle sibling) = 0;
    // Puts the sibling directly below the window.
    virtual void put_below_window(py::handle sibling) = 0;
};

// Tk: the children of the window's Tk parent, moved with Tk's window `lower` command (which a
// canvas's item-lowering `lower` would shadow).
std::unique_ptr<Siblings> tk_siblings(py::handle window);

// Qt: the QWidget children of the widget's parent (none when it has no parent), moved with
// `lower()` and `stackUnder()`.
std::unique_ptr<Siblings> qt_siblings(py::handle widget);

// Restacks the siblings: first by y (a stable sort; the smallest y ends on top), then every
// sibling whose `zIndex` is greater than `rank_holder.zIndex` goes directly below the window, in
// order of decreasing y. `rank_holder` is the object carrying the window's rank: the widget
// itself, or the plain widget object owning the window.
void restack(Siblings& siblings, py::handle rank_holder);

// The indices of `keys` in the order the interpreter's own stable sort puts them, ascending by
// `<`: `sorted(range(len(keys)), key=keys.__getitem__)`. However inconsistent the comparisons,
// the result is a permutation; an error raised by `<` propagates.
std::vector<std::size_t> sorted_order(const std::vector<py::object>& keys);

}  // namespace korvane
