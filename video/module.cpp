// Module tkVideoPlayer: the Tk video label TkinterVideo, a tk.Label subclass whose picture is a
// photo image that the player engine fills.
#include <pybind11/pybind11.h>

#include <tcl.h>
#include <tk.h>

#include <chrono>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "engine.hpp"
#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"

namespace {

namespace py = pybind11;
using korvane::call_method;
using korvane::get;
using korvane::set;
using video::Engine;

#define NAME KORVANE_NAME

py::handle g_tk;       // the tkinter module
py::handle g_label;    // tkinter.Label
py::handle g_nothing;  // a callable that does nothing

const char* const kCapsule = "tkVideoPlayer.engine";

const char* const kDoc =
    "TkinterVideo(master=None, scaled=True, **options)\n\n"
    "A label that plays a video. load(source) opens a file or URL and shows its first frame\n"
    "(OSError, FileNotFoundError for a missing file, when it cannot be played); play() starts\n"
    "or resumes, and after the end starts again (a source that cannot seek, a FIFO or a\n"
    "stream, is opened again in the background; when that fails, playback ends at once);\n"
    "pause() holds the picture; stats() counts frames decoded, presented and dropped since\n"
    "the last load. The events <<Loaded>> and <<Ended>> tell the load and the end. With\n"
    "scaled true the picture fits the label, its aspect ratio kept; otherwise it keeps its\n"
    "own size. Further options go to the label. Everything but stats() runs on the Tk thread.";

void free_engine(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Engine>*>(PyCapsule_GetPointer(capsule, kCapsule));
}

Engine& engine_of(py::handle self) {
    py::object capsule = get(self, NAME("_engine"));
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCapsule);
    if (pointer == nullptr) throw py::error_already_set();
    return **static_cast<std::shared_ptr<Engine>*>(pointer);
}

[[noreturn]] void raise_wrong_thread(const char* operation) {
    PyErr_Format(PyExc_RuntimeError, "TkinterVideo.%s must be called from the Tk thread",
                 operation);
    throw py::error_already_set();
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

[[noreturn]] void raise_tcl_error(py::handle message) {
    PyErr_SetObject(get(g_tk, NAME("TclError")).ptr(), message.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_bad_window(py::handle self) {
    raise_tcl_error(py::str("bad window path name \"{}\"").format(get(self, NAME("_w"))));
}

// A str as tkinter hands it to Tcl: UTF-8, undecodable bytes (surrogate escapes) as they were.
std::string tcl_text(py::handle text) {
    py::object encoded =
        korvane::checked(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    return py::bytes(encoded);
}

// The Tk stubs come from the interpreter that tkinter runs: no Tcl or Tk library is linked.
Tcl_Interp* interp_of(py::handle widget) {
    py::object address = call_method(get(widget, NAME("tk")), NAME("interpaddr"));
    auto* interp = static_cast<Tcl_Interp*>(PyLong_AsVoidPtr(address.ptr()));
    if (interp == nullptr) throw py::error_already_set();
    static bool stubs = false;
    if (!stubs) {
        if (Tcl_InitStubs(interp, "8.6", 0) == nullptr || Tk_InitStubs(interp, "8.6", 0) == nullptr)
            raise_tcl_error(py::str("tkVideoPlayer needs Tcl and Tk 8.6"));
        stubs = true;
    }
    return interp;
}

void init(py::handle self, py::handle master, py::handle scaled, py::handle options) {
    require_tk_thread(master);
    py::object label_init = get(g_label, NAME("__init__"));
    py::tuple args = py::make_tuple(self, master);
    korvane::checked(PyObject_Call(label_init.ptr(), args.ptr(), options.ptr()));

    PyObject* photo_args[] = {self.ptr()};
    py::object photo = korvane::checked(PyObject_Vectorcall(
        get(g_tk, NAME("PhotoImage")).ptr(), photo_args, 0, KORVANE_KEYWORDS("master").ptr()));
    PyObject* image_args[] = {self.ptr(), photo.ptr()};
    korvane::checked(PyObject_VectorcallMethod(NAME("configure").ptr(), image_args, 1,
                                               KORVANE_KEYWORDS("image").ptr()));
    set(self, NAME("_photo"), photo);

    const int scale = PyObject_IsTrue(scaled.ptr());
    if (scale < 0) throw py::error_already_set();
    Tcl_Interp* interp = interp_of(self);
    const std::string path = tcl_text(get(self, NAME("_w")));
    Tk_Window window = nullptr;
    {
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
        window = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
        Tcl_RestoreInterpState(interp, state);
    }
    if (window == nullptr) raise_bad_window(self);
    const std::string photo_name = tcl_text(korvane::text_of(photo));
    auto* holder = new std::shared_ptr<Engine>(Engine::create(interp, window, photo_name, scale));
    PyObject* capsule = PyCapsule_New(holder, kCapsule, &free_engine);
    if (capsule == nullptr) {
        delete holder;
        throw py::error_already_set();
    }
    set(self, NAME("_engine"), py::reinterpret_steal<py::object>(capsule));
}

// FileNotFoundError and its siblings for the system's reasons, OSError for FFmpeg's own.
[[noreturn]] void raise_source_error(const video::SourceError& error, py::handle source) {
    // OSError(errno, reason, source) reads "[Errno 2] No such file or directory: 'x.mp4'"; the
    // others "Cannot open video 'x.mp4': Invalid data found when processing input". A name
    // that is no UTF-8 (bytes of another encoding, kept as surrogate escapes) stays as it is.
    py::object exception =
        error.error != 0 ? py::handle(PyExc_OSError)(error.error, error.reason, source)
                         : py::handle(PyExc_OSError)(
                               py::str("{} '{}': {}")
                                   .format(error.what_, korvane::text_of(source), error.why()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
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
    py::object path = korvane::checked(PyOS_FSPath(source.ptr()));
    std::string location;
    if (PyBytes_Check(path.ptr())) {
        location = py::bytes(path);
    } else {
        py::object encoded = korvane::checked(PyUnicode_EncodeFSDefault(path.ptr()));
        location = py::bytes(encoded);
    }
    if (location.find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        throw py::error_already_set();
    }
    std::unique_ptr<video::Decoder> decoder;
    bool signalled = false;
    try {
        py::gil_scoped_release unlocked;
        decoder = std::make_unique<video::Decoder>(location, SignalCheck(signalled));
    } catch (const video::SourceError& error) {
        if (signalled) throw py::error_already_set();
        raise_source_error(error, path);
    }
    if (signalled) throw py::error_already_set();
    engine.load(std::move(decoder), location);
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
    g_label = get(g_tk, NAME("Label")).release();
    g_nothing = py::cpp_function([] {}).release();
    korvane::ClassBuilder(m, "TkinterVideo", py::make_tuple(py::handle(g_label)))
        .attr("__doc__", py::str(kDoc))
        .def<&init>("__init__", {"self", {"master", py::none()}, {"scaled", py::bool_(true)}}, true)
        .def<&load_video>("load", {"self", "source"})
        .def<&play_video>("play", {"self"})
        .def<&pause_video>("pause", {"self"})
        .def<&stats>("stats", {"self"})
        .build();
}
