// Module ImageTile: binds utils, os, the Qt names the tile uses and the widget class, in order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(ImageTile, m) {
    namespace py = pybind11;
    korvane::describe_module(
        m,
        "The picture tile for Qt hosts.\n"
        "\n"
        "ImageTile is a QLabel that shows one picture from the host's resources directory\n"
        "(utils.RESOURCES_DIR), stretched over the tile, on a background colour, and reports\n"
        "clicks through its Qt signal clicked. Create a QApplication first.");
    // Tiles look up utils and os on the module at each use, so rebinding either name there affects
    // later calls.
    m.attr("utils") = korvane::import_host_utils();
    m.attr("os") = py::module_::import("os");
    py::module_ widgets = py::module_::import("PyQt5.QtWidgets");
    py::module_ gui = py::module_::import("PyQt5.QtGui");
    py::module_ core = py::module_::import("PyQt5.QtCore");
    m.attr("QLabel") = widgets.attr("QLabel");
    m.attr("QPixmap") = gui.attr("QPixmap");
    m.attr("Qt") = core.attr("Qt");
    m.attr("pyqtSignal") = core.attr("pyqtSignal");
    // Has to come last: define_class reads QLabel, QPixmap, Qt and pyqtSignal back from m. It
    // keeps what it finds, so rebinding those names later does not change the class.
    image_tile::define_class(m);
}
