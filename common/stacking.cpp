/*
 * Restacks a window among its parent's children, first by y and then by zIndex, for both Tk and
 * Qt. restack holds the algorithm and reaches the toolkit only through Siblings, which tk_siblings
 * and qt_siblings create for one window. The pass by y has to come first, because it moves every
 * sibling and would undo an order made by rank.
 */
#include "korvane/stacking.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "korvane/fast.hpp"
#include "korvane/python.hpp"

namespace korvane {

namespace {

using namespace pybind11::literals;

// Each item is held by its own reference, so the copy stays as it is while the siblings are being
// moved.
std::vector<py::object> items_of(py::handle iterable) {
    std::vector<py::object> items;
    for (py::handle item : iterable) items.push_back(py::reinterpret_borrow<py::object>(item));
    return items;
}

// Tk's own commands, as tkinter.Misc.winfo_y and tkinter.Misc.lower issue them.
class TkSiblings : public Siblings {
  public:
    explicit TkSiblings(py::handle window)
        : window_(py::reinterpret_borrow<py::object>(window)),
          parent_(window.attr("master").attr("nametowidget")(window.attr("winfo_parent")())),
          tcl_(parent_.attr("tk").attr("call")) {}

    std::vector<py::object> all() override { return items_of(parent_.attr("winfo_children")()); }
    py::object y(py::handle sibling) override { return tcl_(winfo_, y_, sibling.attr(w_)); }
    void lower(py::handle sibling) override { tcl_(lower_, sibling.attr(w_)); }
    // Given a second window, Tk's lower puts the first just beneath it instead of at the bottom.
    void put_below_window(py::handle sibling) override {
        tcl_(lower_, sibling.attr(w_), window_.attr(w_));
    }

  private:
    // The order matters: members are initialised as declared, and tcl_ is made from parent_.
    py::object window_, parent_, tcl_;
    // Made once a restack rather than once a sibling and call.
    py::str winfo_{"winfo"}, y_{"y"}, lower_{"lower"}, w_{"_w"};
};

class QtSiblings : public Siblings {
  public:
    explicit QtSiblings(py::handle widget)
        : widget_(py::reinterpret_borrow<py::object>(widget)),
          parent_(widget.attr("parentWidget")()) {}

    std::vector<py::object> all() override {
        if (parent_.is_none()) return {};
        // Released and never freed, since a static Python object could otherwise be destroyed
        // after the interpreter has ended.
        static const py::handle qwidget =
            py::object(py::module_::import("PyQt5.QtWidgets").attr("QWidget")).release();
        std::vector<py::object> widgets;
        // A QObject's children also include objects that are no widgets, such as layouts, and
        // these cannot be stacked.
        for (py::object& child : items_of(parent_.attr("children")()))
            if (py::isinstance(child, qwidget)) widgets.push_back(std::move(child));
        return widgets;
    }
    // Called as `sibling.y()` is in Python, with no bound method made for each call: sip's
    // methods cost a restack a tenth more that way (bench/tile.py, "set_zindex (32 sibling
    // widgets)").
    py::object y(py::handle sibling) override {
        return fast::call_method(sibling, KORVANE_NAME("y"));
    }
    void lower(py::handle sibling) override { fast::call_method(sibling, KORVANE_NAME("lower")); }
    void put_below_window(py::handle sibling) override {
        fast::call_method(sibling, KORVANE_NAME("stackUnder"), widget_);
    }

  private:
    py::object widget_, parent_;
};

}  // namespace

std::unique_ptr<Siblings> tk_siblings(py::handle window) {
    return std::make_unique<TkSiblings>(window);
}

std::unique_ptr<Siblings> qt_siblings(py::handle widget) {
    return std::make_unique<QtSiblings>(widget);
}

// Returns indices into keys, smallest key first: 30, 10, 20 gives 1, 2, 0. Python's sorted does
// the comparing, so equal keys keep their order and a failing comparison raises.
std::vector<std::size_t> sorted_order(const std::vector<py::object>& keys) {
    py::list key_list;
    for (const py::object& key : keys) key_list.append(key);
    static const py::handle builtins = py::module_::import("builtins").release();
    py::object order = builtins.attr("sorted")(builtins.attr("range")(keys.size()),
                                               "key"_a = key_list.attr("__getitem__"));
    std::vector<std::size_t> indices;
    for (py::handle index : order) indices.push_back(index.cast<std::size_t>());
    return indices;
}

void restack(Siblings& siblings, py::handle rank_holder) {
    std::vector<py::object> listed = siblings.all();
    std::vector<py::object> ys;
    // Every y is read and sorted before the first lower, so an error up to there leaves the
    // stacking untouched.
    for (const py::object& sibling : listed) ys.push_back(siblings.y(sibling));
    std::vector<py::object> by_y;
    for (std::size_t index : sorted_order(ys)) by_y.push_back(listed[index]);

    // Each call sends its sibling to the very bottom, so the first one lowered ends up highest: of
    // y 10, 20 and 30, 10 is on top.
    for (const py::object& sibling : by_y) siblings.lower(sibling);

    const py::str zindex("zIndex");
    // Goes from the largest y down, because each sibling placed directly below the window pushes
    // the earlier ones further down: 30, then 10, leaves 10 nearest the window.
    for (auto it = by_y.rbegin(); it != by_y.rend(); ++it) {
        std::optional<py::object> rank = lookup_attr(*it, zindex);
        // The comparison is strict, so a sibling of equal rank is not moved, nor is the window
        // itself when it is the rank holder.
        if (rank && *rank > rank_holder.attr(zindex)) siblings.put_below_window(*it);
    }
}

}  // namespace korvane
