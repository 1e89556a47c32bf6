#include "widget.hpp"

#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/placement.hpp"
#include "korvane/stacking.hpp"

namespace clip_player {

using korvane::call_method;
using korvane::call_method_kw;
using korvane::get;
using korvane::set;

#define NAME KORVANE_NAME

namespace {

// The module, alive as long as the process: its `tk` and `TkinterVideo` are looked up at each
// use, as a Python module's globals would be.
PyObject* g_module = nullptr;

py::object module_name(py::handle name) {
    return get(g_module, name);
}

bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

void init(py::handle self, py::handle frame, py::handle id, py::handle width, py::handle height,
          py::handle type, py::handle pos_x, py::handle pos_y, py::handle video_link,
          py::handle z_index, py::handle row_col) {
    set(self, NAME("id"), id);
    set(self, NAME("frame"), frame);
    set(self, NAME("width"), width);
    set(self, NAME("height"), height);
    set(self, NAME("type"), type);
    set(self, NAME("pos_x"), pos_x);
    set(self, NAME("pos_y"), pos_y);
    set(self, NAME("video_link"), video_link);
    set(self, NAME("zIndex"), z_index);
    set(self, NAME("player"), py::none());
    set(self, NAME("rowCol"), row_col);

    py::object tk = module_name(NAME("tk"));
    PyObject* frame_args[] = {get(self, NAME("frame")).ptr(), get(self, NAME("width")).ptr(),
                              get(self, NAME("height")).ptr()};
    py::object video_frame = korvane::checked(PyObject_Vectorcall(
        get(tk, NAME("Frame")).ptr(), frame_args, 1, KORVANE_KEYWORDS("width", "height").ptr()));
    set(self, NAME("video_frame"), video_frame);
    // The frame is the player's window among its siblings: it carries the rank for their walks.
    set(video_frame, NAME("zIndex"), get(self, NAME("zIndex")));

    korvane::place_by_rule(video_frame, get(self, NAME("rowCol")), get(self, NAME("pos_x")),
                           get(self, NAME("pos_y")), get(self, NAME("width")),
                           get(self, NAME("height")));

    py::object button = get(tk, NAME("Button"));
    py::object play = get(self, NAME("play"));
    PyObject* play_args[] = {video_frame.ptr(), NAME("Play").ptr(), play.ptr()};
    set(self, NAME("play_button"),
        korvane::checked(PyObject_Vectorcall(button.ptr(), play_args, 1,
                                             KORVANE_KEYWORDS("text", "command").ptr())));
    py::object pause = get(self, NAME("pause"));
    PyObject* pause_args[] = {video_frame.ptr(), NAME("Pause").ptr(), pause.ptr()};
    set(self, NAME("pause_button"),
        korvane::checked(PyObject_Vectorcall(button.ptr(), pause_args, 1,
                                             KORVANE_KEYWORDS("text", "command").ptr())));

    call_method(video_frame, NAME("bind"), NAME("<Destroy>"), get(self, NAME("destroy")));
}

void load(py::handle self) {
    py::object video_frame = get(self, NAME("video_frame"));
    PyObject* args[] = {video_frame.ptr(), Py_True};
    py::object player =
        korvane::checked(PyObject_Vectorcall(module_name(NAME("TkinterVideo")).ptr(), args, 0,
                                             KORVANE_KEYWORDS("master", "scaled").ptr()));
    set(self, NAME("player"), player);
    call_method(player, NAME("load"), get(self, NAME("video_link")));
}

void pack(py::handle self) {
    py::object player = get(self, NAME("player"));
    if (!truth(player)) return;
    call_method_kw(player, NAME("pack"), KORVANE_KEYWORDS("expand", "fill"),
                   {py::handle(Py_True), NAME("both")});
    py::object left = get(module_name(NAME("tk")), NAME("LEFT"));
    call_method_kw(get(self, NAME("play_button")), NAME("pack"), KORVANE_KEYWORDS("side"), {left});
    call_method_kw(get(self, NAME("pause_button")), NAME("pack"), KORVANE_KEYWORDS("side"), {left});
}

void play(py::handle self) {
    py::object player = get(self, NAME("player"));
    if (truth(player)) call_method(player, NAME("play"));
}

void pause(py::handle self) {
    py::object player = get(self, NAME("player"));
    if (truth(player)) call_method(player, NAME("pause"));
}

// Tk may have removed these windows with the frame already; destroying them again is no error.
void destroy(py::handle self, py::handle /*event*/) {
    py::object player = get(self, NAME("player"));
    if (truth(player)) call_method(player, NAME("destroy"));
    call_method(get(self, NAME("play_button")), NAME("destroy"));
    call_method(get(self, NAME("pause_button")), NAME("destroy"));
}

// The common walk on the player's window, ranked by the player's zIndex.
void set_zindex(py::handle self) {
    py::object video_frame = get(self, NAME("video_frame"));
    set(video_frame, NAME("zIndex"), get(self, NAME("zIndex")));
    korvane::restack(*korvane::tk_siblings(video_frame), self);
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module.ptr();
    korvane::ClassBuilder(module, "ClipPlayer", py::tuple())
        .def<&init>("__init__", {"self",
                                 "frame",
                                 "id",
                                 "width",
                                 "height",
                                 "type",
                                 "pos_x",
                                 "pos_y",
                                 "video_link",
                                 "zIndex",
                                 {"rowCol", py::none()}})
        .def<&load>("load", {"self"})
        .def<&pack>("pack", {"self"})
        .def<&play>("play", {"self"})
        .def<&pause>("pause", {"self"})
        .def<&destroy>("destroy", {"self", {"event", py::none()}})
        .def<&set_zindex>("set_zindex", {"self"})
        .build();
}

}  // namespace clip_player
