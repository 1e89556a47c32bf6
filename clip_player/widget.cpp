/*
 * Defines the Python class for a video surface with two buttons, out of free functions that take
 * `self` as a handle. The functions keep their state in attributes of the Python object, and reach
 * Tk and the video class through the module kept in `bound`, which is set before the class is
 * built. Construction makes the frame and the buttons but no player; load makes the player, and
 * pack then shows player and buttons together. Until load has run, `player` is None, and the
 * methods that use it test for that first.
 */
#include "widget.hpp"

#include "korvane/class_builder.hpp"
#include "korvane/placement.hpp"
#include "korvane/python.hpp"
#include "korvane/stacking.hpp"

namespace clip_player {

using namespace pybind11::literals;

namespace {

// What the methods use, set once at load. Never freed: the class refers to it for the life of
// the process.
struct Bound {
    // Its `tk` and `TkinterVideo` are looked up at each use, as a Python module's globals would be.
    py::module_ module;
};
// Null until define_class runs. The methods dereference it without a check, which holds because
// the class that exposes them is built after the assignment.
Bound* bound = nullptr;

// The arguments are stored before the first Tk call, so if Tk raises, the half-built object still
// has its `id` for `__repr__`. The values handed to Tk below are read back from `self`.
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
    // pack, play, pause and destroy read this attribute, so it must exist from the start; without
    // it they would raise AttributeError before load instead of skipping the player.
    self.attr("player") = py::none();
    self.attr("rowCol") = row_col;

    py::object tk = bound->module.attr("tk");
    py::object video_frame = tk.attr("Frame")(self.attr("frame"), "width"_a = self.attr("width"),
                                              "height"_a = self.attr("height"));
    self.attr("video_frame") = video_frame;
    // The frame is the player's window among its siblings: it carries the rank for their walks.
    video_frame.attr("zIndex") = self.attr("zIndex");

    // With `rowCol` None the frame goes to `pos_x`, `pos_y`; a pair such as (2, 0) means column 2,
    // row 0. The frame already exists here, so an error raised by a bad `rowCol` leaves it behind
    // without buttons.
    korvane::place_by_rule(video_frame, self.attr("rowCol"), self.attr("pos_x"), self.attr("pos_y"),
                           self.attr("width"), self.attr("height"));

    // The command is looked up on `self` now, so a subclass's `play` is the one used, while
    // assigning a new `play` to the instance later does not change the button. The bound method
    // also keeps the player object alive as long as the button holds its command.
    self.attr("play_button") =
        tk.attr("Button")(video_frame, "text"_a = "Play", "command"_a = self.attr("play"));
    self.attr("pause_button") =
        tk.attr("Button")(video_frame, "text"_a = "Pause", "command"_a = self.attr("pause"));

    // Bound last because destroy reads `play_button` and `pause_button`, which must be set by the
    // time the event can arrive.
    video_frame.attr("bind")("<Destroy>", self.attr("destroy"));
}

void load(py::handle self) {
    py::object player = bound->module.attr("TkinterVideo")("master"_a = self.attr("video_frame"),
                                                           "scaled"_a = true);
    // Stored before the video is loaded: if the player's load raises, the new surface is still
    // reachable through `self.player`, and destroy can remove it. Loading does not lay the surface
    // out; that is left to pack.
    self.attr("player") = player;
    player.attr("load")(self.attr("video_link"));
}

void pack(py::handle self) {
    py::object player = self.attr("player");
    if (!korvane::truth(player)) return;
    // The packing order makes the layout. The player comes first and takes the top of the frame
    // with the spare space, so the buttons share the strip that remains below it. Packed after the
    // buttons, it would get only the area to their right.
    player.attr("pack")("expand"_a = true, "fill"_a = "both");
    py::object left = bound->module.attr("tk").attr("LEFT");
    self.attr("play_button").attr("pack")("side"_a = left);
    self.attr("pause_button").attr("pack")("side"_a = left);
}

void play(py::handle self) {
    // Read at each press rather than captured by the button, so after a second load the button
    // drives the newest player.
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("play")();
}

void pause(py::handle self) {
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("pause")();
}

// Tk may have removed these windows with the frame already; destroying them again is no error.
void destroy(py::handle self, py::handle /*event*/) {
    // Each button is destroyed without a test, since construction has set both before this can run
    // as the event's handler; only the player may be None.
    py::object player = self.attr("player");
    if (korvane::truth(player)) player.attr("destroy")();
    self.attr("play_button").attr("destroy")();
    self.attr("pause_button").attr("destroy")();
}

// The common walk on the player's window, ranked by the player's zIndex.
void set_zindex(py::handle self) {
    py::object video_frame = self.attr("video_frame");
    // Assigning `zIndex` on the player changes nothing on screen by itself. The frame holds its
    // own copy, which siblings compare when they restack, so it is refreshed before the walk:
    // going from 1 to 5, the frame still says 1 until this line.
    video_frame.attr("zIndex") = self.attr("zIndex");
    korvane::restack(*korvane::tk_siblings(video_frame), self);
}

// Starts without a signature because ClassBuilder::build() writes the call line above it, drawn
// from the parameters of `__init__`.
const char* const kClassDoc =
    "A video player: a Tk frame (self.video_frame) placed in the host's container, "
    "holding\n"
    "a TkinterVideo surface and two buttons, \"Play\" and \"Pause\". It is a plain "
    "object,\n"
    "not a Tk widget, and has no property store. The host calls load (create the player\n"
    "and load the video), then pack (lay out the player above the buttons); the buttons\n"
    "call play and pause.\n"
    "\n"
    "Arguments (all required but rowCol; every one is stored as given):\n"
    "  frame       the host's Tk container, the parent of video_frame\n"
    "  id          the host's identifier, kept in self.id\n"
    "  width       width in pixels of video_frame\n"
    "  height      height in pixels of video_frame\n"
    "  type        the host's widget kind, kept in self.type\n"
    "  pos_x       x of video_frame in frame when rowCol is None\n"
    "  pos_y       y of video_frame in frame when rowCol is None\n"
    "  video_link  the video source, handed unchanged to the player's load\n"
    "  zIndex      stacking rank among frame's windows, read by set_zindex\n"
    "  rowCol      None to place video_frame at pos_x, pos_y with width, height;\n"
    "              otherwise (column, row) to grid it\n"
    "\n"
    "Bindings: video_frame's <Destroy> calls destroy; the buttons' commands are play and\n"
    "pause.";

}  // namespace

void define_class(py::module_ module) {
    // Must precede the builder, so that no method can be called while `bound` is null. The copy of
    // `module` holds a reference to it.
    bound = new Bound{module};
    // The empty tuple of bases makes a plain class. Each name list must match its C++ function in
    // count and order, since arguments are passed by position: `init` takes 11 handles and lists
    // 11 names. A wrong count throws while the module loads, but two swapped names would go
    // unnoticed and exchange their values.
    korvane::ClassBuilder(module, "ClipPlayer", py::tuple())
        .doc(kClassDoc)
        .def<&init>("__init__",
                    {"self", "frame", "id", "width", "height", "type", "pos_x", "pos_y",
                     "video_link", "zIndex", korvane::none_default("rowCol")},
                    "Builds the player's frame in frame (arguments: see the class docstring).\n"
                    "\n"
                    "Stores the arguments (player = None), creates video_frame with width and\n"
                    "height, places or grids it, creates the two buttons without laying them out\n"
                    "and binds <Destroy>. A rowCol that cannot be indexed by 0 and 1 raises\n"
                    "TypeError or IndexError after video_frame exists, unplaced and empty.")
        .def<&load>("load", {"self"},
                    "Creates the video player in video_frame and loads video_link into it.\n"
                    "\n"
                    "The new TkinterVideo(master=video_frame, scaled=True) goes to self.player\n"
                    "first, then its load(video_link) runs; the player's errors reach the caller.\n"
                    "A second call adds a second player and leaves the first one in the frame.")
        .def<&pack>("pack", {"self"},
                    "Lays out the player and the buttons in video_frame.\n"
                    "\n"
                    "The player fills the frame's free space, above \"Play\" and then \"Pause\"\n"
                    "from the left. Without a player (before load) it lays out nothing, not even\n"
                    "the buttons.")
        .def<&play>("play", {"self"},
                    "Starts or resumes playback.\n"
                    "\n"
                    "Calls the player's play; does nothing before load. The \"Play\" button's\n"
                    "command.")
        .def<&pause>("pause", {"self"},
                     "Pauses playback.\n"
                     "\n"
                     "Calls the player's pause; does nothing before load. The \"Pause\" button's\n"
                     "command.")
        .def<&destroy>("destroy", {"self", korvane::none_default("event")},
                       "Destroys the player and the two buttons.\n"
                       "\n"
                       "The <Destroy> handler of video_frame; the host may call it without an\n"
                       "event (which is not read). Without a player only the buttons go. It\n"
                       "leaves video_frame in place and self.player set; windows Tk has already\n"
                       "removed are no error.")
        .def<&set_zindex>(
            "set_zindex", {"self"},
            "Restacks video_frame among the windows of frame: by y, then by zIndex.\n"
            "\n"
            "Copies self.zIndex to video_frame.zIndex, lowers every child window of frame in\n"
            "order of increasing y (stable), leaving the smallest y on top; then every\n"
            "sibling whose zIndex is greater than self.zIndex goes directly below\n"
            "video_frame, the smallest y nearest.")
        .def<&korvane::id_repr>("__repr__", {"self"}, korvane::kIdReprDoc)
        .build();
}

}  // namespace clip_player
