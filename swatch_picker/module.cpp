// Module SwatchPicker: binds utils, tk, colorchooser and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

// The widget code reaches tkinter through attributes of this module object, so the assignments
// below are its wiring. An import that fails raises out of the initialiser, and the class is then
// not defined.
PYBIND11_MODULE(SwatchPicker, m) {
    korvane::describe_module(
        m,
        "The colour picker plug-in: a colour swatch on a Tk frame that opens Tk's colour\n"
        "dialog when the host asks, and applies or reports the colour chosen. At load it binds\n"
        "utils (korvane.shared.utils), tk (tkinter), colorchooser (tkinter.colorchooser, the\n"
        "dialog the widget calls) and the widget class, in that order.\n"
        "\n"
        "Class: SwatchPicker, a tk.Frame subclass; see help(SwatchPicker.SwatchPicker).");
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    m.attr("colorchooser") = pybind11::module_::import("tkinter.colorchooser");
    // define_class reads tk.Frame from the module at once, so tk must be bound by now.
    swatch_picker::define_class(m);
}
