// Module RailSlider: binds utils, tk and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(RailSlider, m) {
    korvane::describe_module(
        m,
        "The track bar plug-in: a horizontal slider on a Tk canvas, with a thumb that a click\n"
        "or a drag with button 1 moves and that the host sets from a value or a progress\n"
        "source. At load it binds utils (korvane.shared.utils), tk (tkinter) and the widget\n"
        "class, in that order.\n"
        "\n"
        "Class: RailSlider, a tk.Canvas subclass; see help(RailSlider.RailSlider).");
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    // Has to come last: define_class takes the Canvas base class from the tk attribute bound
    // above. The utils attribute is needed later, each time a slider is constructed and converts
    // its colours.
    rail_slider::define_class(m);
}
