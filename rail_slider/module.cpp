// Module RailSlider: binds utils, tk and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(RailSlider, m) {
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    rail_slider::define_class(m);
}
