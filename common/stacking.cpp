#include "korvane/stacking.hpp"

#include <vector>

#include "korvane/calls.hpp"
#include "korvane/properties.hpp"

namespace korvane {

namespace {

struct Sibling {
    py::object window;
    py::object path;
};

}  // namespace

std::vector<std::size_t> sorted_order(const std::vector<py::object>& keys) {
    using namespace pybind11::literals;
    py::list key_list;
    for (const py::object& key : keys) key_list.append(key);
    py::module_ builtins = py::module_::import("builtins");
    py::object order = builtins.attr("sorted")(builtins.attr("range")(keys.size()),
                                               "key"_a = key_list.attr("__getitem__"));
    std::vector<std::size_t> indices;
    indices.reserve(keys.size());
    for (py::handle index : order) indices.push_back(index.cast<std::size_t>());
    return indices;
}

void restack(py::handle window, py::handle rank_holder) {
    py::object parent_name = call_method(window, KORVANE_NAME("winfo_parent"));
    py::object parent =
        call_method(get(window, KORVANE_NAME("master")), KORVANE_NAME("nametowidget"), parent_name);
    py::object children = call_method(parent, KORVANE_NAME("winfo_children"));

    // Tk's own commands, as tkinter.Misc.winfo_y and tkinter.Misc.lower issue them.
    py::object tcl = get(get(parent, KORVANE_NAME("tk")), KORVANE_NAME("call"));
    const py::handle winfo = KORVANE_NAME("winfo"), y = KORVANE_NAME("y");
    const py::handle lower = KORVANE_NAME("lower"), path = KORVANE_NAME("_w");

    std::vector<Sibling> listed;
    std::vector<py::object> ys;
    for (py::handle child : children) {
        py::object child_path = get(child, path);
        ys.push_back(call(tcl, winfo, y, child_path));
        listed.push_back({py::reinterpret_borrow<py::object>(child), child_path});
    }
    std::vector<Sibling> siblings;
    for (std::size_t index : sorted_order(ys)) siblings.push_back(listed[index]);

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
