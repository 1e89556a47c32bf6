// Module tkVideoPlayer: the Tk video label TkinterVideo, a tk.Label subclass whose picture is an
// image of our own type ("videoframe") that the player engine fills.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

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

py::handle g_tk;       // the tkinter module
py::handle g_label;    // tkinter.Label
py::handle g_nothing;  // a callable that does nothing

const char* const kCapsule = "tkVideoPlayer.engine";

const char* const kDoc =
    "TkinterVideo(master=None, scaled=True, volume=1.0, muted=False, loop=False, **options)\n\n"
    "A label that plays a video and its sound. load(source) opens a file or URL and shows its\n"
    "first frame (OSError, FileNotFoundError for a missing file, when it cannot be played);\n"
    "play() starts or resumes, and after the end starts again (a source that cannot seek, a\n"
    "FIFO or a stream, is opened again in the background; when that fails, playback ends at\n"
    "once); pause() holds the picture and the sound; stop() pauses and shows the first frame.\n"
    "seek(seconds) shows the last frame at or before that time, clamped to the clip, and goes\n"
    "on playing if it was playing; it returns at once (OSError for a source that cannot\n"
    "seek): position() answers the target until its frame is shown, then that frame's time.\n"
    "position() is the time in seconds of the frame on screen, duration() the clip's length\n"
    "or None where the container does not know it. info() describes the clip: duration,\n"
    "frame_rate, size (coded), display_size (after the pixel aspect and the rotation),\n"
    "rotation (the clockwise turn applied to show it upright), video_codec, presentation\n"
    "(\"shared memory\" while the X server reads the pictures from memory shared with it, else\n"
    "\"plain\": sent through its socket), and audio: None without a sound stream, else rate\n"
    "and channels of what the device plays (signed 16-bit native-endian interleaved samples),\n"
    "codec, device (None when none could be opened) and error (why not, or None); without a\n"
    "device the video plays on its own clock. The label's image (its \"image\" option) is of\n"
    "the type \"videoframe\", as large as the picture on screen.\n"
    "snapshot() gives a new PhotoImage of the picture on screen at its size on screen.\n"
    "stats() counts frames decoded, presented and dropped since the last load. Attributes:\n"
    "volume (0.0 to 1.0), muted (exact silence) and loop (the clip starts over without a gap\n"
    "and without <<Ended>>). Events: <<Loaded>>, <<Ended>>, and <<Position>> at most four\n"
    "times a second while playing and when the frame of a seek or a stop is shown. With\n"
    "scaled true the picture fits the label, its aspect ratio kept; otherwise it keeps its\n"
    "own size. Further options go to the label. Everything but stats() runs on the Tk thread;\n"
    "before a load, seek, stop, position, duration, info and snapshot raise RuntimeError.";

void free_engine(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Engine>*>(PyCapsule_GetPointer(capsule, kCapsule));
}

Engine& engine_of(py::handle self) {
    py::object capsule = self.attr("_engine");
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCapsule);
    if (pointer == nullptr) throw py::error_already_set();
    return **static_cast<std::shared_ptr<Engine>*>(pointer);
}

// `raise type(message)`, for an exception class pybind11 has no C++ type for.
[[noreturn]] void raise(py::handle type, py::handle message) {
    PyErr_SetObject(type.ptr(), message.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_wrong_thread(const char* operation) {
    throw std::runtime_error(std::string("TkinterVideo.") + operation +
                             " must be called from the Tk thread");
}

// The engine for an operation that drives Tk directly: only on Tk's own thread.
Engine& tk_engine_of(py::handle self, const char* operation) {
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
    py::object widget = master.is_none() ? g_tk.attr("_get_default_root")()
                                         : py::reinterpret_borrow<py::object>(master);
    py::object timer;
    try {
        timer = widget.attr("tk").attr("createtimerhandler")(0, g_nothing);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_RuntimeError)) throw;
        raise_wrong_thread("__init__");
    }
    timer.attr("deletetimerhandler")();
}

[[noreturn]] void raise_not_number(py::handle value, const char* what) {
    throw py::type_error(std::string("TkinterVideo.") + what + " must be a real number, not " +
                         Py_TYPE(value.ptr())->tp_name);
}

// A number of seconds or a volume, read as float() reads numbers (its __float__ and __index__)
// but refusing text, which float() would parse.
double number_of(py::handle value, const char* what) {
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        PyByteArray_Check(value.ptr()) || value.is_none() ||
        (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value) &&
         Py_TYPE(value.ptr())->tp_as_number == nullptr))
        raise_not_number(value, what);
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
        py::error_already_set error;
        if (!error.matches(PyExc_TypeError)) throw error;
        raise_not_number(value, what);
    }
    return number;
}

[[noreturn]] void raise_tcl_error(py::handle message) {
    raise(g_tk.attr("TclError"), message);
}

[[noreturn]] void raise_bad_window(py::handle self) {
    raise_tcl_error(py::str("bad window path name \"{}\"").format(self.attr("_w")));
}

// A str as tkinter hands it to Tcl: UTF-8, undecodable bytes (surrogate escapes) as they were.
std::string tcl_text(py::handle text) {
    return py::bytes(text.attr("encode")("utf-8", "surrogateescape"));
}

// A volume as float() reads numbers (no text): ValueError outside [0, 1] or NaN.
double volume_of(py::handle value) {
    const double volume = number_of(value, "volume");
    if (!(volume >= 0.0 && volume <= 1.0))
        throw py::value_error(
            py::str("TkinterVideo.volume must be between 0.0 and 1.0, not {!r}").format(value));
    return volume;
}

// The player's own keywords, taken out of the options before the label sees them.
struct PlayerOptions {
    double volume = 1.0;
    bool muted = false;
    bool loop = false;
};

// Validated in the order they are named in the signature, before anything is made.
PlayerOptions take_player_options(py::dict options) {
    PlayerOptions taken;
    if (options.contains("volume")) taken.volume = volume_of(options.attr("pop")("volume"));
    if (options.contains("muted")) taken.muted = truth(options.attr("pop")("muted"));
    if (options.contains("loop")) taken.loop = truth(options.attr("pop")("loop"));
    return taken;
}

void init(py::handle self, py::handle master, py::handle scaled, py::handle options) {
    require_tk_thread(master);
    auto label_options = py::reinterpret_borrow<py::dict>(options);
    const PlayerOptions player = take_player_options(label_options);
    g_label.attr("__init__")(self, master, **label_options);

    Tcl_Interp* interp = korvane::tk_interp(self.attr("tk"));
    video::FrameImage::register_type();
    // The label's picture; the attribute keeps it alive (tkinter deletes an image with its
    // object).
    py::object image = g_tk.attr("Image")(video::FrameImage::kType, "master"_a = self);
    self.attr("configure")("image"_a = image);
    self.attr("_image") = image;

    const bool scale = truth(scaled);
    const std::string path = tcl_text(self.attr("_w"));
    Tk_Window window = nullptr;
    {
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
        window = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
        Tcl_RestoreInterpState(interp, state);
    }
    if (window == nullptr) raise_bad_window(self);
    video::FrameImage* frame_image =
        video::FrameImage::find(interp, tcl_text(py::str(image)).c_str());
    if (frame_image == nullptr) raise_tcl_error(py::str("the label's image is gone"));
    auto* holder = new std::shared_ptr<Engine>(Engine::create(interp, window, frame_image, scale));
    PyObject* capsule = PyCapsule_New(holder, kCapsule, &free_engine);
    if (capsule == nullptr) {
        delete holder;
        throw py::error_already_set();
    }
    self.attr("_engine") = py::reinterpret_steal<py::object>(capsule);
    Engine& engine = **holder;
    engine.set_volume(player.volume);
    engine.set_muted(player.muted);
    engine.set_loop(player.loop);
}

// FileNotFoundError and its siblings for the system's reasons, OSError for FFmpeg's own.
[[noreturn]] void raise_source_error(const video::SourceError& error, py::handle source) {
    // OSError(errno, reason, source) reads "[Errno 2] No such file or directory: 'x.mp4'"; the
    // others "Cannot open video 'x.mp4': Invalid data found when processing input". A name
    // that is no UTF-8 (bytes of another encoding, kept as surrogate escapes) stays as it is.
    py::object exception =
        error.error != 0
            ? py::handle(PyExc_OSError)(error.error, error.reason, source)
            : py::handle(PyExc_OSError)(
                  py::str("{} '{}': {}").format(error.what_, py::str(source), error.why()));
    raise(py::type::of(exception), exception);
}

// While `load` opens a source (a FIFO waits for its writer, a server for its answer), the Tk
// thread blocks with the interpreter's lock released; Ctrl-C still ends the wait. Signals are
// looked at every 50 ms at most (FFmpeg asks far more often), so a quick load never takes the
// lock.
class SignalCheck {
  public:
    explicit SignalCheck(bool& raised) : raised_(&raised) {}
    bool operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() == 0) return false;
        *raised_ = true;  // the handler's exception is set: it is what `load` raises
        return true;
    }

  private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool* raised_;
};

void load_video(py::handle self, py::handle source) {
    Engine& engine = tk_engine_of(self, "load");
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    // A path, a path-like object or a URL; bytes go to FFmpeg unchanged.
    py::module_ os = py::module_::import("os");
    py::object path = os.attr("fspath")(source);
    const std::string location = py::bytes(os.attr("fsencode")(path));
    if (location.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    std::unique_ptr<video::Source> decoder;
    bool signalled = false;
    try {
        py::gil_scoped_release unlocked;
        decoder = std::make_unique<video::Source>(location, SignalCheck(signalled));
    } catch (const video::SourceError& error) {
        if (signalled) throw py::error_already_set();
        raise_source_error(error, path);
    }
    if (signalled) throw py::error_already_set();
    engine.load(std::move(decoder));
    self.attr("_source") = path;
}

// The engine of a loaded player for `operation`, on the Tk thread.
Engine& loaded_engine_of(py::handle self, const char* operation) {
    Engine& engine = tk_engine_of(self, operation);
    if (engine.state() == Engine::State::gone) raise_bad_window(self);
    if (engine.state() == Engine::State::empty)
        throw std::runtime_error(std::string("TkinterVideo.") + operation + ": no video is loaded");
    return engine;
}

void stop_video(py::handle self) {
    loaded_engine_of(self, "stop").stop();
}

void seek_video(py::handle self, py::handle seconds) {
    Engine& engine = loaded_engine_of(self, "seek");
    const double target = number_of(seconds, "seek");
    if (std::isnan(target))
        throw py::value_error("TkinterVideo.seek: the time is not a number (NaN)");
    if (!engine.seekable())
        raise(PyExc_OSError,
              py::str("Cannot seek '{}': the source is read as it comes (a pipe or a stream)")
                  .format(py::str(self.attr("_source"))));
    engine.seek(target);
}

py::object position_of(py::handle self) {
    return py::float_(loaded_engine_of(self, "position").position());
}

py::object duration_of(py::handle self) {
    const video::ClipInfo info = loaded_engine_of(self, "duration").info();
    if (!info.duration) return py::none();
    return py::float_(*info.duration);
}

py::object optional_text(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return py::bytes(*text).attr("decode")("utf-8", "replace");
}

py::object info_of(py::handle self) {
    const video::ClipInfo info = loaded_engine_of(self, "info").info();
    py::dict result;
    result["duration"] = info.duration ? py::object(py::float_(*info.duration)) : py::none();
    result["frame_rate"] = py::float_(info.frame_rate);
    result["size"] = py::make_tuple(info.size.width, info.size.height);
    result["display_size"] = py::make_tuple(info.display_size.width, info.display_size.height);
    result["rotation"] = info.rotation;
    result["video_codec"] = optional_text(info.video_codec);
    result["presentation"] = py::str(info.shared ? "shared memory" : "plain");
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

py::object snapshot_of(py::handle self) {
    Engine& engine = loaded_engine_of(self, "snapshot");
    py::object photo = g_tk.attr("PhotoImage")("master"_a = self);
    engine.snapshot(tcl_text(py::str(photo)));
    return photo;
}

py::object volume_get(py::handle self) {
    return py::float_(engine_of(self).volume());
}

void volume_set(py::handle self, py::handle value) {
    Engine& engine = tk_engine_of(self, "volume");
    engine.set_volume(volume_of(value));
}

py::object muted_get(py::handle self) {
    return py::bool_(engine_of(self).muted());
}

void muted_set(py::handle self, py::handle value) {
    Engine& engine = tk_engine_of(self, "muted");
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
py::object property(const char* name) {
    const std::string qualname = std::string("TkinterVideo.") + name;
    py::object getter = korvane::method<Get>(qualname, {"self"});
    py::object setter = korvane::method<Set>(qualname, {"self", "value"});
    return py::module_::import("builtins").attr("property")(getter, setter);
}

void play_video(py::handle self) {
    tk_engine_of(self, "play").play();
}

void pause_video(py::handle self) {
    tk_engine_of(self, "pause").pause();
}

py::object stats(py::handle self) {
    const video::Stats counts = engine_of(self).stats();
    py::dict result;
    result["decoded"] = counts.decoded;
    result["presented"] = counts.presented;
    result["dropped"] = counts.dropped;
    return std::move(result);
}

}  // namespace

PYBIND11_MODULE(tkVideoPlayer, m) {
    // Decoder chatter about damaged input would only repeat what playback shows.
    av_log_set_level(AV_LOG_FATAL);
    g_tk = py::module_::import("tkinter").release();
    g_label = py::object(g_tk.attr("Label")).release();
    g_nothing = py::cpp_function([] {}).release();
    korvane::ClassBuilder(m, "TkinterVideo", py::make_tuple(py::handle(g_label)))
        .attr("__doc__", py::str(kDoc))
        .def<&init>("__init__",
                    {"self", korvane::none_default("master"), {"scaled", py::bool_(true)}}, true)
        .def<&load_video>("load", {"self", "source"})
        .def<&play_video>("play", {"self"})
        .def<&pause_video>("pause", {"self"})
        .def<&stop_video>("stop", {"self"})
        .def<&seek_video>("seek", {"self", "seconds"})
        .def<&position_of>("position", {"self"})
        .def<&duration_of>("duration", {"self"})
        .def<&info_of>("info", {"self"})
        .def<&snapshot_of>("snapshot", {"self"})
        .def<&stats>("stats", {"self"})
        .attr("volume", property<&volume_get, &volume_set>("volume"))
        .attr("muted", property<&muted_get, &muted_set>("muted"))
        .attr("loop", property<&loop_get, &loop_set>("loop"))
        .build();
}
