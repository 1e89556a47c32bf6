// Module BusySpinner: binds utils, tk, the loader classes, the factory and the widget class, in
// that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "loader.hpp"
#include "widget.hpp"

PYBIND11_MODULE(BusySpinner, m) {
    korvane::describe_module(
        m,
        "Busy indicators drawn on a Tk canvas and animated by its timer.\n"
        "\n"
        "BusySpinner is the widget the host builds. Its canvas is one of the styles\n"
        "RingLoader, DualRingLoader, FacebookLoader and CircleLoader, all derived from\n"
        "BaseLoader (a tkinter Canvas that redraws itself every delay ms), made by\n"
        "create_loader from the style names \"Ring\", \"DualRing\", \"Facebook\" and \"Circle\".\n"
        "The module also binds utils (korvane.shared.utils) and tk (tkinter).");
    m.attr("utils") = korvane::import_host_utils();
    // Must be bound before define_loaders runs, which reads tk.Canvas from the module as the
    // loaders' base class.
    m.attr("tk") = pybind11::module_::import("tkinter");
    // Sets `bound` and adds create_loader to the module. The widget's constructor looks the
    // factory up there each time it runs, so a spinner can be built only after this call.
    busy_spinner::define_loaders(m);
    busy_spinner::define_widget(m);
}
