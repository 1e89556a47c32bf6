#include "loader.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "bound.hpp"
#include "colours.hpp"
#include "frames.hpp"
#include "korvane/class_builder.hpp"
#include "korvane/fast.hpp"
#include "korvane/method.hpp"
#include "korvane/placement.hpp"
#include "korvane/properties.hpp"
#include "korvane/python.hpp"

namespace busy_spinner {

namespace fast = korvane::fast;
using namespace pybind11::literals;

namespace {

// -- the tick's own calls -----------------------------------------------------------------------
//
// A tick runs every `delay` milliseconds, so its calls take the interpreter's fast paths
// (bench/spinner.py, "tick <style>, run by the timer" and "tick <style>, called (timer
// cancelled)"): every canvas method of the toolkit ends in `tkapp.call(path, ...)`, and the tick
// makes that call itself.

// The canvas as Tcl sees it: the interpreter object and the window's path name.
struct Window {
    explicit Window(py::handle canvas)
        : tkapp(fast::get(canvas, KORVANE_NAME("tk"))),
          path(fast::get(canvas, KORVANE_NAME("_w"))) {}

    // tkapp.call(*args)
    template <typename... Args>
    py::object call(const Args&... args) const {
        return fast::call_method(tkapp, KORVANE_NAME("call"), args...);
    }

    py::object tkapp;
    py::object path;
};

// A window size query; the interpreter answers with an int unless told to answer in strings.
long winfo_size(const Window& window, py::handle which) {
    py::object size = window.call(KORVANE_NAME("winfo"), which, window.path);
    if (!py::isinstance<py::int_>(size))
        size = fast::call_method(window.tkapp, KORVANE_NAME("getint"), size);
    return size.cast<long>();
}

// Integers this small step without overflow; anything else steps by the interpreter's rules.
constexpr long kPlainAngleLimit = 1L << 40;

std::optional<long> plain_angle(py::handle angle) {
    const std::optional<long long> value = korvane::exact_int(angle);
    if (!value || *value <= -kPlainAngleLimit || *value >= kPlainAngleLimit) return std::nullopt;
    return static_cast<long>(*value);
}

// (angle + 5) % 360
py::object next_angle_of(py::handle angle) {
    if (std::optional<long> value = plain_angle(angle)) return py::int_(next_angle(*value));
    py::object sum = angle + py::int_(kAngleStep);
    return py::module_::import("operator").attr("mod")(sum, kFullTurn);
}

// angle + offset
py::object offset_angle(py::handle angle, long offset) {
    if (std::optional<long> value = plain_angle(angle)) return py::int_(*value + offset);
    return angle + py::int_(offset);
}

// The delay handed to the timer: `delay` as an integer, at least 1 ms, since a chain of ticks
// due at once would keep the event loop from ever running out of events. A value that is no
// integer, or one beyond the timer's range (Tcl wraps some of those to "now"), raises here
// instead of reaching Tcl, which would read some strings as its own subcommands ("idle",
// "cancel").
py::object timer_delay(py::handle delay) {
    std::optional<long long> value = korvane::exact_int(delay);
    py::int_ number;
    if (value) {
        number = py::reinterpret_borrow<py::int_>(delay);
    } else {
        try {
            number = py::module_::import("operator").attr("index")(delay);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_TypeError)) throw;
            throw py::type_error("delay must be an integer number of milliseconds, not " +
                                 korvane::type_name(delay));
        }
        value = korvane::exact_int(number);
    }
    if (!value && number > py::int_(0))  // beyond a long long
        korvane::raise(PyExc_OverflowError,
                       py::str("delay of {} ms is too long for the timer").format(number));
    const long long ms = value ? shortest_delay(*value) : kShortestDelay;
    if (value && ms == *value && number.is(delay)) return std::move(number);  // as given
    return py::int_(ms);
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
py::str command_text(py::handle canvas, const char* suffix) {
    const auto identity = reinterpret_cast<std::uintptr_t>(canvas.ptr());
    return py::str(std::to_string(identity) + "spinner_tick" + suffix);
}

py::str command_name(py::handle canvas) {
    return command_text(canvas, "");
}

// A plain string script, so that after_cancel finds no command of that name to delete.
py::str tick_script(py::handle canvas) {
    return command_text(canvas, " tick");
}

bool is_tcl_error(py::error_already_set& error) {
    return error.matches(bound->module.attr("tk").attr("TclError"));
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
    py::object tkapp = canvas.attr("tk");
    py::str name = command_name(canvas);
    tkapp.attr("call")("apply", kForget, name, canvas.attr("_w"));
    py::object after_id = canvas.attr("after_id");
    if (korvane::truth(after_id)) {
        tkapp.attr("call")("after", "cancel", after_id);
        canvas.attr("after_id") = py::none();
    }
    release_colour(canvas);
    try {
        tkapp.attr("deletecommand")(name);
    } catch (py::error_already_set& error) {
        if (!is_tcl_error(error)) throw;  // already removed
    }
}

// Whether the canvas's window exists; not when its whole application has been destroyed.
bool window_exists(py::handle canvas) {
    py::object exists;
    try {
        exists = canvas.attr("tk").attr("call")("winfo", "exists", canvas.attr("_w"));
    } catch (py::error_already_set& error) {
        if (!is_tcl_error(error)) throw;
        return false;
    }
    return korvane::truth(exists);
}

// The timer's tick (bench/spinner.py, "tick <style>, run by the timer").
void run_tick(py::handle canvas) {
    try {
        fast::call_method(canvas, KORVANE_NAME("update_spinner"));
    } catch (py::error_already_set& error) {
        // Destroyed under a tick without the watch (the host reset the canvas's bind tags):
        // stop quietly instead of failing on a window that no longer exists.
        if (error.matches(PyExc_SystemExit) || window_exists(canvas)) throw;
        forget_window(canvas);
    }
}

// Errors of a callback go where the toolkit sends them: the root's report_callback_exception.
void report(py::handle canvas, py::error_already_set& error) {
    py::object trace = error.trace() ? error.trace() : py::object(py::none());
    canvas.attr("_root")().attr("report_callback_exception")(error.type(), error.value(), trace);
}

// The canvas's Tcl command, bound to the canvas: "tick" from the timer, no argument from the
// destruction watch.
void spinner_command(py::handle bound_canvas, py::handle action) {
    // Removing the command may drop the last reference the toolkit holds to the canvas.
    auto canvas = py::reinterpret_borrow<py::object>(bound_canvas);
    try {
        if (action.is_none())
            forget_window(canvas);
        else
            run_tick(canvas);
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_SystemExit)) throw;
        report(canvas, error);
    }
}

void watch_window(py::handle canvas) {
    release_colour(canvas);  // a canvas initialised twice
    py::object tkapp = canvas.attr("tk");
    py::str name = command_name(canvas);
    py::object command = py::module_::import("types").attr("MethodType")(bound->command, canvas);
    tkapp.attr("createcommand")(name, command);
    tkapp.attr("call")("apply", kWatch, canvas.attr("_w"), name);
}

// -- BaseLoader ---------------------------------------------------------------------------------

void loader_init(py::handle self, py::handle frame, py::handle delay, py::handle options) {
    self.attr("rowCol") = options.attr("pop")("rowCol", py::none());
    bound->canvas.attr("__init__")(self, frame, **options);
    self.attr("delay") = delay;
    self.attr("angle") = 0;
    self.attr("after_id") = py::none();
    watch_window(self);
}

// One tick: see "the tick's own calls" above for its fast paths.
void update_spinner(py::handle self) {
    const Window window(self);
    TickScope tick(self);
    window.call(window.path, KORVANE_NAME("delete"), KORVANE_NAME("all"));
    fast::call_method(self, KORVANE_NAME("draw_loader"));
    fast::set(self, KORVANE_NAME("angle"), next_angle_of(fast::get(self, KORVANE_NAME("angle"))));
    if (tick.destroyed()) return;  // no tick may outlive the canvas
    py::object delay = timer_delay(fast::get(self, KORVANE_NAME("delay")));
    py::object after_id = window.call(KORVANE_NAME("after"), delay, tick_script(self));
    fast::set(self, KORVANE_NAME("after_id"), after_id);
}

void draw_nothing(py::handle /*self*/) {
    korvane::raise(PyExc_NotImplementedError);
}

void start(py::handle self) {
    if (self.attr("after_id").is_none()) self.attr("update_spinner")();
    py::object row_col = self.attr("rowCol");
    if (row_col.is_none()) {
        py::object x = self.attr("pos_x");
        py::object y = self.attr("pos_y");
        py::object width = self.attr("width");
        py::object height = self.attr("height");
        korvane::place_by_rule(self, row_col, x, y, width, height);
    } else {
        // A grid cell needs no position or size: they are not read.
        korvane::place_by_rule(self, row_col, py::none(), py::none(), py::none(), py::none());
    }
}

void stop(py::handle self) {
    py::object after_id = self.attr("after_id");
    if (korvane::truth(after_id)) {
        self.attr("after_cancel")(after_id);
        self.attr("after_id") = py::none();
    }
    self.attr("delete")("all");
}

// -- the styles: drawn on every tick (the bench lines above) ------------------------------------

void create_arc(const Window& window, py::handle start, int extent) {
    window.call(window.path, KORVANE_NAME("create"), KORVANE_NAME("arc"), py::int_(RingBox::x0),
                py::int_(RingBox::y0), py::int_(RingBox::x1), py::int_(RingBox::y1),
                KORVANE_NAME("-start"), start, KORVANE_NAME("-extent"), py::int_(extent),
                KORVANE_NAME("-style"), KORVANE_NAME("arc"));
}

void draw_ring(py::handle self) {
    create_arc(Window(self), fast::get(self, KORVANE_NAME("angle")), kRingExtent);
}

void draw_dual_ring(py::handle self) {
    const Window window(self);
    create_arc(window, fast::get(self, KORVANE_NAME("angle")), kDualRingExtent);
    create_arc(window, offset_angle(fast::get(self, KORVANE_NAME("angle")), kDualRingOffset),
               kDualRingExtent);
}

void draw_circle(py::handle self) {
    create_arc(Window(self), fast::get(self, KORVANE_NAME("angle")), kCircleExtent);
}

void draw_bars(py::handle self) {
    const Window window(self);
    // One size query each: nothing between the bars can change the canvas's size.
    const long width = winfo_size(window, KORVANE_NAME("width"));
    const long height = winfo_size(window, KORVANE_NAME("height"));
    hold_colour(self, window.tkapp, window.path, "black");
    for (const Box& box : bar_boxes(width, height)) {
        window.call(window.path, KORVANE_NAME("create"), KORVANE_NAME("rectangle"),
                    py::float_(box.x0), py::float_(box.y0), py::float_(box.x1), py::float_(box.y1),
                    KORVANE_NAME("-fill"), KORVANE_NAME("black"));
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
        if (korvane::name_is(loader_type, style.name))
            return bound->module.attr(style.class_name)(frame, "width"_a = width,
                                                        "height"_a = height, "rowCol"_a = row_col,
                                                        "delay"_a = delay);
    }
    korvane::raise(PyExc_ValueError, py::str("Unknown loader type: ") + py::str(loader_type));
}

// -- docstrings ---------------------------------------------------------------------------------

const char* const kBaseLoaderDoc =
    "A Tk canvas that animates itself: each tick clears it, draws one frame (draw_loader)\n"
    "and turns the rotation by 5 degrees. The four styles derive from it; create_loader\n"
    "makes them. A new canvas is idle, empty and not placed.\n"
    "\n"
    "Arguments:\n"
    "  frame    the parent container, a Tk widget\n"
    "  delay    milliseconds between ticks, an integer (below 1, ticks come every 1 ms)\n"
    "  options  canvas options (width, height, ...); a rowCol option is taken out and kept\n"
    "\n"
    "Attributes:\n"
    "  delay      the tick period, as given\n"
    "  angle      rotation of the next frame in degrees: 0, 5, ... 355, then 0 again\n"
    "  after_id   the pending tick's timer id, or None while idle\n"
    "  rowCol     None for absolute placement, or a grid cell (column, row)\n"
    "  pos_x, pos_y, width, height\n"
    "             where start() places the canvas when rowCol is None; set by the owner\n"
    "\n"
    "Destroying the canvas (or its window) cancels its pending ticks.";

const char* const kUpdateSpinnerDoc =
    "Runs one animation tick.\n"
    "\n"
    "Deletes every item, calls draw_loader(), sets angle to (angle + 5) % 360 and asks the\n"
    "timer for the next tick after delay ms, keeping its id in after_id. A delay that is no\n"
    "integer raises TypeError, one too long for the timer OverflowError; the frame drawn\n"
    "and the angle advanced stay. A tick run by the timer reports its error to the root's\n"
    "report_callback_exception, and the animation halts. Called directly while a tick is\n"
    "pending, it starts a second chain of ticks; start() never does.";

const char* const kDrawNothingDoc =
    "Draws one frame on the empty canvas; every style overrides it.\n"
    "\n"
    "On BaseLoader itself it raises NotImplementedError.";

const char* const kStartDoc =
    "Starts the animation unless it runs, then places the canvas.\n"
    "\n"
    "When idle (after_id is None) one tick runs at once, drawing the first frame and\n"
    "scheduling the next. Then, on every call, the canvas is placed: with place at x=pos_x,\n"
    "y=pos_y and size width by height when rowCol is None, otherwise with grid at column\n"
    "rowCol[0], row rowCol[1]. AttributeError when pos_x, pos_y, width or height is missing\n"
    "(after the first frame), IndexError for a cell of fewer than two elements.";

const char* const kStopDoc =
    "Stops the animation and clears the canvas.\n"
    "\n"
    "Cancels the pending tick, if after_id is set, and sets after_id to None; then deletes\n"
    "every item. The canvas stays placed and angle is kept, so start() resumes there.";

const char* const kRingDoc =
    "The \"Ring\" style: a half ring turning counter-clockwise. Drawn on the fixed box\n"
    "(10, 10)-(90, 90) whatever the canvas's size, so a canvas of 100 by 100 px shows it\n"
    "whole. Arguments and attributes as BaseLoader's.";

const char* const kDrawRingDoc =
    "Draws one frame: an arc from angle over 180 degrees.\n"
    "\n"
    "Outline only, in the toolkit's default black 1 px line, on the box (10, 10, 90, 90).";

const char* const kDualRingDoc =
    "The \"DualRing\" style: two quarter rings half a turn apart, turning counter-clockwise\n"
    "on the fixed box (10, 10)-(90, 90). Arguments and attributes as BaseLoader's.";

const char* const kDrawDualRingDoc =
    "Draws one frame: arcs of 90 degrees from angle and from angle + 180.\n"
    "\n"
    "Outlines only, in the toolkit's default black 1 px line, on the box (10, 10, 90, 90).";

const char* const kFacebookDoc =
    "The \"Facebook\" style: three black bars, centred on the canvas and not moving.\n"
    "Arguments and attributes as BaseLoader's.";

const char* const kDrawBarsDoc =
    "Draws one frame: three black bars centred on the canvas.\n"
    "\n"
    "The bars are 10 px wide and 5 px apart, 30, 20 and 30 px tall, centred on the canvas's\n"
    "current size; angle is not used, so every frame is the same. Before the canvas is\n"
    "mapped Tk reports a size of 1 by 1 px, and the bars lie around its top-left corner.";

const char* const kCircleDoc =
    "The \"Circle\" style: a circle with a one-degree gap turning counter-clockwise on the\n"
    "fixed box (10, 10)-(90, 90). Arguments and attributes as BaseLoader's.";

const char* const kDrawCircleDoc =
    "Draws one frame: an arc from angle over 359 degrees.\n"
    "\n"
    "Outline only, in the toolkit's default black 1 px line, on the box (10, 10, 90, 90).";

const char* const kCreateLoaderDoc =
    "Makes a spinner canvas of the named style, idle and not placed.\n"
    "\n"
    "loader_type is \"Ring\", \"DualRing\", \"Facebook\" or \"Circle\", compared exactly (case\n"
    "matters); width and height become the canvas's size in px, rowCol its grid cell or\n"
    "None, delay its tick period in ms. Returns the new RingLoader, DualRingLoader,\n"
    "FacebookLoader or CircleLoader. Any other name raises\n"
    "ValueError(\"Unknown loader type: <name>\"), and no canvas is made.";

}  // namespace

Bound* bound = nullptr;

void define_loaders(py::module_ module) {
    bound = new Bound{module,
                      module.attr("tk").attr("Canvas"),
                      korvane::method<&spinner_command>(
                          "spinner_tick", {"canvas", korvane::none_default("action")}),
                      {}};

    py::object base =
        korvane::ClassBuilder(module, "BaseLoader", py::make_tuple(bound->canvas))
            .doc(kBaseLoaderDoc)
            .def<&loader_init>("__init__", {"self", "frame", {"delay", py::int_(100)}},
                               "Makes the canvas in frame; see the class docstring.", true)
            .def<&update_spinner>("update_spinner", {"self"}, kUpdateSpinnerDoc)
            .def<&draw_nothing>("draw_loader", {"self"}, kDrawNothingDoc)
            .def<&start>("start", {"self"}, kStartDoc)
            .def<&stop>("stop", {"self"}, kStopDoc)
            .build();
    korvane::ClassBuilder(module, "RingLoader", py::make_tuple(base))
        .doc(kRingDoc)
        .def<&draw_ring>("draw_loader", {"self"}, kDrawRingDoc)
        .build();
    korvane::ClassBuilder(module, "DualRingLoader", py::make_tuple(base))
        .doc(kDualRingDoc)
        .def<&draw_dual_ring>("draw_loader", {"self"}, kDrawDualRingDoc)
        .build();
    korvane::ClassBuilder(module, "FacebookLoader", py::make_tuple(base))
        .doc(kFacebookDoc)
        .def<&draw_bars>("draw_loader", {"self"}, kDrawBarsDoc)
        .build();
    korvane::ClassBuilder(module, "CircleLoader", py::make_tuple(base))
        .doc(kCircleDoc)
        .def<&draw_circle>("draw_loader", {"self"}, kDrawCircleDoc)
        .build();

    // A module-level function: outside a class the method object is a plain callable.
    py::object factory = korvane::method<&create_loader>(
        "create_loader",
        {"frame", "loader_type", "width", "height", "rowCol", {"delay", py::int_(100)}}, false,
        kCreateLoaderDoc);
    korvane::set_method_module(factory, module.attr("__name__"));
    module.attr("create_loader") = factory;
}

}  // namespace busy_spinner
