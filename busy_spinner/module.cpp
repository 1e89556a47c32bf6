// Module BusySpinner: binds utils, tk, the loader classes, the factory and the widget class, in
// that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "loader.hpp"
#include "widget.hpp"

PYBIND11_MODULE(BusySpinner, m) {
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    busy_spinner::define_loaders(m);
    busy_spinner::define_widget(m);
}
