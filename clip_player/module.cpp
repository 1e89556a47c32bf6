// Module ClipPlayer: binds utils, tk, TkinterVideo and the widget class, in that order.
#include <pybind11/pybind11.h>

#include "korvane/class_builder.hpp"
#include "widget.hpp"

PYBIND11_MODULE(ClipPlayer, m) {
    m.attr("utils") = korvane::import_host_utils();
    m.attr("tk") = pybind11::module_::import("tkinter");
    m.attr("TkinterVideo") = pybind11::module_::import("tkVideoPlayer").attr("TkinterVideo");
    clip_player::define_class(m);
}
