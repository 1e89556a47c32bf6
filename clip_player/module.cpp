// Module ClipPlayer: binds utils, tk, TkinterVideo and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(ClipPlayer, m) {
    korvane::describe_module(
        m,
        "The video player plug-in: a Tk frame holding a video surface with \"Play\" and\n"
        "\"Pause\" buttons, which loads a video the host names and plays it. At load it binds\n"
        "utils (korvane.shared.utils), tk (tkinter), TkinterVideo (the video surface, from\n"
        "tkVideoPlayer) and the widget class, in that order.\n"
        "\n"
        "Class: ClipPlayer, a plain class that owns its Tk frame; see\n"
        "help(ClipPlayer.ClipPlayer).");
    // An exception from any of these imports leaves the initializer, so importing ClipPlayer fails
    // before its class is made.
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    // The widget's methods read `tk` and `TkinterVideo` back from this module by these names, so
    // renaming either binding breaks construction or load.
    m.attr("TkinterVideo") = pybind11::module_::import("tkVideoPlayer").attr("TkinterVideo");
    clip_player::define_class(m);
}
