// Module ImageTile: binds utils, os, the Qt names the tile uses and the widget class, in order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(ImageTile, m) {
    namespace py = pybind11;
    m.attr("utils") = korvane::import_host_utils();
    m.attr("os") = py::module_::import("os");
    py::module_ widgets = py::module_::import("PyQt5.QtWidgets");
    py::module_ gui = py::module_::import("PyQt5.QtGui");
    py::module_ core = py::module_::import("PyQt5.QtCore");
    m.attr("QLabel") = widgets.attr("QLabel");
    m.attr("QPixmap") = gui.attr("QPixmap");
    m.attr("Qt") = core.attr("Qt");
    m.attr("pyqtSignal") = core.attr("pyqtSignal");
    image_tile::define_class(m);
}
