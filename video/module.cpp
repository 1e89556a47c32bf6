// Module tkVideoPlayer: the Tk video label TkinterVideo, a tk.Label subclass whose picture is an
// image of our own type ("videoframe") that the player engine fills.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

#include "engine.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/python.hpp"
#include "korvane/tk.hpp"

namespace {

namespace py = pybind11;
using korvane::truth;
using video::Engine;
using namespace pybind11::literals;

// What the methods use, looked up once at load. Never freed: the class refers to it for the life
// of the process.
struct Bound {
    py::module_ tk;      // tkinter
    py::object label;    // tkinter.Label, the base
    py::object nothing;  // a callable that does nothing
};
// Set once when the module loads, before the class is built, so the functions below use it without
// a null check. A raw pointer runs no destructor at exit, when the interpreter these objects
// belong to may already be gone.
Bound* bound = nullptr;

// Python keeps a capsule's name as a pointer, not as a copy, so the text must outlive the capsules
// that carry it; a literal does. init sets it and holder_in compares it.
const char* const kCapsule = "tkVideoPlayer.engine";

// The defaults named in this text are set in the class builder at the end, and the order of the
// checks in init, so a change there needs a change here.
const char* const kDoc =
    "A Tk label that plays a video and its sound. load() opens a file or URL and shows its\n"
    "first frame; play(), pause(), stop() and seek() drive playback; position(), duration(),\n"
    "info(), snapshot(), current_img() and stats() tell about it.\n"
    "\n"
    "Arguments:\n"
    "  master       the parent widget (None: tkinter's default root)\n"
    "  scaled       true: the picture fills the label's inner area (see keep_aspect); false:\n"
    "               it is shown at the clip's display size (see set_size)\n"
    "  consistant_frame_rate\n"
    "               true: playback keeps real speed, late frames are dropped\n"
    "  keep_aspect  true: a scaled picture is the largest of the clip's display aspect that\n"
    "               fits, centred; false: it is stretched to the whole area\n"
    "  args         further positional arguments, for tk.Label after master\n"
    "  volume       the starting volume, 0.0 to 1.0 (see the volume attribute)\n"
    "  muted        true: exact silence from the start (see muted)\n"
    "  loop         true: the clip starts over at its end (see loop)\n"
    "  kwargs       further options, for the label itself (bg, borderwidth, ...); pre_load is\n"
    "               accepted and has no effect\n"
    "volume, muted and loop are keyword-only and checked, in that order, before anything is\n"
    "made (ValueError or TypeError for a volume that is no number from 0.0 to 1.0).\n"
    "\n"
    "From a load on, the label asks for a size that shows the picture: scaled, the clip's\n"
    "display size made to fit three quarters of the screen (its aspect kept); not scaled, the\n"
    "picture's size. The width and height options, when set, override that request.\n"
    "set_scaled(), keep_aspect() and set_size() change the picture's size at any time; the\n"
    "scaled attribute tells whether it is scaled.\n"
    "\n"
    "Attributes volume, muted and loop (below) change the sound and the looping at any time,\n"
    "also while playing. The label's image (its \"image\" option) is of the type\n"
    "\"videoframe\", as large as the picture on screen.\n"
    "\n"
    "Frame rate: with consistant_frame_rate true (the default) the clip plays at its real\n"
    "speed and a frame that comes too late is dropped; false shows every frame, the clock\n"
    "waiting for a late one, so that a busy machine plays slower instead of skipping. While\n"
    "sound plays it leads: frames are then dropped as with true.\n"
    "\n"
    "Events:\n"
    "  <<Duration>>       after each load, just before <<Loaded>>, when the clip's length\n"
    "                     is known\n"
    "  <<Loaded>>         after each load, its first frame shown\n"
    "  <<Ended>>          when playback reaches the end (not while loop is true), and when\n"
    "                     stop() stops a clip that had not ended: an application that\n"
    "                     loops by calling play() from it restarts on stop(); the loop\n"
    "                     attribute is the way to loop\n"
    "  <<Position>>       at most four times a second while playing, and when the frame of\n"
    "                     a seek or a stop is shown\n"
    "  <<SecondChanged>>  each time the whole second of position() changes: playing, or by\n"
    "                     a seek or a stop\n"
    "  <<FrameGenerated>> each time a new frame is put on screen (not when the same frame is\n"
    "                     shown again at a new size)\n"
    "\n"
    "Threads: the label is made and used on the Tk thread; elsewhere every call raises\n"
    "RuntimeError(\"TkinterVideo.<name> must be called from the Tk thread\"), except stats()\n"
    "and reading volume, muted and loop, which work from any thread. Decoding and sound run\n"
    "on threads of their own while playing. Once the label is destroyed, play() and pause()\n"
    "do nothing and the other transport calls raise TclError.";

// That a failed load keeps the old clip rests on load_video opening the new source completely
// before it calls the engine.
const char* const kLoadDoc =
    "Opens a video file or URL and shows its first frame.\n"
    "\n"
    "source is a path, a path-like object or a URL; bytes go to the decoder unchanged. What\n"
    "was loaded before is replaced; the player is ready, paused at the first frame, stats()\n"
    "start over and <<Loaded>> follows. The call waits while the source opens (a FIFO for its\n"
    "writer, a server for its answer); Ctrl-C ends the wait. FileNotFoundError (or another\n"
    "OSError for the system's reason) for a file that cannot be opened, OSError for a source\n"
    "that cannot be played, ValueError for an embedded null byte: what was loaded stays.\n"
    "TclError after the label is destroyed.";

const char* const kPlayDoc =
    "Starts or resumes playback.\n"
    "\n"
    "After stop() and after the end it starts from the beginning (after the end, a source\n"
    "that cannot seek, a FIFO or a stream, is opened again in the background; when that\n"
    "fails, playback ends at once). Does nothing while playing, before a load and after the\n"
    "label is destroyed.";

const char* const kPauseDoc =
    "Pauses playback: the picture and the sound hold.\n"
    "\n"
    "play() resumes from there. Does nothing unless playing.";

const char* const kStopDoc =
    "Pauses and goes back to the first frame.\n"
    "\n"
    "The first frame is shown, with <<Position>>, once it is decoded; play() then starts from\n"
    "the beginning. <<Ended>> follows unless the clip had ended already, so that what an\n"
    "application does at the end (reset its controls) runs; one that loops by calling play()\n"
    "from <<Ended>> starts again (the loop attribute loops without that). RuntimeError before\n"
    "a load, TclError after the label is destroyed.";

const char* const kSeekDoc =
    "Goes to the last frame at or before seconds, clamped to the clip.\n"
    "\n"
    "seconds is a real number: TypeError for text or None, ValueError for NaN. Playback goes\n"
    "on if it was playing; otherwise the player stays paused (also after the end). The call\n"
    "returns at once: position() answers the target until its frame is shown, then that\n"
    "frame's time, and <<Position>> is sent. OSError for a source that cannot seek (a pipe or\n"
    "a stream), RuntimeError before a load, TclError after the label is destroyed.";

const char* const kPositionDoc =
    "The time in seconds (a float) of the frame on screen.\n"
    "\n"
    "During a seek, its target until its frame is shown. RuntimeError before a load, TclError\n"
    "after the label is destroyed.";

const char* const kDurationDoc =
    "The clip's length in seconds (a float), or None where the container does not tell it.\n"
    "\n"
    "RuntimeError before a load, TclError after the label is destroyed.";

// Callers unpack the tuples by position, so the order given here and the one timings_of builds
// must stay the same.
const char* const kTimingsDoc =
    "Where the latest pictures' time went, and how the sound clock places what is heard: for\n"
    "measuring. A dictionary:\n"
    "\n"
    "  frames   the latest pictures shown since the load (up to 4096), oldest first, as tuples\n"
    "           (position, due, asked, shown, put, done): the picture's position in seconds,\n"
    "           then time.monotonic() times: when the clock had it due, when the timer that\n"
    "           showed it was asked to fire (None when the decoding side's wake showed it),\n"
    "           when the Tk thread showed it, when its put to the X server was sent and when\n"
    "           the server had read its shared memory (None until then, and for other puts)\n"
    "  sound    None without a sound device, else a dictionary: driver (SDL's audio driver),\n"
    "           callback (the seconds of sound one device callback hands over), latency (the\n"
    "           seconds from a callback's hand-over to its first sample heard) and reported\n"
    "           (True when the sound server reported that latency, False when it is the\n"
    "           driver's buffering as modelled)";

const char* const kInfoDoc =
    "A dictionary describing the loaded clip.\n"
    "\n"
    "  duration      as duration()\n"
    "  frame_rate    frames per second (0.0 when unknown)\n"
    "  size          the coded (width, height)\n"
    "  display_size  (width, height) after the pixel aspect and the rotation\n"
    "  rotation      the clockwise turn, in degrees, applied to show it upright\n"
    "  video_codec   the codec's name\n"
    "  presentation  \"shared memory\" while the X server reads the pictures from memory\n"
    "                shared with it, \"plain\" when they are sent through its socket,\n"
    "                \"photo\" on a visual other than 16-, 24- or 32-bit TrueColor, where\n"
    "                Tk's photo image converts them for the screen\n"
    "  audio         None without a sound stream, else a dictionary: rate and channels of\n"
    "                what the device plays (signed 16-bit native-endian interleaved\n"
    "                samples), codec, device (None when none could be opened) and error (why\n"
    "                not, or None); without a device the video plays on its own clock\n"
    "RuntimeError before a load, TclError after the label is destroyed.";

const char* const kSnapshotDoc =
    "A new PhotoImage of the picture on screen, at its size on screen.\n"
    "\n"
    "A copy: what the label shows later does not change it. RuntimeError before a load, when\n"
    "no picture is shown (sound alone) or when Tk refuses the photo; TclError after the label\n"
    "is destroyed.";

const char* const kStatsDoc =
    "Frames since the last load: a dictionary of decoded, presented and dropped counts.\n"
    "\n"
    "Works from any thread, also after the label is destroyed.";

const char* const kVolumeDoc =
    "The sound's volume, a float from 0.0 to 1.0 (1.0 unless given).\n"
    "\n"
    "Set it to a real number in that range: ValueError outside it or for NaN, TypeError for\n"
    "text and other values. It takes effect at once, also while playing. Set on the Tk thread\n"
    "only; read anywhere.";

const char* const kMutedDoc =
    "Whether the sound is silenced, a bool (False unless given).\n"
    "\n"
    "True gives exact silence whatever the volume. Any value is taken by its truth. Set on\n"
    "the Tk thread only; read anywhere.";

const char* const kLoopDoc =
    "Whether the clip starts over at its end, a bool (False unless given).\n"
    "\n"
    "While true the clip starts over without a gap and <<Ended>> is not sent. Any value is\n"
    "taken by its truth. Set on the Tk thread only; read anywhere.";

const char* const kSetScaledDoc =
    "Whether the picture fills the label (scaled) and keeps its aspect ratio while it does.\n"
    "\n"
    "True: it fills the label's inner area, stretched, or with keep_aspect the largest\n"
    "picture of the clip's display aspect that fits, centred. False: it is shown at the\n"
    "clip's display size (a size set_size gave is dropped). The picture on screen is shown\n"
    "again at once; the scaled attribute follows. Any value is taken by its truth.";

const char* const kKeepAspectDoc =
    "Whether a scaled picture (or one of a size set_size gave) keeps the clip's display\n"
    "aspect ratio: true, the largest picture of that aspect that fits, centred; false,\n"
    "stretched to the whole area. Shown again at once. Any value is taken by its truth.";

// The limit of 32768 stands in side_of as 1 << 15, and its error message repeats it.
const char* const kSetSizeDoc =
    "Shows the picture at size, a (width, height) pair of positive whole numbers, from now on.\n"
    "\n"
    "Scaling goes off (scaled becomes False); with keep_aspect the picture is the largest of\n"
    "the clip's display aspect that fits that size. The picture on screen is shown again at\n"
    "once. TypeError for what is no pair of whole numbers, ValueError for a pair of another\n"
    "length or a side that is not from 1 to 32768.";

const char* const kResamplingDoc =
    "The filter the pictures are scaled with from now on, numbered as Pillow numbers them.\n"
    "\n"
    "NEAREST (0) point, LANCZOS (1) lanczos, BILINEAR (2, the default) bilinear, BICUBIC (3)\n"
    "bicubic, BOX (4) area averaging, HAMMING (5) lanczos, the nearest windowed filter.\n"
    "ValueError for another number, TypeError for what is no int.";

const char* const kCurrentImgDoc =
    "A new Pillow Image (mode RGB) of the picture on screen, at its size on screen, or None\n"
    "before the first picture (and for sound alone). Pillow is imported on the first call.";

const char* const kIsPausedDoc =
    "Whether playback is paused: True before the first play(), after pause(), stop() and the\n"
    "end; False while playing. True before a load.";

const char* const kVideoInfoDoc =
    "A dictionary of the clip: duration (seconds, 0.0 where unknown), framerate (the average\n"
    "frame rate, an int when whole, else a float) and framesize (the coded (width, height)).\n"
    "\n"
    "Before a load {\"duration\": 0.0, \"framerate\": 0, \"framesize\": (0, 0)}; TclError after\n"
    "the label is destroyed.";

const char* const kMetadataDoc =
    "A dictionary of the container's tags (title, artist, ...), str to str.\n"
    "\n"
    "Read when the clip is loaded; {} before a load, TclError after the label is destroyed.";

const char* const kCurrentDurationDoc =
    "The time in seconds of the frame on screen, as position(); 0.0 before a load.";

const char* const kCurrentFrameNumberDoc =
    "The index of the frame whose time position() answers, 0 for the first frame.\n"
    "\n"
    "During a seek, the frame at or before its target; 0 before a load.";

const char* const kReprDoc =
    "The class, the source and the state: <tkVideoPlayer.TkinterVideo source='clip.mp4'\n"
    "playing>, the state one of empty (no source then), ready, playing, paused, ended and\n"
    "destroyed.";

using EngineHolder = std::shared_ptr<Engine>;

// The engine a label's `_engine` attribute holds; null for what is no engine's capsule.
EngineHolder* holder_in(py::handle capsule) {
    // Python code can assign anything to _engine, so the type and the name are both checked before
    // the pointer is cast; a capsule made elsewhere would otherwise be read as an EngineHolder. A
    // capsule's name may be null, which a string_view cannot be built from, hence the test for it
    // first.
    if (!py::isinstance<py::capsule>(capsule)) return nullptr;
    const auto named = py::reinterpret_borrow<py::capsule>(capsule);
    const char* name = named.name();
    if (name == nullptr || std::string_view(name) != kCapsule) return nullptr;
    return named.get_pointer<EngineHolder>();
}

// The reference takes no share of the engine: it is good while the label keeps the capsule in
// _engine. Before init has stored that attribute, the lookup raises AttributeError.
Engine& engine_of(py::handle self) {
    EngineHolder* holder = holder_in(self.attr("_engine"));
    if (holder == nullptr) throw py::type_error("TkinterVideo._engine is no player's engine");
    return **holder;
}

using korvane::raise;

// Thrown as std::runtime_error, which reaches Python as RuntimeError with the wording the class
// docstring quotes.
[[noreturn]] void raise_wrong_thread(const char* operation) {
    throw std::runtime_error(std::string("TkinterVideo.") + operation +
                             " must be called from the Tk thread");
}

// The engine for an operation that drives Tk directly: only on Tk's own thread.
Engine& tk_engine_of(py::handle self, const char* operation) {
    // The engine is found first because it is the one that knows its Tk thread. What has to work
    // on other threads (stats and the getters of volume, muted and loop) calls engine_of instead.
    Engine& engine = engine_of(self);
    if (!engine.on_tk_thread()) raise_wrong_thread(operation);
    return engine;
}

// Before anything is made: whether this is the thread of the Tk interpreter that `master`
// belongs to. tkinter refuses its timer calls on any other thread without touching Tcl (its
// other calls are carried over to the Tk thread, where the label would be half made), so a
// timer made and dropped at once tells.
void require_tk_thread(py::handle master) {
    // The root a label without master gets, as tkinter finds (or makes) it.
    py::object widget = master.is_none() ? bound->tk.attr("_get_default_root")()
                                         : py::reinterpret_borrow<py::object>(master);
    py::object timer;
    // The default root is looked up before this try, so tkinter's own RuntimeError, raised when
    // default roots are switched off, is not taken for a wrong thread. Other errors here, such as
    // AttributeError for a master without a tk attribute, pass unchanged.
    try {
        timer = widget.attr("tk").attr("createtimerhandler")(0, bound->nothing);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_RuntimeError)) throw;
        raise_wrong_thread("__init__");
    }
    // The timer has a delay of 0, so if it were left it would fire as soon as the event loop runs.
    timer.attr("deletetimerhandler")();
}

[[noreturn]] void raise_not_number(py::handle value, const char* what) {
    throw py::type_error(std::string("TkinterVideo.") + what + " must be a real number, not " +
                         korvane::type_name(value));
}

// A number of seconds or a volume, read as float() reads numbers (its __float__ and __index__)
// but refusing text, which float() would parse.
double number_of(py::handle value, const char* what) {
    // Python looks special methods up on the type, not on the object, so the test does the same: a
    // __float__ set on an instance does not make it a number.
    py::handle type = py::type::handle_of(value);
    // Text has to be named because float() accepts it: "0.5" would become 0.5. A bool passes, as
    // an int does, and True reads as 1.0.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        py::isinstance<py::bytearray>(value) || value.is_none() ||
        !(py::hasattr(type, "__float__") || py::hasattr(type, "__index__")))
        raise_not_number(value, what);
    // Having __float__ does not mean it works: one that returns something other than a float
    // raises TypeError, which is replaced by the same message as above.
    try {
        return py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;  // OverflowError for an int too large, ...
        raise_not_number(value, what);
    }
}

// The class is tkinter's own TclError, so an application's handler for a dead widget catches the
// player's errors too.
[[noreturn]] void raise_tcl_error(py::handle message) {
    raise(bound->tk.attr("TclError"), message);
}

// Worded as Tk words it for a window it does not find, so that calls on a destroyed player fail
// like calls on another destroyed widget. _w is the path name tkinter gave the label.
[[noreturn]] void raise_bad_window(py::handle self) {
    raise_tcl_error(py::str("bad window path name \"{}\"").format(self.attr("_w")));
}

// A str as tkinter hands it to Tcl: UTF-8, undecodable bytes (surrogate escapes) as they were.
std::string tcl_text(py::handle text) {
    // A byte 0xFF that Python kept as the surrogate U+DCFF becomes 0xFF again; the strict encoder
    // would raise on it.
    return py::bytes(text.attr("encode")("utf-8", "surrogateescape"));
}

// A volume as float() reads numbers (no text): ValueError outside [0, 1] or NaN.
double volume_of(py::handle value) {
    const double volume = number_of(value, "volume");
    // Written as a negated range so that NaN is refused: both comparisons are false for it. 0.0
    // and 1.0 themselves pass, 1.01 does not.
    if (!(volume >= 0.0 && volume <= 1.0))
        throw py::value_error(
            py::str("TkinterVideo.volume must be between 0.0 and 1.0, not {!r}").format(value));
    return volume;
}

// Builds the player in an order the steps depend on: the thread and the arguments are checked, the
// base label is made, then the image inside it, then the engine that needs the interpreter, the
// window and the image, and last the engine's settings. An argument refused by the checks raises
// before the base label exists.
void init(py::handle self, py::handle master, py::handle scaled, py::handle consistent,
          py::handle keep_aspect, py::handle args, py::handle volume, py::handle muted,
          py::handle loop, py::handle options) {
    require_tk_thread(master);
    // Checked in the order of the signature, before anything is made.
    const double start_volume = volume_of(volume);
    const bool start_muted = truth(muted);
    const bool start_loop = truth(loop);
    const bool scale = truth(scaled);
    const bool keep = truth(keep_aspect);
    const bool consistent_rate = truth(consistent);
    py::dict label_options(py::reinterpret_borrow<py::dict>(options));
    // Once needed by the pictures' loading, now without effect: accepted so old code runs.
    if (label_options.contains("pre_load")) label_options.attr("pop")("pre_load");
    // The base's __init__ is called directly on self. It gives the object tk and _w, which the
    // steps below read.
    bound->label.attr("__init__")(self, master, *py::reinterpret_borrow<py::tuple>(args),
                                  **label_options);

    Tcl_Interp* interp = korvane::tk_interp(self.attr("tk"));
    // Tcl has to know the image type before an image of it can be created two steps below.
    video::FrameImage::register_type();
    // The label's picture; the attribute keeps it alive (tkinter deletes an image with its
    // object).
    py::object image = bound->tk.attr("Image")(video::FrameImage::kType, "master"_a = self);
    self.attr("configure")("image"_a = image);
    self.attr("_image") = image;

    const std::string path = tcl_text(self.attr("_w"));
    Tk_Window window = nullptr;
    {
        // Tk_NameToWindow leaves an error message in the interpreter when it finds nothing. Saving
        // the state and restoring it keeps the result of whatever Tcl command may be running
        // around this call.
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
        window = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
        // What it answers is the code saved, TCL_OK: nothing failed.
        static_cast<void>(Tcl_RestoreInterpState(interp, state));
    }
    if (window == nullptr) raise_bad_window(self);
    // str() of a tkinter image is its Tcl name, and by that name the C++ side of the image just
    // created is found.
    video::FrameImage* frame_image =
        video::FrameImage::find(interp, tcl_text(py::str(image)).c_str());
    if (frame_image == nullptr) raise_tcl_error(py::str("the label's image is gone"));
    // The capsule can carry just one raw pointer, so the shared_ptr itself lives on the heap. The
    // unique_ptr owns it until the capsule exists, so that a failure while the capsule is made
    // does not leak the engine.
    auto holder =
        std::make_unique<EngineHolder>(Engine::create(interp, window, frame_image, scale));
    // Runs when the label's capsule is freed and drops the label's share of the engine. The lambda
    // captures nothing because a capsule's destructor is a plain function pointer.
    py::capsule capsule(holder.get(), [](void* pointer) {
        py::gil_scoped_release unlocked;  // an engine still decoding joins its threads
        delete static_cast<EngineHolder*>(pointer);
    });
    Engine& engine = **holder.release();  // the capsule's from here
    // The name has to be set before the capsule is used through the label: holder_in refuses a
    // capsule without it.
    capsule.set_name(kCapsule);
    self.attr("_engine") = capsule;
    engine.set_volume(start_volume);
    engine.set_muted(start_muted);
    engine.set_loop(start_loop);
    engine.set_consistent_frame_rate(consistent_rate);
    // The engine was created with scale already, so another call is needed only to turn the aspect
    // on. The empty last member means that no size was set.
    if (keep) engine.set_scaling({scale, true, {}});
    // A plain attribute that mirrors the engine's setting for callers to read. apply_scaling
    // writes it again whenever the setting changes; the code here asks the engine, not this
    // attribute.
    self.attr("scaled") = py::bool_(scale);
    self.attr("path") = py::str("");
}

// FileNotFoundError and its siblings for the system's reasons, OSError for FFmpeg's own.
[[noreturn]] void raise_source_error(const video::SourceError& error, py::handle source) {
    // OSError(errno, reason, source) reads "[Errno 2] No such file or directory: 'x.mp4'"; the
    // others "Cannot open video 'x.mp4': Invalid data found when processing input". A name
    // that is no UTF-8 (bytes of another encoding, kept as surrogate escapes) stays as it is.
    py::str shape(error.continues ? "{} '{}' {}" : "{} '{}': {}");
    // Python picks the subclass while it constructs the object: OSError(2, ...) is a
    // FileNotFoundError and OSError(13, ...) a PermissionError. With no system number the message
    // is a single string and the class stays OSError.
    py::object exception = error.error != 0
                               ? py::handle(PyExc_OSError)(error.error, error.reason, source)
                               : py::handle(PyExc_OSError)(shape.attr("format")(
                                     error.what_, py::str(source), error.why()));
    // The type is asked of the finished object, since it may be a subclass of the OSError that was
    // called.
    raise(py::type::of(exception), exception);
}

// While `load` opens a source (a FIFO waits for its writer, a server for its answer), the Tk
// thread blocks with the interpreter's lock released; Ctrl-C still ends the wait. Signals are
// looked at every 50 ms at most (FFmpeg asks far more often), so a quick load never takes the
// lock.
class SignalCheck {
  public:
    // The flag is held by pointer, so that a copy of this check still writes the one variable in
    // load_video.
    explicit SignalCheck(bool& raised) : raised_(&raised) {}
    bool operator()() {
        const auto now = std::chrono::steady_clock::now();
        // Asked every 20 ms, this answers false at 20 and at 40 and looks for signals at 60, then
        // counts from there. Between looks it costs one clock reading and needs no lock.
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        // The caller let the interpreter's lock go for the opening, and a Python signal handler
        // may run in the next call, so the lock has to be held for it.
        py::gil_scoped_acquire locked;
        if (!korvane::signal_raised()) return false;
        *raised_ = true;  // the handler's exception is set: it is what `load` raises
        return true;
    }

  private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool* raised_;
};

// From a load on, the label asks for a size that shows the picture: scaled, the engine's request
// (a scaled picture has no size of its own to ask for); not scaled, the picture's own size, as a
// label asks for its image. The request goes through the label's width and height options,
// which a label holding an image reads in pixels; values set by the user (non-zero and not ours)
// win, and a zero set by the user hands the side back.
void request_picture_size(py::handle self, Engine& engine) {
    // Not scaled, both sides ask for 0, which a Tk label takes as: use the size of the image.
    const video::Size wanted = engine.scaling().scaled ? engine.requested_size() : video::Size{};
    const int ask[2] = {wanted.width, wanted.height};
    const char* const names[2] = {"width", "height"};
    // The pair this function asked for last time, absent on the first call. It is what tells our
    // own values from the user's.
    std::optional<py::object> recorded = korvane::lookup_attr(self, "_requested");
    py::object tk = self.attr("tk");
    py::dict changes;
    int ours[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // cget may hand back text or a number depending on how tkinter is set up; Tcl's getint
        // reads either.
        const int given = tk.attr("getint")(self.attr("cget")(names[i])).cast<int>();
        const int previous = recorded ? (*recorded)[py::int_(i)].cast<int>() : 0;
        // Say 640 was asked last time and 480 is wanted now. A width still at 640 is ours and
        // becomes 480; a width of 300 is the user's and stays; a width of 0 belongs to nobody and
        // becomes 480.
        if (given != 0 && given != previous) continue;  // the user's
        if (given != ask[i]) changes[names[i]] = ask[i];
        ours[i] = ask[i];
    }
    // Both sides go into one configure call, so the label is not laid out in between with one new
    // side and one old. Nothing is sent when nothing changed.
    if (!changes.empty()) self.attr("configure")(**changes);
    // A side the user holds is recorded as 0. Next time that value is compared with 0, differs
    // from it, and is left alone again.
    self.attr("_requested") = py::make_tuple(ours[0], ours[1]);
}

// Opens the new source first and hands it to the engine only when that succeeded, so an error on
// the way leaves the engine, _source and path as they were. The label's attributes follow once the
// engine has taken the clip.
void load_video(py::handle self, py::handle source) {
    Engine& engine = tk_engine_of(self, "load");
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    // A path, a path-like object or a URL; bytes go to FFmpeg unchanged.
    py::module_ os = py::module_::import("os");
    // fspath returns str and bytes as they are, asks a path-like object for its path, and raises
    // TypeError for the rest. A URL is a str and passes untouched.
    py::object path = os.attr("fspath")(source);
    const std::string location = py::bytes(os.attr("fsencode")(path));
    // C functions end a path at its first null byte: without this test, "a.mp4", a null and "b"
    // would open a.mp4.
    if (location.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    std::unique_ptr<video::Source> decoder;
    bool signalled = false;
    try {
        // The lock comes back when this block ends, also when an exception leaves it, so the
        // handler below holds it and may use Python.
        py::gil_scoped_release unlocked;
        decoder = std::make_unique<video::Source>(location, SignalCheck(signalled));
    } catch (const video::SourceError& error) {
        // The source error is then just the trace of the abandoned wait. What the caller must see
        // is the exception the signal handler set, such as KeyboardInterrupt, which
        // error_already_set picks up.
        if (signalled) throw py::error_already_set();
        raise_source_error(error, path);
    }
    // The opening can still succeed after the check has answered true. The Python exception is
    // pending all the same and has to be raised here; the decoder is dropped unused.
    if (signalled) throw py::error_already_set();
    {
        // The engine's calls that wait for the decoding threads (they join them, or wait for a
        // seek's answer) let the lock go: a thread may wait for it in a host's FFmpeg log
        // callback. Here, and in stop, seek, play, pause and the engine's release.
        py::gil_scoped_release unlocked;
        engine.load(std::move(decoder));
    }
    // Two attributes with different contents: _source is the path as fspath gave it, for messages
    // and the repr; path is the object the caller passed, for example a pathlib.Path.
    self.attr("_source") = path;
    self.attr("path") = source;
    // Comes after the load because the size asked for depends on the clip the engine now holds.
    request_picture_size(self, engine);
}

// The engine of a loaded player for `operation`, on the Tk thread.
Engine& loaded_engine_of(py::handle self, const char* operation) {
    // The thread is checked first, then destruction, then the missing clip. A destroyed label
    // therefore gives TclError even if nothing was ever loaded, and the state is read on the Tk
    // thread.
    Engine& engine = tk_engine_of(self, operation);
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    if (engine.state() == Engine::State::empty)
        throw std::runtime_error(std::string("TkinterVideo.") + operation + ": no video is loaded");
    return engine;
}

void stop_video(py::handle self) {
    Engine& engine = loaded_engine_of(self, "stop");
    // From here to the end of the function the interpreter's lock is not held, so whatever needs
    // Python, the checks and their exceptions, comes before this line.
    py::gil_scoped_release unlocked;
    engine.stop();
}

void seek_video(py::handle self, py::handle seconds) {
    // The checks run from the player to the argument to the source: seek("x") on a pipe raises
    // TypeError, seek(1) on it OSError, and before a load both raise RuntimeError.
    Engine& engine = loaded_engine_of(self, "seek");
    const double target = number_of(seconds, "seek");
    // NaN compares false with both ends of the clip, so no clamping could place it. An infinity
    // does compare and is passed on.
    if (std::isnan(target))
        throw py::value_error("TkinterVideo.seek: the time is not a number (NaN)");
    // Asked here so that the caller gets the error from this call; the seek itself finishes later,
    // when there is no caller left to raise to.
    if (!engine.seekable())
        raise(PyExc_OSError,
              py::str("Cannot seek '{}': the source is read as it comes (a pipe or a stream)")
                  .format(py::str(self.attr("_source"))));
    py::gil_scoped_release unlocked;
    engine.seek(target);
}

py::object position_of(py::handle self) {
    return py::float_(loaded_engine_of(self, "position").position());
}

py::object duration_of(py::handle self) {
    const video::ClipInfo info = loaded_engine_of(self, "duration").info();
    // An unknown length is None rather than 0.0, so that it cannot be taken for an empty clip.
    // video_info answers 0.0 instead.
    if (!info.duration) return py::none();
    return py::float_(*info.duration);
}

// Text found in media files need not be UTF-8. Bytes that do not decode become U+FFFD instead of
// raising: "caf" followed by the byte 0xE9 reads as "caf" and one replacement character. An absent
// text is None, which differs from an empty one.
py::object optional_text(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return py::bytes(*text).attr("decode")("utf-8", "replace");
}

py::object info_of(py::handle self) {
    // Taken once, so that the entries below describe one moment.
    const video::ClipInfo info = loaded_engine_of(self, "info").info();
    py::dict result;
    result["duration"] = info.duration ? py::object(py::float_(*info.duration)) : py::none();
    result["frame_rate"] = py::float_(info.frame_rate);
    result["size"] = py::make_tuple(info.size.width, info.size.height);
    result["display_size"] = py::make_tuple(info.display_size.width, info.display_size.height);
    result["rotation"] = info.rotation;
    result["video_codec"] = optional_text(info.video_codec);
    // What is neither shared nor photo is reported as plain, so a new kind of presentation would
    // show under that name until it is added here.
    result["presentation"] =
        py::str(info.presentation == video::Presentation::shared  ? "shared memory"
                : info.presentation == video::Presentation::photo ? "photo"
                                                                  : "plain");
    // Without a sound stream the entry is None. A stream whose device could not be opened still
    // gets the dictionary, with device None and the reason in error.
    if (!info.has_audio) {
        result["audio"] = py::none();
    } else {
        py::dict audio;
        audio["rate"] = info.rate;
        audio["channels"] = info.channels;
        audio["codec"] = optional_text(info.audio_codec);
        audio["device"] = optional_text(info.device);
        audio["error"] = optional_text(info.error);
        result["audio"] = std::move(audio);
    }
    return std::move(result);
}

// The explicit py::object gives both arms of the conditional one type; py::float_ and py::none
// have no common one of their own.
py::object optional_time(const std::optional<double>& seconds) {
    return seconds ? py::object(py::float_(*seconds)) : py::none();
}

py::object timings_of(py::handle self) {
    Engine& engine = loaded_engine_of(self, "timings");
    py::list frames;
    // Times that may not exist yet are turned into None; position, due and shown are there for
    // each picture and go in as numbers.
    for (const video::ShownTimes& shown : engine.shown_times())
        frames.append(py::make_tuple(shown.position, shown.due, optional_time(shown.asked),
                                     shown.shown, optional_time(shown.put),
                                     optional_time(shown.done)));
    py::dict result;
    result["frames"] = std::move(frames);
    // Stands unless the engine has timings of a sound device, in which case the dictionary below
    // replaces it.
    result["sound"] = py::none();
    if (const std::optional<video::Sound::Timing> timing = engine.sound_timing()) {
        py::dict sound;
        sound["driver"] = py::str(timing->driver);
        sound["callback"] = py::float_(timing->callback);
        sound["latency"] = py::float_(timing->latency);
        sound["reported"] = py::bool_(timing->reported);
        result["sound"] = std::move(sound);
    }
    return std::move(result);
}

// tkinter makes an empty photo as a child of this label's interpreter, and the engine then fills
// it by its Tcl name. When the engine declines, the exception drops the last reference to the
// photo, and tkinter deletes the Tcl image with it.
py::object snapshot_of(py::handle self) {
    Engine& engine = loaded_engine_of(self, "snapshot");
    py::object photo = bound->tk.attr("PhotoImage")("master"_a = self);
    // An empty photo would pass for a picture: the caller learns there is none.
    if (!engine.snapshot(tcl_text(py::str(photo))))
        throw std::runtime_error(
            "TkinterVideo.snapshot: no picture to copy (none is shown, or Tk refused the photo)");
    return photo;
}

py::object volume_get(py::handle self) {
    // engine_of does not check the thread, which is what lets the attribute be read from anywhere;
    // the same holds for muted and loop.
    return py::float_(engine_of(self).volume());
}

void volume_set(py::handle self, py::handle value) {
    // The thread is checked before the value, so a bad volume set on another thread raises
    // RuntimeError, not ValueError. When the value is refused, the engine is not called and keeps
    // its volume.
    Engine& engine = tk_engine_of(self, "volume");
    engine.set_volume(volume_of(value));
}

py::object muted_get(py::handle self) {
    return py::bool_(engine_of(self).muted());
}

void muted_set(py::handle self, py::handle value) {
    Engine& engine = tk_engine_of(self, "muted");
    // The value's truth is worked out before the engine is called: an object whose __bool__ raises
    // leaves the setting as it was.
    engine.set_muted(truth(value));
}

py::object loop_get(py::handle self) {
    return py::bool_(engine_of(self).loop());
}

void loop_set(py::handle self, py::handle value) {
    Engine& engine = tk_engine_of(self, "loop");
    engine.set_loop(truth(value));
}

// A data descriptor of the class, read and written like an attribute.
template <auto Get, auto Set>
py::object property(const char* name, const char* doc) {
    // Getter and setter carry the same qualified name, the one a user writes.
    const std::string qualname = std::string("TkinterVideo.") + name;
    py::object getter = korvane::method<Get>(qualname, {"self"}, false, doc);
    py::object setter = korvane::method<Set>(qualname, {"self", "value"});
    // The third argument is the deleter. With None there, del label.volume raises AttributeError.
    return py::module_::import("builtins").attr("property")(getter, setter, py::none(), doc);
}

void play_video(py::handle self) {
    // Does not go through loaded_engine_of, so before a load or after the label is destroyed
    // nothing is raised here; those states are left to the engine. An application's play button
    // needs no guard of its own. The lock is let go for the same reason as in load_video.
    Engine& engine = tk_engine_of(self, "play");
    py::gil_scoped_release unlocked;
    engine.play();
}

void pause_video(py::handle self) {
    // As in play, the thread is checked but not the state: pausing an empty or destroyed player is
    // no error.
    Engine& engine = tk_engine_of(self, "pause");
    py::gil_scoped_release unlocked;
    engine.pause();
}

py::object stats(py::handle self) {
    // No check of thread or state: the engine lives as long as the label's Python object, which
    // can outlast the Tk window, so the counts can still be read after destruction.
    const video::Stats counts = engine_of(self).stats();
    py::dict result;
    result["decoded"] = counts.decoded;
    result["presented"] = counts.presented;
    result["dropped"] = counts.dropped;
    return std::move(result);
}

// The engine of a live label for `operation`, on the Tk thread.
Engine& live_engine_of(py::handle self, const char* operation) {
    // Unlike loaded_engine_of this lets an empty player through, so that scaling, size and filter
    // can be chosen before the first load.
    Engine& engine = tk_engine_of(self, operation);
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    return engine;
}

// The engine goes first because request_picture_size reads the new setting back from it. After
// set_size, for instance, it finds scaling off, asks for 0 by 0, and the label follows the size of
// its image.
void apply_scaling(py::handle self, Engine& engine, const video::Scaling& scaling) {
    engine.set_scaling(scaling);
    self.attr("scaled") = py::bool_(scaling.scaled);
    request_picture_size(self, engine);
}

void set_scaled(py::handle self, py::handle scaled, py::handle keep_aspect) {
    Engine& engine = live_engine_of(self, "set_scaled");
    // The empty size drops one that set_size gave. keep_aspect is false when the caller leaves it
    // out, so set_scaled(True) also turns off an aspect that was kept before.
    apply_scaling(self, engine, {truth(scaled), truth(keep_aspect), {}});
}

void keep_aspect(py::handle self, py::handle keep) {
    Engine& engine = live_engine_of(self, "keep_aspect");
    // Starts from the current setting so that the scaled flag and a size from set_size stay; only
    // the aspect changes.
    video::Scaling scaling = engine.scaling();
    scaling.keep_aspect = truth(keep);
    apply_scaling(self, engine, scaling);
}

// A side of a size: a whole number (an int or what has __index__), from 1 to 32768.
int side_of(py::handle value) {
    py::object side;
    // operator.index takes an int or an object with __index__ and refuses the rest: 640.0 is a
    // TypeError and is not rounded. True counts as 1. Errors other than TypeError, raised inside
    // an object's own __index__, pass unchanged.
    try {
        side = py::module_::import("operator").attr("index")(value);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        throw py::type_error(
            py::str("TkinterVideo.set_size: a side must be a whole number, not {!r}")
                .format(value));
    }
    // Compared as Python ints, before the cast: 10**30 gets the ValueError with the range in it,
    // where the cast to int would fail first with a message of its own. The bounds belong to the
    // range, so 1 and 32768 pass.
    if (side < py::int_(1) || side > py::int_(1 << 15))
        throw py::value_error(
            py::str("TkinterVideo.set_size: a side must be from 1 to 32768 pixels, not {!r}")
                .format(value));
    return side.cast<int>();
}

void set_size(py::handle self, py::handle size, py::handle keep) {
    Engine& engine = live_engine_of(self, "set_size");
    // A str or bytes is a sequence too, and "ab" even has length 2. Refusing them here gives a
    // message about the pair instead of one about the side 'a'.
    if (py::isinstance<py::str>(size) || py::isinstance<py::bytes>(size) ||
        !py::isinstance<py::sequence>(size))
        throw py::type_error(
            py::str("TkinterVideo.set_size: the size must be a (width, height) pair, not {!r}")
                .format(size));
    py::sequence pair = py::reinterpret_borrow<py::sequence>(size);
    if (pair.size() != 2)
        throw py::value_error(py::str("TkinterVideo.set_size: the size must be a (width, height) "
                                      "pair, not {!r}")
                                  .format(size));
    // Braces evaluate from left to right, so when both sides are wrong the error names the width.
    const video::Size shown{side_of(pair[0]), side_of(pair[1])};
    // Scaling goes off together with the new size, in one setting, so the picture is not shown in
    // between at a size nobody asked for.
    apply_scaling(self, engine, {false, truth(keep), shown});
}

void set_resampling_method(py::handle self, py::handle method) {
    Engine& engine = live_engine_of(self, "set_resampling_method");
    // Instances of int subclasses pass, among them the members of Pillow's Resampling enumeration,
    // so Image.Resampling.LANCZOS works as well as 1.
    if (!py::isinstance<py::int_>(method))
        throw py::type_error(
            py::str("TkinterVideo.set_resampling_method: the method must be an int, not {!r}")
                .format(method));
    const py::int_ number(py::reinterpret_borrow<py::object>(method));
    // The range is tested on the Python int first. A number too large for a long, such as 10**30,
    // thus never reaches the cast and gets the same ValueError as 6.
    const std::optional<int> filter = number < py::int_(0) || number > py::int_(5)
                                          ? std::nullopt
                                          : video::scale_filter(number.cast<long>());
    if (!filter)
        throw py::value_error(py::str("TkinterVideo.set_resampling_method: the method must be "
                                      "one of Pillow's filters 0 to 5, not {!r}")
                                  .format(method));
    engine.set_picture_filter(*filter);
}

// The state is not checked, only the thread: what decides is whether the engine has a picture on
// screen. Without one, the answer is None and not an error.
py::object current_img(py::handle self) {
    Engine& engine = tk_engine_of(self, "current_img");
    const std::optional<video::Size> size = engine.shown_picture_size();
    if (!size) return py::none();
    // Imported after the test above, so an application that has no Pillow still gets None while
    // there is no picture.
    py::module_ image = py::module_::import("PIL.Image");
    py::tuple shape = py::make_tuple(size->width, size->height);
    py::object picture = image.attr("new")("RGB", shape);
    // Pillow keeps an RGB pixel in four bytes (R, G, B, then padding) and lends its rows through
    // unsafe_ptrs: the picture is converted straight into them, one pass with no copy after.
    // Where a Pillow lends none, the RGBA picture is pasted in (RGBA into RGB copies as it is).
    if (std::optional<py::object> lent = korvane::lookup_attr(picture.attr("im"), "unsafe_ptrs")) {
        // The entry image32 is the address of a table with one pointer per row. Python carries it
        // as an int, hence the cast by way of uintptr_t. The table belongs to picture, which stays
        // referenced here while the engine writes through it.
        const py::dict pointers(*lent);  // (("image8", 0), ("image32", rows), ("image", rows))
        engine.shown_rgba_rows(
            reinterpret_cast<std::uint8_t* const*>(pointers["image32"].cast<std::uintptr_t>()));
        return picture;
    }
    const std::optional<video::Rgba> rgba = engine.shown_rgba();
    // Lends the pixels to Python read-only and without a copy. The width is widened first so that
    // the product is computed in py::ssize_t: 1920 by 1080 at 4 bytes each is 8294400.
    py::memoryview pixels =
        py::memoryview::from_memory(const_cast<std::uint8_t*>(rgba->pixels),
                                    static_cast<py::ssize_t>(size->width) * size->height * 4, true);
    // frombuffer may keep pointing at the lent memory, but paste copies the pixels into picture,
    // so what is returned does not depend on the engine's buffer. The last two numbers say that
    // the rows follow each other without gaps and that the first one is the top.
    picture.attr("paste")(image.attr("frombuffer")("RGBA", shape, pixels, "raw", "RGBA", 0, 1));
    return picture;
}

// The engine for the calls that answer zero values before a load: null then.
const Engine* loaded_or_null(py::handle self, const char* operation) {
    // Three outcomes: TclError for a destroyed label, null before a load, the engine otherwise.
    // The pointer is const because its callers only read.
    Engine& engine = tk_engine_of(self, operation);
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    return engine.state() == Engine::State::empty ? nullptr : &engine;
}

py::object is_paused(py::handle self) {
    const Engine* engine = loaded_or_null(self, "is_paused");
    // Paused is whatever is not playing: ready, paused and ended answer True like an empty player.
    return py::bool_(engine == nullptr || engine->state() != Engine::State::playing);
}

py::object video_info(py::handle self) {
    const Engine* engine = loaded_or_null(self, "video_info");
    py::dict result;
    // Same keys and types as for a loaded clip, so code that reads the dictionary needs no special
    // case before a load.
    if (engine == nullptr) {
        result["duration"] = py::float_(0.0);
        result["framerate"] = py::int_(0);
        result["framesize"] = py::make_tuple(0, 0);
        return std::move(result);
    }
    const video::ClipInfo info = engine->info();
    result["duration"] = py::float_(info.duration.value_or(0.0));
    // Whole rates as ints, the others (29.97...) exact as floats.
    if (info.average_rate_num % info.average_rate_den == 0)
        result["framerate"] = py::int_(info.average_rate_num / info.average_rate_den);
    else
        result["framerate"] =
            py::float_(static_cast<double>(info.average_rate_num) / info.average_rate_den);
    result["framesize"] = py::make_tuple(info.size.width, info.size.height);
    return std::move(result);
}

py::object metadata(py::handle self) {
    const Engine* engine = loaded_or_null(self, "metadata");
    py::dict result;
    if (engine == nullptr) return std::move(result);
    // Names and values both go through optional_text. Two names that differ only in bytes that do
    // not decode can come out alike; the later one then replaces the earlier.
    for (const auto& [key, value] : engine->info().tags)
        result[optional_text(key)] = optional_text(value);
    return std::move(result);
}

py::object current_duration(py::handle self) {
    const Engine* engine = loaded_or_null(self, "current_duration");
    // Answers 0.0 where position raises RuntimeError, so that a progress display can poll it
    // before the first load.
    return py::float_(engine == nullptr ? 0.0 : engine->position());
}

py::object current_frame_number(py::handle self) {
    const Engine* engine = loaded_or_null(self, "current_frame_number");
    // Zero is both the first frame and the answer before a load; is_paused and the repr do not
    // separate those two either, but the repr names the empty state.
    return py::int_(engine == nullptr ? 0 : engine->frame_number());
}

const char* state_name(Engine::State state) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a state is added. gone leaves the switch and takes the last return, which also gives
    // the function a value on each path.
    switch (state) {
        case Engine::State::empty:
            return "empty";
        case Engine::State::ready:
            return "ready";
        case Engine::State::playing:
            return "playing";
        case Engine::State::paused:
            return "paused";
        case Engine::State::ended:
            return "ended";
        case Engine::State::gone:
            break;
    }
    return "destroyed";
}

// The label's own repr, or object's before the label has its path name.
py::object plain_repr(py::handle self) {
    // tkinter's repr reads the path name, which does not exist until the base __init__ has run.
    // object's repr needs nothing from the instance and is the last resort.
    try {
        return bound->label.attr("__repr__")(self);
    } catch (py::error_already_set& error) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they go on to the
        // caller instead of being swallowed by a repr.
        if (!error.matches(PyExc_Exception)) throw;
    }
    return py::module_::import("builtins").attr("object").attr("__repr__")(self);
}

// A repr is asked for anywhere: in a debugger, a log line, a traceback. It never raises for
// the player's sake: before __init__ has made the engine, or on a thread where the engine's
// state cannot be read safely, it is the label's own repr.
py::object video_repr(py::handle self) {
    try {
        std::optional<py::object> capsule = korvane::lookup_attr(self, "_engine");
        // Tested here although engine_of tests it too: engine_of throws py::type_error, a C++
        // exception that the handler below, made for error_already_set, would not catch.
        if (!capsule || holder_in(*capsule) == nullptr) return plain_repr(self);
        const Engine& engine = engine_of(self);
        // The thread is asked before the state, which is read on the Tk thread only. A log line
        // written on another thread gets the plain label's repr.
        if (!engine.on_tk_thread()) return plain_repr(self);
        const Engine::State state = engine.state();
        // The names come from the object's own type, so an application's subclass shows under its
        // own module and name.
        py::handle cls = py::type::handle_of(self);
        py::str name = py::str("{}.{}").format(cls.attr("__module__"), cls.attr("__qualname__"));
        std::optional<py::object> source = korvane::lookup_attr(self, "_source");
        // Without a clip there is no source to show, and the repr is just the name and the state.
        // _source is missing until the first successful load.
        if (state == Engine::State::empty || !source)
            return py::str("<{} {}>").format(name, state_name(state));
        return py::str("<{} source={!r} {}>").format(name, *source, state_name(state));
    } catch (py::error_already_set& error) {
        // Formatting runs Python code, the repr of the source among it, which may raise. Such an
        // error is dropped and the plain repr below answers instead.
        if (!error.matches(PyExc_Exception)) throw;
    }
    return plain_repr(self);
}

}  // namespace

PYBIND11_MODULE(tkvideoplayer, m) {
    // Decoder chatter about damaged input would only repeat what playback shows.
    korvane::describe_module(
        m,
        "The Tk video label.\n"
        "\n"
        "TkinterVideo is a tkinter Label that plays a video file or URL with its sound: load,\n"
        "play, pause, stop and seek it from the Tk thread, and follow it through the events\n"
        "<<Duration>>, <<Loaded>>, <<Ended>>, <<Position>>, <<SecondChanged>> and\n"
        "<<FrameGenerated>>.");
    // This level belongs to FFmpeg's logging as a whole, not to one player: it also silences other
    // code in the process that uses the same libavutil.
    av_log_set_level(AV_LOG_FATAL);
    py::module_ tk = py::module_::import("tkinter");
    // Has to come before the builder, which takes the base class from it. The function that does
    // nothing takes no arguments, as Tk's timers call their handler with none.
    bound = new Bound{tk, tk.attr("Label"), py::cpp_function([] {})};
    // The functions are template arguments, so each binding is fixed at compile time, and the
    // lists name the Python parameters in the order of the C++ ones. keep_aspect is false by
    // default in the constructor, in set_scaled and in set_size. consistant_frame_rate keeps its
    // spelling because callers pass it by name.
    korvane::ClassBuilder(m, "TkinterVideo", py::make_tuple(bound->label), "tkVideoPlayer")
        .doc(kDoc)
        .def<&init>("__init__",
                    {"self",
                     korvane::none_default("master"),
                     {"scaled", py::bool_(true)},
                     {"consistant_frame_rate", py::bool_(true)},
                     {"keep_aspect", py::bool_(false)},
                     korvane::var_positional("args"),
                     korvane::keyword_only("volume", py::float_(1.0)),
                     korvane::keyword_only("muted", py::bool_(false)),
                     korvane::keyword_only("loop", py::bool_(false)),
                     korvane::var_keyword("kwargs")},
                    "Makes the label; see the class docstring.")
        .def<&load_video>("load", {"self", "source"}, kLoadDoc)
        .def<&play_video>("play", {"self"}, kPlayDoc)
        .def<&pause_video>("pause", {"self"}, kPauseDoc)
        .def<&stop_video>("stop", {"self"}, kStopDoc)
        .def<&seek_video>("seek", {"self", "seconds"}, kSeekDoc)
        .def<&position_of>("position", {"self"}, kPositionDoc)
        .def<&duration_of>("duration", {"self"}, kDurationDoc)
        .def<&info_of>("info", {"self"}, kInfoDoc)
        .def<&timings_of>("timings", {"self"}, kTimingsDoc)
        .def<&snapshot_of>("snapshot", {"self"}, kSnapshotDoc)
        .def<&stats>("stats", {"self"}, kStatsDoc)
        .def<&set_scaled>("set_scaled", {"self", "scaled", {"keep_aspect", py::bool_(false)}},
                          kSetScaledDoc)
        .def<&keep_aspect>("keep_aspect", {"self", "keep_aspect"}, kKeepAspectDoc)
        .def<&set_size>("set_size", {"self", "size", {"keep_aspect", py::bool_(false)}},
                        kSetSizeDoc)
        .def<&set_resampling_method>("set_resampling_method", {"self", "method"}, kResamplingDoc)
        .def<&current_img>("current_img", {"self"}, kCurrentImgDoc)
        .attr("volume", property<&volume_get, &volume_set>("volume", kVolumeDoc))
        .attr("muted", property<&muted_get, &muted_set>("muted", kMutedDoc))
        .attr("loop", property<&loop_get, &loop_set>("loop", kLoopDoc))
        .def<&is_paused>("is_paused", {"self"}, kIsPausedDoc)
        .def<&video_info>("video_info", {"self"}, kVideoInfoDoc)
        .def<&metadata>("metadata", {"self"}, kMetadataDoc)
        .def<&current_duration>("current_duration", {"self"}, kCurrentDurationDoc)
        .def<&current_frame_number>("current_frame_number", {"self"}, kCurrentFrameNumberDoc)
        .def<&video_repr>("__repr__", {"self"}, kReprDoc)
        .build();
}
