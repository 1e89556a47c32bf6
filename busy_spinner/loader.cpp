#include "loader.hpp"

#include <cstdint>
#include <cstdio>

#include "colours.hpp"
#include "frames.hpp"
#include "korvane/calls.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/method.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"

namespace busy_spinner {

using korvane::call_method;
using korvane::checked;
using korvane::get;
using korvane::set;

#define NAME KORVANE_NAME

// A Python int made once per call site and kept for the life of the process.
#define INT(value)                                              \
    ([]() -> ::pybind11::handle {                               \
        static PyObject* const number = PyLong_FromLong(value); \
        return number;                                          \
    }())

namespace {

// The module and the canvas base, alive as long as the process: the classes refer to both.
PyObject* g_module = nullptr;
PyObject* g_canvas = nullptr;

py::object borrow(py::handle h) {
    return py::reinterpret_borrow<py::object>(h);
}

// The canvas as Tcl sees it: the interpreter object and the window's path name.
struct Window {
    explicit Window(py::handle canvas)
        : tkapp(get(canvas, NAME("tk"))), path(get(canvas, NAME("_w"))) {}

    // tkapp.call(*args), the command every canvas method of the toolkit ends in.
    template <typename... Args>
    py::object call(const Args&... args) const {
        return call_method(tkapp, NAME("call"), args...);
    }

    py::object tkapp;
    py::object path;
};

// A window size query; the interpreter answers with an int unless told to answer in strings.
long winfo_size(const Window& window, py::handle which) {
    py::object size = window.call(NAME("winfo"), which, window.path);
    if (!PyLong_CheckExact(size.ptr())) size = call_method(window.tkapp, NAME("getint"), size);
    const long value = PyLong_AsLong(size.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

// -- the Tcl command behind the timer and the destruction watch -------------------------------
//
// Each canvas owns one Tcl command, named from the canvas's identity as the toolkit names its
// own. The timer runs it with the argument "tick"; the destruction watch runs it without
// arguments, to cancel the pending ticks and remove the command. Because the timer's script is
// the command plus an argument, the toolkit's after_cancel cancels a tick without deleting the
// command.
//
// The watch is the "<Destroy>" binding of a bind tag of the plug-in's own, last in the canvas's
// tags, so a host that binds "<Destroy>" on the canvas (replacing what was bound there) cannot
// remove it. The tag's script finds the canvas's command by window path in an array of the
// interpreter, which goes with the interpreter.

// "<identity>spinner_tick", then `suffix`.
py::object command_text(py::handle canvas, const char* suffix) {
    const auto identity =
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(canvas.ptr()));
    char text[96];
    const int size = std::snprintf(text, sizeof text, "%lluspinner_tick%s", identity, suffix);
    return checked(PyUnicode_FromStringAndSize(text, size));
}

py::object command_name(py::handle canvas) {
    return command_text(canvas, "");
}

// A plain string script, so that after_cancel finds no command of that name to delete.
py::object tick_script(py::handle canvas) {
    return command_text(canvas, " tick");
}

bool is_tcl_error(py::error_already_set& error) {
    return error.matches(get(get(g_module, NAME("tk")), NAME("TclError")));
}

// Gives the canvas at `path` the plug-in's bind tag and records its command `name`; makes the
// tag's binding the first time in an interpreter.
const char* const kWatch = R"tcl({path name} {
    if {![namespace exists ::korvane_busy_spinner]} {
        namespace eval ::korvane_busy_spinner {
            variable ticks
            array set ticks {}
            proc release {path} {
                variable ticks
                if {[info exists ticks($path)]} {
                    set name $ticks($path)
                    unset ticks($path)
                    if {[llength [info commands $name]]} {$name}
                }
            }
        }
        bind KorvaneBusySpinner <Destroy> {::korvane_busy_spinner::release %W}
    }
    set ::korvane_busy_spinner::ticks($path) $name
    set tags [bindtags $path]
    if {"KorvaneBusySpinner" ni $tags} {
        bindtags $path [linsert $tags end KorvaneBusySpinner]
    }
})tcl";

// Cancels every pending timer whose script runs the command `name`: the chain of ticks, and any
// extra chain a caller started by running update_spinner while one was pending. Drops the
// record of the canvas at `path` if it still names that command.
const char* const kForget = R"tcl({name path} {
    foreach id [after info] {
        if {![catch {lindex [after info $id] 0 0} word] && $word eq $name} {
            after cancel $id
        }
    }
    if {[info exists ::korvane_busy_spinner::ticks($path)]
            && $::korvane_busy_spinner::ticks($path) eq $name} {
        unset ::korvane_busy_spinner::ticks($path)
    }
})tcl";

// The ticks running at the moment on this thread, innermost first: a canvas destroyed under one
// of them (by a host's draw_loader, say) must not be given a next tick.
struct RunningTick {
    PyObject* canvas;
    bool destroyed;
    RunningTick* outer;
};

thread_local RunningTick* g_running = nullptr;

class TickScope {
  public:
    explicit TickScope(py::handle canvas) : tick_{canvas.ptr(), false, g_running} {
        g_running = &tick_;
    }
    ~TickScope() { g_running = tick_.outer; }
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;

    bool destroyed() const { return tick_.destroyed; }

  private:
    RunningTick tick_;
};

// The canvas is gone: drop the pending ticks and the command.
void forget_window(py::handle canvas) {
    for (RunningTick* tick = g_running; tick != nullptr; tick = tick->outer)
        if (tick->canvas == canvas.ptr()) tick->destroyed = true;
    py::object tkapp = get(canvas, NAME("tk"));
    py::object name = command_name(canvas);
    call_method(tkapp, NAME("call"), NAME("apply"), NAME(kForget), name, get(canvas, NAME("_w")));
    py::object after_id = get(canvas, NAME("after_id"));
    const int pending = PyObject_IsTrue(after_id.ptr());
    if (pending < 0) throw py::error_already_set();
    if (pending) {
        call_method(tkapp, NAME("call"), NAME("after"), NAME("cancel"), after_id);
        set(canvas, NAME("after_id"), py::none());
    }
    release_colour(canvas);
    try {
        call_method(tkapp, NAME("deletecommand"), name);
    } catch (py::error_already_set& error) {
        if (!is_tcl_error(error)) throw;  // already removed
    }
}

// Whether the canvas's window exists; not when its whole application has been destroyed.
bool window_exists(py::handle canvas) {
    Window window(canvas);
    py::object exists;
    try {
        exists = window.call(NAME("winfo"), NAME("exists"), window.path);
    } catch (py::error_already_set& error) {
        if (!is_tcl_error(error)) throw;
        return false;
    }
    const int result = PyObject_IsTrue(exists.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

void run_tick(py::handle canvas) {
    try {
        call_method(canvas, NAME("update_spinner"));
    } catch (py::error_already_set& error) {
        // Destroyed under a tick without the watch (the host reset the canvas's bind tags):
        // stop quietly instead of failing on a window that no longer exists.
        if (error.matches(PyExc_SystemExit) || window_exists(canvas)) throw;
        forget_window(canvas);
    }
}

// Errors of a callback go where the toolkit sends them: the root's report_callback_exception.
void report(py::handle canvas, py::error_already_set& error) {
    py::object root = call_method(canvas, NAME("_root"));
    py::handle trace = error.trace() ? error.trace() : py::none();
    call_method(root, NAME("report_callback_exception"), error.type(), error.value(), trace);
}

PyObject* spinner_command(PyObject* canvas_ptr, PyObject* args) {
    // Removing the command may drop the last reference the toolkit holds to the canvas.
    py::object canvas = borrow(canvas_ptr);
    try {
        try {
            if (PyTuple_GET_SIZE(args) == 0)
                forget_window(canvas);
            else
                run_tick(canvas);
        } catch (py::error_already_set& error) {
            if (error.matches(PyExc_SystemExit)) throw;
            report(canvas, error);
        }
        Py_RETURN_NONE;
    } catch (...) {
        korvane::detail::restore_error();
        return nullptr;
    }
}

PyMethodDef g_command_def = {"spinner_tick", spinner_command, METH_VARARGS, nullptr};

void watch_window(py::handle canvas) {
    release_colour(canvas);  // a canvas initialised twice
    Window window(canvas);
    py::object name = command_name(canvas);
    py::object function = checked(PyCFunction_New(&g_command_def, canvas.ptr()));
    call_method(window.tkapp, NAME("createcommand"), name, function);
    window.call(NAME("apply"), NAME(kWatch), window.path, name);
}

// The delay handed to the timer: `delay` as an integer, at least 1 ms, since a chain of ticks
// due at once would keep the event loop from ever running out of events. A value that is no
// integer, or one beyond the timer's range (Tcl wraps some of those to "now"), raises here instead
// of reaching Tcl, which would read some strings as its own subcommands ("idle", "cancel"). Runs on
// every tick, hence the interpreter's C interface (bench/spinner.py, "tick ..., called").
py::object timer_delay(py::handle delay) {
    py::object number;
    if (PyLong_CheckExact(delay.ptr())) {
        number = borrow(delay);
    } else {
        PyObject* index = PyNumber_Index(delay.ptr());
        if (index == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError,
                         "delay must be an integer number of milliseconds, not %.200s",
                         Py_TYPE(delay.ptr())->tp_name);
            throw py::error_already_set();
        }
        number = py::reinterpret_steal<py::object>(index);
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow > 0) {
        PyErr_Format(PyExc_OverflowError, "delay of %S ms is too long for the timer", number.ptr());
        throw py::error_already_set();
    }
    const long long ms = overflow < 0 ? kShortestDelay : shortest_delay(value);
    if (ms == value && number.ptr() == delay.ptr()) return number;  // the common case: as given
    return checked(PyLong_FromLongLong(ms));
}

// -- BaseLoader ---------------------------------------------------------------------------------

void loader_init(py::handle self, py::handle frame, py::handle delay, py::handle options) {
    set(self, NAME("rowCol"), call_method(options, NAME("pop"), NAME("rowCol"), py::none()));
    py::object canvas_init = get(g_canvas, NAME("__init__"));
    py::object args = checked(PyTuple_Pack(2, self.ptr(), frame.ptr()));
    checked(PyObject_Call(canvas_init.ptr(), args.ptr(), options.ptr()));
    set(self, NAME("delay"), delay);
    set(self, NAME("angle"), INT(0));
    set(self, NAME("after_id"), py::none());
    watch_window(self);
}

// Integers this small step without overflow; anything else steps by the interpreter's rules.
constexpr long kPlainAngleLimit = 1L << 40;

py::object next_angle_of(py::handle angle) {
    if (PyLong_CheckExact(angle.ptr())) {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(angle.ptr(), &overflow);
        if (overflow == 0 && value > -kPlainAngleLimit && value < kPlainAngleLimit)
            return checked(PyLong_FromLong(next_angle(value)));
    }
    py::object sum = checked(PyNumber_Add(angle.ptr(), INT(kAngleStep).ptr()));
    return checked(PyNumber_Remainder(sum.ptr(), INT(kFullTurn).ptr()));
}

void update_spinner(py::handle self) {
    Window window(self);
    TickScope tick(self);
    window.call(window.path, NAME("delete"), NAME("all"));
    call_method(self, NAME("draw_loader"));
    set(self, NAME("angle"), next_angle_of(get(self, NAME("angle"))));
    if (tick.destroyed()) return;  // no tick may outlive the canvas
    py::object delay = timer_delay(get(self, NAME("delay")));
    py::object after_id = window.call(NAME("after"), delay, tick_script(self));
    set(self, NAME("after_id"), after_id);
}

void draw_nothing(py::handle) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

void start(py::handle self) {
    if (get(self, NAME("after_id")).is_none()) call_method(self, NAME("update_spinner"));
    py::object row_col = get(self, NAME("rowCol"));
    if (row_col.is_none()) {
        korvane::place_by_rule(self, row_col, get(self, NAME("pos_x")), get(self, NAME("pos_y")),
                               get(self, NAME("width")), get(self, NAME("height")));
    } else {
        // A grid cell needs no position or size: they are not read.
        korvane::place_by_rule(self, row_col, py::none(), py::none(), py::none(), py::none());
    }
}

void stop(py::handle self) {
    py::object after_id = get(self, NAME("after_id"));
    const int pending = PyObject_IsTrue(after_id.ptr());
    if (pending < 0) throw py::error_already_set();
    if (pending) {
        call_method(self, NAME("after_cancel"), after_id);
        set(self, NAME("after_id"), py::none());
    }
    Window window(self);
    window.call(window.path, NAME("delete"), NAME("all"));
}

// -- the styles ---------------------------------------------------------------------------------

void create_arc(const Window& window, py::handle start, py::handle extent) {
    window.call(window.path, NAME("create"), NAME("arc"), INT(RingBox::x0), INT(RingBox::y0),
                INT(RingBox::x1), INT(RingBox::y1), NAME("-start"), start, NAME("-extent"), extent,
                NAME("-style"), NAME("arc"));
}

void draw_ring(py::handle self) {
    py::object angle = get(self, NAME("angle"));
    create_arc(Window(self), angle, INT(kRingExtent));
}

py::object offset_angle(py::handle angle, long offset) {
    if (PyLong_CheckExact(angle.ptr())) {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(angle.ptr(), &overflow);
        if (overflow == 0 && value > -kPlainAngleLimit && value < kPlainAngleLimit)
            return checked(PyLong_FromLong(value + offset));
    }
    py::object step = checked(PyLong_FromLong(offset));
    return checked(PyNumber_Add(angle.ptr(), step.ptr()));
}

void draw_dual_ring(py::handle self) {
    Window window(self);
    py::object angle = get(self, NAME("angle"));
    create_arc(window, angle, INT(kDualRingExtent));
    create_arc(window, offset_angle(get(self, NAME("angle")), kDualRingOffset),
               INT(kDualRingExtent));
}

void draw_circle(py::handle self) {
    py::object angle = get(self, NAME("angle"));
    create_arc(Window(self), angle, INT(kCircleExtent));
}

void draw_bars(py::handle self) {
    Window window(self);
    // One size query each: nothing between the bars can change the canvas's size.
    const long width = winfo_size(window, NAME("width"));
    const long height = winfo_size(window, NAME("height"));
    hold_colour(self, window.tkapp, window.path, "black");
    for (const Box& box : bar_boxes(width, height)) {
        window.call(window.path, NAME("create"), NAME("rectangle"), py::float_(box.x0),
                    py::float_(box.y0), py::float_(box.x1), py::float_(box.y1), NAME("-fill"),
                    NAME("black"));
    }
}

// -- the factory --------------------------------------------------------------------------------

struct Style {
    const char* name;
    const char* class_name;
};

constexpr Style kStyles[] = {
    {"Ring", "RingLoader"},
    {"DualRing", "DualRingLoader"},
    {"Facebook", "FacebookLoader"},
    {"Circle", "CircleLoader"},
};

py::object create_loader(py::handle frame, py::handle loader_type, py::handle width,
                         py::handle height, py::handle row_col, py::handle delay) {
    for (const Style& style : kStyles) {
        if (!korvane::name_is(loader_type, style.name)) continue;
        py::object cls = get(g_module, py::str(style.class_name));
        PyObject* args[] = {nullptr,      frame.ptr(),   width.ptr(),
                            height.ptr(), row_col.ptr(), delay.ptr()};
        return checked(
            PyObject_Vectorcall(cls.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                KORVANE_KEYWORDS("width", "height", "rowCol", "delay").ptr()));
    }
    PyErr_SetObject(
        PyExc_ValueError,
        korvane::concat(NAME("Unknown loader type: "), korvane::text_of(loader_type)).ptr());
    throw py::error_already_set();
}

}  // namespace

void define_loaders(py::module_ module) {
    g_module = module.ptr();
    g_canvas = get(get(module, NAME("tk")), NAME("Canvas")).release().ptr();

    py::object base =
        korvane::ClassBuilder(module, "BaseLoader", py::make_tuple(py::handle(g_canvas)))
            .def<&loader_init>("__init__", {"self", "frame", {"delay", py::int_(100)}}, true)
            .def<&update_spinner>("update_spinner", {"self"})
            .def<&draw_nothing>("draw_loader", {"self"})
            .def<&start>("start", {"self"})
            .def<&stop>("stop", {"self"})
            .build();
    korvane::ClassBuilder(module, "RingLoader", py::make_tuple(base))
        .def<&draw_ring>("draw_loader", {"self"})
        .build();
    korvane::ClassBuilder(module, "DualRingLoader", py::make_tuple(base))
        .def<&draw_dual_ring>("draw_loader", {"self"})
        .build();
    korvane::ClassBuilder(module, "FacebookLoader", py::make_tuple(base))
        .def<&draw_bars>("draw_loader", {"self"})
        .build();
    korvane::ClassBuilder(module, "CircleLoader", py::make_tuple(base))
        .def<&draw_circle>("draw_loader", {"self"})
        .build();

    // A module-level function: outside a class the method object is a plain callable.
    py::object factory = korvane::method<&create_loader>(
        "create_loader",
        {"frame", "loader_type", "width", "height", "rowCol", {"delay", py::int_(100)}});
    korvane::set_method_module(factory, module.attr("__name__"));
    module.attr("create_loader") = factory;
}

}  // namespace busy_spinner
