// Module tkVideoPlayer: the Tk video label TkinterVideo, a tk.Label subclass whose picture is a
// photo image that the player engine fills.
#include <pybind11/pybind11.h>

#include <tcl.h>
#include <tk.h>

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

PyObject* g_tk = nullptr;     // the tkinter module
PyObject* g_label = nullptr;  // tkinter.Label

const char* const kCapsule = "tkVideoPlayer.engine";

const char* const kDoc =
    "TkinterVideo(master=None, scaled=True, **options)\n\n"
    "A label that plays a video. load(source) opens a file or URL and shows its first frame\n"
    "(OSError, FileNotFoundError for a missing file, when it cannot be played); play() starts\n"
    "or resumes, pause() holds the picture; stats() counts frames decoded, presented and\n"
    "dropped since the last load. The events <<Loaded>> and <<Ended>> tell the load and the\n"
    "end. With scaled true the picture fits the label, its aspect ratio kept; otherwise it\n"
    "keeps its own size. Further options go to the label.";

void free_engine(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Engine>*>(PyCapsule_GetPointer(capsule, kCapsule));
}

Engine& engine_of(py::handle self) {
    py::object capsule = get(self, NAME("_engine"));
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCapsule);
    if (pointer == nullptr) throw py::error_already_set();
    return **static_cast<std::shared_ptr<Engine>*>(pointer);
}

// The engine for an operation that drives Tk directly: only on Tk's own thread.
Engine& tk_engine_of(py::handle self, const char* operation) {
    Engine& engine = engine_of(self);
    if (!engine.on_tk_thread()) {
        PyErr_Format(PyExc_RuntimeError, "TkinterVideo.%s must be called from the Tk thread",
                     operation);
        throw py::error_already_set();
    }
    return engine;
}

[[noreturn]] void raise_tcl_error(const std::string& message) {
    PyErr_SetString(get(g_tk, NAME("TclError")).ptr(), message.c_str());
    throw py::error_already_set();
}

// The Tk stubs come from the interpreter that tkinter runs: no Tcl or Tk library is linked.
Tcl_Interp* interp_of(py::handle widget) {
    py::object address = call_method(get(widget, NAME("tk")), NAME("interpaddr"));
    auto* interp = static_cast<Tcl_Interp*>(PyLong_AsVoidPtr(address.ptr()));
    if (interp == nullptr) throw py::error_already_set();
    static bool stubs = false;
    if (!stubs) {
        if (Tcl_InitStubs(interp, "8.6", 0) == nullptr || Tk_InitStubs(interp, "8.6", 0) == nullptr)
            raise_tcl_error("tkVideoPlayer needs Tcl and Tk 8.6");
        stubs = true;
    }
    return interp;
}

void init(py::handle self, py::handle master, py::handle scaled, py::handle options) {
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
    const std::string path = py::str(get(self, NAME("_w")));
    Tk_Window window = nullptr;
    {
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
        window = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
        Tcl_RestoreInterpState(interp, state);
    }
    if (window == nullptr) raise_tcl_error("bad window path name \"" + path + "\"");
    const std::string photo_name = py::str(photo);
    auto* holder = new std::shared_ptr<Engine>(Engine::create(interp, window, photo_name, scale));
    PyObject* capsule = PyCapsule_New(holder, kCapsule, &free_engine);
    if (capsule == nullptr) {
        delete holder;
        throw py::error_already_set();
    }
    set(self, NAME("_engine"), py::reinterpret_steal<py::object>(capsule));
}

// FileNotFoundError and its siblings for the system's reasons, OSError for FFmpeg's own.
[[noreturn]] void raise_source_error(const video::SourceError& error, py::handle source,
                                     const std::string& name) {
    // OSError(errno, reason, source) reads "[Errno 2] No such file or directory: 'x.mp4'".
    py::object exception = error.error != 0
                               ? py::handle(PyExc_OSError)(error.error, error.reason, source)
                               : py::handle(PyExc_OSError)(error.message(name));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

void load_video(py::handle self, py::handle source) {
    Engine& engine = tk_engine_of(self, "load");
    if (engine.state() == Engine::State::gone)
        raise_tcl_error("bad window path name \"" + std::string(py::str(get(self, NAME("_w")))) +
                        "\"");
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
    const std::string name = py::str(path);
    std::unique_ptr<video::Decoder> decoder;
    try {
        py::gil_scoped_release unlocked;
        decoder = std::make_unique<video::Decoder>(location);
    } catch (const video::SourceError& error) {
        raise_source_error(error, path, name);
    }
    engine.load(std::move(decoder), location);
}

void play_video(py::handle self) {
    Engine& engine = tk_engine_of(self, "play");
    try {
        engine.play();
    } catch (const video::SourceError& error) {
        // Playing again after the end reopens a source that cannot seek; it may be gone.
        const std::string& source = engine.source();
        py::object name = korvane::checked(PyUnicode_DecodeFSDefaultAndSize(
            source.data(), static_cast<Py_ssize_t>(source.size())));
        raise_source_error(error, name, py::str(name));
    }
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
    py::module_ tk = py::module_::import("tkinter");
    g_tk = tk.release().ptr();
    g_label = get(g_tk, NAME("Label")).release().ptr();
    korvane::ClassBuilder(m, "TkinterVideo", py::make_tuple(py::handle(g_label)))
        .attr("__doc__", py::str(kDoc))
        .def<&init>("__init__", {"self", {"master", py::none()}, {"scaled", py::bool_(true)}}, true)
        .def<&load_video>("load", {"self", "source"})
        .def<&play_video>("play", {"self"})
        .def<&pause_video>("pause", {"self"})
        .def<&stats>("stats", {"self"})
        .build();
}
