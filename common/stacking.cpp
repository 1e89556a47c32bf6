#include "korvane/stacking.hpp"

#include <algorithm>
#include <vector>

#include "korvane/calls.hpp"
#include "korvane/properties.hpp"

namespace korvane {

namespace {

struct Sibling {
    py::object window;
    py::object path;
    py::object y;
};

// Python's `a < b` for the sort key, with the interpreter's errors.
bool less(const py::object& a, const py::object& b) {
    const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

}  // namespace

void restack(py::handle window, py::handle rank_holder) {
    py::object parent_name = call_method(window, KORVANE_NAME("winfo_parent"));
    py::object parent =
        call_method(get(window, KORVANE_NAME("master")), KORVANE_NAME("nametowidget"), parent_name);
    py::object children = call_method(parent, KORVANE_NAME("winfo_children"));

    // Tk's own commands, as tkinter.Misc.winfo_y and tkinter.Misc.lower issue them.
    py::object tcl = get(get(parent, KORVANE_NAME("tk")), KORVANE_NAME("call"));
    const py::handle winfo = KORVANE_NAME("winfo"), y = KORVANE_NAME("y");
    const py::handle lower = KORVANE_NAME("lower"), path = KORVANE_NAME("_w");

    std::vector<Sibling> siblings;
    for (py::handle child : children) {
        py::object child_path = get(child, path);
        py::object child_y = call(tcl, winfo, y, child_path);
        siblings.push_back({py::reinterpret_borrow<py::object>(child), child_path, child_y});
    }
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const Sibling& a, const Sibling& b) { return less(a.y, b.y); });

    for (const Sibling& sibling : siblings) call(tcl, lower, sibling.path);

    py::object window_path = get(window, path);
    const py::handle rank = KORVANE_NAME("zIndex");
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        std::optional<py::object> child_rank = lookup_attr(it->window, rank);
        if (!child_rank) continue;
        py::object own_rank = get(rank_holder, rank);
        const int greater = PyObject_RichCompareBool(child_rank->ptr(), own_rank.ptr(), Py_GT);
        if (greater < 0) throw py::error_already_set();
        if (greater) call(tcl, lower, it->path, window_path);
    }
}

}  // namespace korvane
