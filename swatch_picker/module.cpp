// Module SwatchPicker: binds utils, tk, colorchooser and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(SwatchPicker, m) {
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    m.attr("colorchooser") = pybind11::module_::import("tkinter.colorchooser");
    swatch_picker::define_class(m);
}
