#include "widget.hpp"

#include "korvane/class_builder.hpp"
#include "korvane/placement.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"

namespace clip_player {

using namespace pybind11::literals;

namespace {

// The module, alive as long as the process: its `tk` and `TkinterVideo` are looked up at each
// use, as a Python module's globals would be.
py::handle g_module;

void init(py::handle self, py::handle frame, py::handle id, py::handle width, py::handle height,
          py::handle type, py::handle pos_x, py::handle pos_y, py::handle video_link,
          py::handle z_index, py::handle row_col) {
    self.attr("id") = id;
    self.attr("frame") = frame;
    self.attr("width") = width;
    self.attr("height") = height;
    self.attr("type") = type;
    self.attr("pos_x") = pos_x;
    self.attr("pos_y") = pos_y;
    self.attr("video_link") = video_link;
    self.attr("zIndex") = z_index;
    self.attr("player") = py::none();
    self.attr("rowCol") = row_col;

    py::object tk = g_module.attr("tk");
    py::object video_frame = tk.attr("Frame")(self.attr("frame"), "width"_a = self.attr("width"),
                                              "height"_a = self.attr("height"));
    self.attr("video_frame") = video_frame;
    // The frame is the player's window among its siblings: it carries the rank for their walks.
    video_frame.attr("zIndex") = self.attr("zIndex");

    korvane::place_by_rule(video_frame, self.attr("rowCol"), self.attr("pos_x"), self.attr("pos_y"),
                           self.attr("width"), self.attr("height"));

    self.attr("play_button") =
        tk.attr("Button")(video_frame, "text"_a = "Play", "command"_a = self.attr("play"));
    self.attr("pause_button") =
        tk.attr("Button")(video_frame, "text"_a = "Pause", "command"_a = self.attr("pause"));

    video_frame.attr("bind")("<Destroy>", self.attr("destroy"));
}

void load(py::handle self) {
    py::object player =
        g_module.attr("TkinterVideo")("master"_a = self.attr("video_frame"), "scaled"_a = true);
    self.attr("player") = player;
    player.attr("load")(self.attr("video_link"));
}

void pack(py::handle self) {
    py::object player = self.attr("player");
    if (!korvane::truth(player)) return;
    player.attr("pack")("expand"_a = true, "fill"_a = "both");
    py::object left = g_module.attr("tk").attr("LEFT");
    self.attr("play_button").attr("pack")("side"_a = left);
    self.attr("pause_button").attr("pack")("side"_a = left);
}

void play(py::handle self) {
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("play")();
}

void pause(py::handle self) {
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("pause")();
}

// Tk may have removed these windows with the frame already; destroying them again is no error.
void destroy(py::handle self, py::handle /*event*/) {
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("destroy")();
    self.attr("play_button").attr("destroy")();
    self.attr("pause_button").attr("destroy")();
}

// The common walk on the player's window, ranked by the player's zIndex.
void set_zindex(py::handle self) {
    py::object video_frame = self.attr("video_frame");
    video_frame.attr("zIndex") = self.attr("zIndex");
    korvane::restack(*korvane::tk_siblings(video_frame), self);
}

}  // namespace

void define_class(py::module_ module) {
    g_module = module;
    korvane::ClassBuilder(module, "ClipPlayer", py::tuple())
        .def<&init>("__init__", {"self", "frame", "id", "width", "height", "type", "pos_x", "pos_y",
                                 "video_link", "zIndex", korvane::none_default("rowCol")})
        .def<&load>("load", {"self"})
        .def<&pack>("pack", {"self"})
        .def<&play>("play", {"self"})
        .def<&pause>("pause", {"self"})
        .def<&destroy>("destroy", {"self", korvane::none_default("event")})
        .def<&set_zindex>("set_zindex", {"self"})
        .build();
}

}  // namespace clip_player
