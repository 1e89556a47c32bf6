"""Builds a window from a description of widgets and runs it, as the host does.

    python3 -m korvane.gallery [DESCRIPTION.json] [--screenshot FILE.png] [--seconds N]
    python3 -m korvane.gallery --version

Without a description the gallery of every widget is shown. With --seconds the window closes by
itself N seconds after the run started; with --screenshot it is captured into FILE.png just before
(after a short while when --seconds is not given) and the file's path is printed. A widget that
holds the run up past N seconds (by 5 more) ends it with status 1 and the line
"gallery: ... blocked past --seconds N".

The window needs a display: without one (DISPLAY unset, or a server that does not answer) the
gallery says so in one line and exits with status 2; `xvfb-run -a python3 -m korvane.gallery ...`
gives it a virtual one.

A description is a JSON object of at most 4 MiB:

    {"title": "...", "size": [width, height], "background": "#rrggbb",
     "qt_window": {"title": "...", "size": [width, height]},
     "widgets": [{"plugin": "RailSlider", "container": [x, y, width, height], "background": "...",
                  "args": {...}, "properties": {...}, "writes": [["name", value], ...],
                  "calls": [["method", {...}], ...], "on_click": ["method", {...}],
                  "caption": "...", "readout": true, "count_clicks": true,
                  "seek_bar": true}, ...]}

`plugin` names one of the six plug-ins; `args` are the constructor's arguments after the parent, by
name. A Tk widget gets a frame of its own at `container` in the window, coloured `background`
("window" gives it the window itself); a Qt widget goes into the Qt window, which takes the window's
background. `properties` becomes the widget's property store, `writes` go through `set_property` (a
"not supported" answer of the widget is reported as a line), `calls` are made in order, `on_click`
is called on a click on the widget, `readout` shows the widget's `value` beside it and
`count_clicks` counts the widget's `clicked` signal. `seek_bar` puts a RailSlider under a video
player (once its calls have loaded the clip): the bar follows the clip's position and a click or a
drag on it seeks. Captions and readouts are drawn light on a dark window and dark on a light one.
Text values may name `${RESOURCES_DIR}`, the host's resources directory.

A description is data: it names calls, it never holds code. `calls` and `on_click` take only the
operations below, each with the arguments it names, of the kinds it names; constructor arguments
are the plug-in's own, of their kinds, and so are the properties a widget hands on to its toolkit;
text is handed to the widgets as text, never as a script.
Pictures are file names in the resources directory; a clip is a local file, not a URL, and not a
FIFO, a device or a directory. The charts together hold at most 20000 data elements, each
number or text at any depth of their `data` counting one.

    RailSlider    set(value)  update_progress(value)  step_progress()
    BusySpinner   place(x, y, width, height, relx, rely, relwidth, relheight, anchor)
    PlotPanel     display_chart()
    ImageTile     update_styles()  update_image(image_path)
    SwatchPicker  display_color_picker(pos_x, pos_y, width, height)  place(...)
                  trigger_color_picker()  choose_color()  set_parent_color(color)
    ClipPlayer    load()  pack()  play()  pause()

A description that the runner refuses, or a widget that fails while it is built, is reported as one
line naming the widget, its plug-in and the problem, with exit status 2.
"""

from __future__ import annotations

import argparse
import faulthandler
import importlib
import importlib.metadata
import io
import json
import math
import os
import re
import stat
import sys
import threading
import time
import tkinter as tk
from collections.abc import Callable, Sequence
from pathlib import Path
from types import TracebackType
from typing import TYPE_CHECKING, Any, NoReturn

from korvane.shared import utils

if TYPE_CHECKING:
    from PyQt5 import QtCore, QtWidgets

DEFAULT_DESCRIPTION = Path(__file__).resolve().parent / "examples" / "gallery.json"
BACKGROUND = "#1e2430"
LIGHT_TEXT = "#e0e6f0"
DARK_TEXT = "#1a1e26"
WIDGET_FIELDS = {"plugin", "container", "background", "args", "properties", "writes", "calls",
                 "on_click", "caption", "readout", "count_clicks", "seek_bar"}
SEEK_BAR_HEIGHT = 24

# What one description may ask for. A description is passed around like a document, so it must
# not be able to make the runner read, draw or decode without end.
MAX_DESCRIPTION_BYTES = 4 * 1024 * 1024
MAX_SECONDS = 24 * 60 * 60
MAX_SIDE = 4096               # the largest width, height or coordinate, in pixels
MAX_WIDGETS = 256
MAX_CALLS = 64                # per widget
MAX_DEPTH = 32                # nesting of lists and objects in values
MAX_WIDGET_PIXELS = 32 << 20  # the widgets' areas together: each area is drawn into memory
MAX_CHART_POINTS = 20000      # chart data elements together: each becomes a drawn artist
MAX_PLAYERS = 8               # each loaded clip decodes on threads of its own
# How long past --seconds the runner waits for a widget that holds it up before it ends the run.
# The window closes at --seconds when nothing blocks, well within this.
WATCHDOG_GRACE = 5.0
# Then, for a widget that blocks holding the interpreter (no Python thread can run to report it),
# the interpreter's own fault handler ends the process with status 1 and its traceback.
WATCHDOG_BACKSTOP = 5.0


class DescriptionError(Exception):
    """A description the runner refuses; the message names the widget and the field."""


class NoDisplay(Exception):
    """Tk found no display to open its window on; the message says what to do."""


def version() -> str:
    """The project's version: the build writes it into the package; an install by pip, which
    takes the package from the sources, has it in the distribution's metadata."""
    try:
        from korvane._version import __version__
    except ImportError:
        return importlib.metadata.version("korvane-standin")
    return __version__


def _fail(where: str, field: str, problem: str) -> NoReturn:
    raise DescriptionError(f"{where}: field '{field}': {problem}")


def _one_line(error):
    """An error as the report shows it: its type and its message on one line."""
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def _expand(value):
    """Resolves ${RESOURCES_DIR} in text values, however deep."""
    if isinstance(value, str):
        return value.replace("${RESOURCES_DIR}", str(utils.RESOURCES_DIR))
    if isinstance(value, list):
        return [_expand(v) for v in value]
    if isinstance(value, dict):
        return {k: _expand(v) for k, v in value.items()}
    return value


# -- kinds of values -------------------------------------------------------------------------------
# A kind is (what it is called in a message, test). Booleans are no numbers here, though Python
# counts them as integers.

def _is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _is_number(value):
    return (_is_whole(value) or isinstance(value, float)) and math.isfinite(value)


def _within(low, high):
    return lambda value: _is_whole(value) and low <= value <= high


_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.,-]*:")


def _is_picture(value):
    """A file name in the resources directory (subdirectories allowed, nothing outside it)."""
    if not isinstance(value, str):
        return False
    try:
        resources = os.path.realpath(utils.RESOURCES_DIR)
        path = os.path.realpath(os.path.join(resources, value))
    except ValueError:  # a NUL in the name
        return False
    return os.path.commonpath([resources, path]) == resources


def _is_colour(value):
    try:
        utils.rgba_to_rgb(value)
    except ValueError:
        return False
    return True


TEXT = ("text", lambda v: isinstance(v, str))
NUMBER = ("a number", _is_number)
IDENT = ("text or a whole number", lambda v: isinstance(v, str) or _is_whole(v))
SIDE = (f"whole pixels from 1 to {MAX_SIDE}", _within(1, MAX_SIDE))
COORD = (f"whole pixels from -{MAX_SIDE} to {MAX_SIDE}", _within(-MAX_SIDE, MAX_SIDE))
CELL = ("[column, row], two whole numbers from 0 to 1000",
        lambda v: isinstance(v, list) and len(v) == 2 and all(_within(0, 1000)(c) for c in v))
PICTURE = ("a file name in the resources directory", _is_picture)
def _is_clip(value):
    """A local path, no URL; a name that exists must be a plain file: a FIFO with no writer, a
    device or a directory would hold the player up opening or reading it. A missing file is the
    player's to report."""
    if not isinstance(value, str) or not value or _URL.match(value):
        return False
    try:
        return stat.S_ISREG(os.stat(value).st_mode)
    except FileNotFoundError:
        return True
    except (OSError, ValueError):  # not a directory on the way, a NUL in the name
        return False


CLIP = ("the path of a local file (no URL, no FIFO, device or directory)", _is_clip)
COLOUR = ("a colour (#rgb, #rrggbb, #rrggbbaa, rgb(...), rgba(...) or a name)", _is_colour)
ANCHOR = ("one of n, ne, e, se, s, sw, w, nw, center",
          lambda v: v in ("n", "ne", "e", "se", "s", "sw", "w", "nw", "center"))

PLACE = {"x": COORD, "y": COORD, "width": SIDE, "height": SIDE, "relx": NUMBER, "rely": NUMBER,
         "relwidth": NUMBER, "relheight": NUMBER, "anchor": ANCHOR}

# Per plug-in: the constructor's arguments after the parent, the operations a description may call,
# with their arguments, and the kinds of the named properties that a widget hands on to its toolkit
# (the picture box writes its colour and rank into its style sheet). Nothing else of a widget is
# reachable from a description.
PLUGINS: dict[str, dict[str, Any]] = {
    "RailSlider": {
        "args": {"id": IDENT, "back_color": TEXT, "fore_color": TEXT, "text_font": TEXT,
                 "width": SIDE, "height": SIDE, "type": TEXT, "pos_x": COORD, "pos_y": COORD,
                 "minimum": NUMBER, "maximum": NUMBER, "step": NUMBER, "zIndex": NUMBER,
                 "rowCol": CELL},
        "calls": {"set": {"value": NUMBER}, "update_progress": {"value": NUMBER},
                  "step_progress": {}},
        "properties": {"value": NUMBER, "posX": COORD, "posY": COORD, "width": SIDE,
                       "height": SIDE, "zIndex": NUMBER},
    },
    "BusySpinner": {
        "args": {"id": IDENT, "image_path": TEXT, "type": TEXT, "pos_x": COORD, "pos_y": COORD,
                 "width": SIDE, "height": SIDE, "loader_type": TEXT, "zIndex": NUMBER,
                 "rowCol": CELL},
        "calls": {"place": PLACE},
    },
    "PlotPanel": {
        "args": {"id": IDENT, "back_color": TEXT, "width": SIDE, "height": SIDE, "type": TEXT,
                 "pos_x": COORD, "pos_y": COORD, "chart_options": TEXT, "zIndex": NUMBER,
                 "rowCol": CELL},
        "calls": {"display_chart": {}},
        "properties": {"title": TEXT},
    },
    "ImageTile": {
        "args": {"id": IDENT, "back_color": TEXT, "fore_color": TEXT,
                 "font_color_opacity": NUMBER, "bgImageName": PICTURE, "pos_x": COORD,
                 "pos_y": COORD, "type": TEXT, "width": SIDE, "height": SIDE, "zIndex": NUMBER,
                 "rowCol": CELL},
        "calls": {"update_styles": {}, "update_image": {"image_path": PICTURE}},
        "properties": {"posX": COORD, "posY": COORD, "width": SIDE, "height": SIDE,
                       "zIndex": NUMBER, "bgImageName": PICTURE, "backColor": COLOUR},
    },
    "SwatchPicker": {
        "args": {"id": IDENT, "back_color": TEXT, "type": TEXT, "zIndex": NUMBER},
        "calls": {"display_color_picker": {"pos_x": COORD, "pos_y": COORD, "width": SIDE,
                                           "height": SIDE},
                  "place": PLACE, "trigger_color_picker": {}, "choose_color": {},
                  "set_parent_color": {"color": TEXT}},
    },
    "ClipPlayer": {
        "args": {"id": IDENT, "width": SIDE, "height": SIDE, "type": TEXT, "pos_x": COORD,
                 "pos_y": COORD, "video_link": CLIP, "zIndex": NUMBER, "rowCol": CELL},
        "calls": {"load": {}, "pack": {}, "play": {}, "pause": {}},
    },
}

# A property name: a camel-case name, then path segments. The widget's hook writes the attribute
# "__" + name, so a name must never spell one of Python's own.
_PROPERTY = re.compile(r"[A-Za-z][A-Za-z0-9]*(/[A-Za-z0-9][A-Za-z0-9_-]*)*")


def _value(value, kind, where, field, name):
    described, test = kind
    if not test(value):
        _fail(where, field, f"{name}: expected {described}, got {json.dumps(value)[:60]}")
    return value


def _data(value, where, field, depth=0):
    """Property values: text, numbers, true/false, lists and objects of them."""
    if depth > MAX_DEPTH:
        _fail(where, field, f"nested deeper than {MAX_DEPTH}")
    if isinstance(value, list):
        for item in value:
            _data(item, where, field, depth + 1)
    elif isinstance(value, dict):
        for item in value.values():
            _data(item, where, field, depth + 1)
    elif not (isinstance(value, (str, bool)) or _is_number(value)):
        _fail(where, field, f"expected text, a number, true or false, or a list or object of "
                            f"them, got {json.dumps(value)[:60]}")
    return value


def _size(value, where, field):
    if (not isinstance(value, list) or len(value) != 2
            or not all(_within(1, MAX_SIDE)(v) for v in value)):
        _fail(where, field, f"expected [width, height] in whole pixels from 1 to {MAX_SIDE}")
    return value


def _call(value, where, field, plugin):
    """["method", {arguments}] naming one of the plug-in's operations; returns the arguments."""
    if (not isinstance(value, list) or not 1 <= len(value) <= 2 or not isinstance(value[0], str)
            or (len(value) == 2 and not isinstance(value[1], dict))):
        _fail(where, field, f"expected [method, {{arguments}}], got {json.dumps(value)[:60]}")
    method, kwargs = value[0], _expand(value[1] if len(value) > 1 else {})
    allowed = PLUGINS[plugin]["calls"]
    if method not in allowed:
        _fail(where, field, f"{method}: not an operation a description may call "
                            f"({plugin} takes {', '.join(allowed)})")
    for name, argument in kwargs.items():
        if name not in allowed[method]:
            _fail(where, field, f"{method}: no argument '{name}'")
        _value(argument, allowed[method][name], where, field, f"{method}: {name}")
    return kwargs


def _area(arguments):
    width, height = arguments.get("width"), arguments.get("height")
    return width * height if _is_whole(width) and _is_whole(height) else 0


def _chart_points(chart_options):
    """How many data elements a chart options text holds (0 when it does not read as JSON: the
    widget reports that itself)."""
    try:
        document = json.loads(chart_options.replace("True", "true").replace("False", "false"))
    except (ValueError, RecursionError):
        return 0
    data = document.get("data") if isinstance(document, dict) else None
    if isinstance(data, str):
        return len(data)
    if not isinstance(data, (list, dict)):
        return 0
    # Every element at any depth is drawn or read: each leaf counts, however deep it is nested.
    leaves, pending = 0, [data]
    while pending:
        value = pending.pop()
        if isinstance(value, dict):
            pending.extend(value.values())
        elif isinstance(value, list):
            pending.extend(value)
        else:
            leaves += 1
    return leaves


class _Budget:
    """The description's demands on memory, added up over its widgets."""

    def __init__(self):
        self.pixels = self.chart_points = self.players = 0

    def spend(self, where, field, pixels=0, chart_points=0, players=0):
        self.pixels += pixels
        self.chart_points += chart_points
        self.players += players
        if self.pixels > MAX_WIDGET_PIXELS:
            _fail(where, field, f"the widgets together cover more than {MAX_WIDGET_PIXELS >> 20} "
                                "million pixels")
        if self.chart_points > MAX_CHART_POINTS:
            _fail(where, field, f"the charts together hold more than {MAX_CHART_POINTS} data "
                                "elements")
        if self.players > MAX_PLAYERS:
            _fail(where, field, f"more than {MAX_PLAYERS} clips are loaded")


def _shown(text):
    """Text from a description as a message shows it: one line, not too long."""
    text = " ".join(text.split())
    return text if len(text) <= 40 else text[:37] + "..."


def check_widget(index: int, entry: Any, budget: _Budget | None = None) -> str:
    """Checks one widget entry against what its plug-in takes; returns the name reports use."""
    budget = budget or _Budget()
    where = f"widget {index}"
    if not isinstance(entry, dict):
        raise DescriptionError(f"{where}: expected an object")
    plugin = entry.get("plugin")
    if not isinstance(plugin, str) or not plugin:
        _fail(where, "plugin", "expected the plug-in's module name")
    where = f"widget {index} ({_shown(plugin)})"
    if plugin not in PLUGINS:
        _fail(where, "plugin", f"no such plug-in (one of {', '.join(PLUGINS)})")
    unknown = sorted(set(entry) - WIDGET_FIELDS)
    if unknown:
        _fail(where, _shown(unknown[0]), "unknown field")
    container = entry.get("container")
    if container is not None and container != "window" and (
            not isinstance(container, list) or len(container) != 4
            or not all(COORD[1](v) for v in container[:2])
            or not all(SIDE[1](v) for v in container[2:])):
        _fail(where, "container", "expected [x, y, width, height] in whole pixels or \"window\"")
    for field in ("args", "properties"):
        if not isinstance(entry.get(field, {}), dict):
            _fail(where, field, "expected an object")
    args = _expand(entry.get("args", {}))
    kinds = PLUGINS[plugin]["args"]
    for name, value in args.items():
        if name not in kinds:
            _fail(where, "args", f"{_shown(name)}: not an argument of {plugin}")
        _value(value, kinds[name], where, "args", name)
    named = PLUGINS[plugin].get("properties", {})
    for name, value in _expand(entry.get("properties", {})).items():
        _data(value, where, "properties")
        if name in named:
            _value(value, named[name], where, "properties", name)
    writes = entry.get("writes", [])
    if not isinstance(writes, list) or not all(
            isinstance(w, list) and len(w) == 2 and isinstance(w[0], str) for w in writes):
        _fail(where, "writes", "expected a list of [name, value]")
    for name, value in writes:
        if not _PROPERTY.fullmatch(name):
            _fail(where, "writes", f"{_shown(name)}: expected a property name or path")
        _data(value, where, "writes")
        if name in named:
            _value(_expand(value), named[name], where, "writes", name)
    calls = entry.get("calls", [])
    if not isinstance(calls, list):
        _fail(where, "calls", "expected a list of [method, {arguments}]")
    if len(calls) + len(writes) > MAX_CALLS:
        _fail(where, "calls", f"more than {MAX_CALLS} calls and writes")
    loads = 0
    for call in calls:
        kwargs = _call(call, where, "calls", plugin)
        budget.spend(where, "calls", pixels=_area(kwargs))
        loads += call[0] == "load"
    if loads > 1:
        _fail(where, "calls", "load: a second load would make a second player")
    if "on_click" in entry:
        _call(entry["on_click"], where, "on_click", plugin)
    for field in ("caption", "background"):
        if not isinstance(entry.get(field, ""), str):
            _fail(where, field, "expected text")
    for field in ("readout", "count_clicks", "seek_bar"):
        if not isinstance(entry.get(field, False), bool):
            _fail(where, field, "expected true or false")
    if entry.get("seek_bar") and not isinstance(container, list):
        _fail(where, "seek_bar", "needs the widget's container as [x, y, width, height]")
    points = _chart_points(args["chart_options"]) if "chart_options" in args else 0
    budget.spend(where, "args", pixels=_area(args), chart_points=points, players=loads)
    return where


def check_description(description: Any) -> list[str]:
    if not isinstance(description, dict):
        raise DescriptionError("expected a JSON object")
    for field in ("title", "background"):
        if not isinstance(description.get(field, ""), str):
            raise DescriptionError(f"field '{field}': expected text")
    _size(description.get("size", [800, 600]), "window", "size")
    qt_window = description.get("qt_window", {})
    if not isinstance(qt_window, dict):
        raise DescriptionError("field 'qt_window': expected an object")
    if not isinstance(qt_window.get("title", ""), str):
        raise DescriptionError("qt_window: field 'title': expected text")
    _size(qt_window.get("size", [320, 240]), "qt_window", "size")
    widgets = description.get("widgets")
    if not isinstance(widgets, list):
        raise DescriptionError("field 'widgets': expected a list")
    if len(widgets) > MAX_WIDGETS:
        raise DescriptionError(f"field 'widgets': more than {MAX_WIDGETS} widgets")
    budget = _Budget()
    return [check_widget(i, w, budget) for i, w in enumerate(widgets)]


def _no_constant(name):
    raise DescriptionError(f"not valid JSON: {name} is no JSON number")


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise DescriptionError(f"not valid JSON: the number {text[:20]} is out of range")
    return value


def load_description(path: str | os.PathLike[str]) -> Any:
    """Reads and parses a description; more than MAX_DESCRIPTION_BYTES is refused unread."""
    try:
        with open(path, "rb") as file:
            data = file.read(MAX_DESCRIPTION_BYTES + 1)
    except OSError as error:
        raise DescriptionError(f"cannot read it: {error.strerror}") from None
    if len(data) > MAX_DESCRIPTION_BYTES:
        raise DescriptionError(f"larger than {MAX_DESCRIPTION_BYTES >> 20} MiB, the most a "
                               "description may be")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise DescriptionError(f"not UTF-8 text ({error.reason} at byte {error.start})") from None
    try:
        return json.loads(text, parse_constant=_no_constant, parse_float=_finite)
    except json.JSONDecodeError as error:
        raise DescriptionError(f"not valid JSON: {error}") from None
    except RecursionError:
        raise DescriptionError("not valid JSON here: nested too deeply") from None
    except ValueError as error:  # an integer of more digits than Python converts
        raise DescriptionError(f"not valid JSON here: {_one_line(error)}") from None


def _relative_luminance(rgb):
    """WCAG's relative luminance of a colour given as 16-bit channels (as winfo_rgb gives them)."""
    def linear(channel):
        c = channel / 65535
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def text_colour(window: tk.Misc, background: str) -> str:
    """The text colour, light or dark, that contrasts more with the background."""
    ground = _relative_luminance(window.winfo_rgb(background))
    light = _relative_luminance(window.winfo_rgb(LIGHT_TEXT))
    dark = _relative_luminance(window.winfo_rgb(DARK_TEXT))
    return LIGHT_TEXT if (light + 0.05) / (ground + 0.05) >= (ground + 0.05) / (dark + 0.05) \
        else DARK_TEXT


def hex_colour(window: tk.Misc, colour: str) -> str:
    """Any Tk colour as #rrggbb, which every toolkit reads."""
    r, g, b = (c >> 8 for c in window.winfo_rgb(colour))
    return f"#{r:02x}{g:02x}{b:02x}"


def tk_window(widget: object) -> tk.Misc | None:
    """The Tk window that shows a widget (the widget itself, or the one it holds)."""
    if isinstance(widget, tk.Misc):
        return widget
    for name in ("loader", "video_frame"):
        window = getattr(widget, name, None)
        if isinstance(window, tk.Misc):
            return window
    canvas = getattr(widget, "canvas", None)
    if canvas is not None and hasattr(canvas, "get_tk_widget"):
        return canvas.get_tk_widget()
    return None


class Gallery:
    """One Tk window and, when a Qt widget is described, one Qt window beside it."""

    def __init__(self, description: dict[str, Any]) -> None:
        self.description = description
        try:
            self.root = tk.Tk()
        except tk.TclError as error:
            if not os.environ.get("DISPLAY"):
                raise NoDisplay("set DISPLAY or run under xvfb-run") from None
            # A display named but not answering: Tk's message names it.
            raise NoDisplay(f"{' '.join(str(error).split())}: set DISPLAY to a running X server "
                            "or run under xvfb-run") from None
        # A failing click or timer is reported as one line, like a failing description.
        self.root.report_callback_exception = self.report_callback_error
        width, height = description.get("size", [800, 600])
        self.root.title(description.get("title", "Widget gallery"))
        self.root.geometry(f"{width}x{height}+0+0")
        try:
            self.root.configure(bg=description.get("background", BACKGROUND))
        except tk.TclError as error:
            self.root.destroy()
            raise DescriptionError(f"window: field 'background': {_one_line(error)}") from None
        self.qt_app: QtCore.QCoreApplication | None = None
        self.qt_window: QtWidgets.QWidget | None = None
        self.widgets: list[Any] = []
        self.readouts: list[tuple[tk.Label, Any]] = []
        self.labels: list[tk.Label] = []  # captions and readouts: they follow the window's colour
        self.labels_on: str | None = None
        self.seek_bars: list[Any] = []
        self.busy = "a widget"  # what the watchdog names when the run is held up

    @staticmethod
    def report_callback_error(kind: type[BaseException], error: BaseException,
                              _traceback: TracebackType | None) -> None:
        print(f"gallery: {_one_line(error)}", file=sys.stderr, flush=True)

    def close(self) -> None:
        if self.qt_window is not None:
            self.qt_window.close()
        try:
            self.root.destroy()
        except tk.TclError:  # already gone
            pass

    # -- Qt side ---------------------------------------------------------------------------

    def qt_parent(self) -> QtWidgets.QWidget:
        if self.qt_window is None:
            from PyQt5 import QtWidgets

            self.qt_app = QtWidgets.QApplication.instance() or QtWidgets.QApplication(sys.argv[:1])
            options = self.description.get("qt_window", {})
            width, height = options.get("size", [320, 240])
            self.qt_window = QtWidgets.QWidget()
            self.qt_window.setWindowTitle(options.get("title", "Qt widgets"))
            # The colour goes into the style sheet as #rrggbb only, whatever the description wrote.
            background = hex_colour(self.root, self.root["bg"])
            self.qt_window.setStyleSheet(f"background-color: {background}; "
                                         f"color: {text_colour(self.root, background)};")
            tk_width = self.description.get("size", [800, 600])[0]
            self.qt_window.setGeometry(tk_width + 10, 0, width, height)  # beside the Tk window
            self.qt_window.setFixedSize(width, height)
        return self.qt_window

    @staticmethod
    def is_qt_class(cls: object) -> bool:
        widgets = sys.modules.get("PyQt5.QtWidgets")
        return widgets is not None and isinstance(cls, type) and issubclass(cls, widgets.QWidget)

    def pump_qt(self) -> None:
        if self.qt_app is not None:
            self.qt_app.processEvents()
        self.root.after(15, self.pump_qt)

    # -- building --------------------------------------------------------------------------

    def label(self, **options: Any) -> tk.Label:
        """A caption or readout on the window, in a colour that reads on it."""
        background = self.root["bg"]
        label = tk.Label(self.root, fg=text_colour(self.root, background), bg=background,
                         **options)
        self.labels.append(label)
        return label

    def follow_window_colour(self) -> None:
        """Recolours the captions and readouts once the window's colour has changed (a swatch
        can paint it)."""
        background = self.root["bg"]
        if background != self.labels_on:
            self.labels_on = background
            foreground = text_colour(self.root, background)
            for label in self.labels:
                label.config(fg=foreground, bg=background)

    def container(self, where: str, entry: dict[str, Any]) -> tk.Misc:
        rect = entry.get("container")
        if rect == "window":
            return self.root
        try:
            frame = tk.Frame(self.root, bg=entry.get("background", self.root["bg"]), bd=0,
                             highlightthickness=0)
        except tk.TclError as error:
            _fail(where, "background", _one_line(error))
        if rect is not None:
            x, y, width, height = rect
            frame.place(x=x, y=y, width=width, height=height)
            if entry.get("caption"):
                self.label(text=entry["caption"], font="TkDefaultFont 8").place(x=x, y=y - 18)
        return frame

    def add(self, where: str, entry: dict[str, Any]) -> Any:
        self.busy = where
        plugin = entry["plugin"]
        try:
            module = importlib.import_module(plugin)
        except ImportError as error:
            _fail(where, "plugin", f"cannot load it ({_one_line(error)})")
        cls = getattr(module, plugin, None)
        if cls is None:
            _fail(where, "plugin", f"the module defines no class {plugin}")
        qt = self.is_qt_class(cls)
        parent = self.qt_parent() if qt else self.container(where, entry)
        try:
            widget = cls(parent, **_expand(entry.get("args", {})))
        except Exception as error:  # the widget's own refusal: a style, an option, a colour
            _fail(where, "args", _one_line(error))
        if "properties" in entry:
            try:
                store = getattr(widget, "properties", None)
                if isinstance(store, dict):
                    store.update(_expand(entry["properties"]))
                else:
                    widget.properties = _expand(entry["properties"])
            except Exception as error:
                _fail(where, "properties", _one_line(error))
        for name, value in entry.get("writes", []):
            try:
                widget.set_property(name, _expand(value))
            except Exception as error:  # the widget's own answer to a write it does not support
                if "not supported" not in str(error):
                    _fail(where, "writes", f"{name}: {_one_line(error)}")
                print(f"{where}: {name}: {' '.join(str(error).split())}")
        for call in entry.get("calls", []):
            method, kwargs = call[0], _expand(call[1] if len(call) > 1 else {})
            try:
                getattr(widget, method)(**kwargs)
            except Exception as error:  # a missing clip, a bad colour, a wrong argument
                _fail(where, "calls", f"{method}: {_one_line(error)}")
        if "on_click" in entry:
            self.bind_click(where, widget, entry["on_click"])
        if entry.get("readout"):
            self.add_readout(widget, entry)
        if entry.get("count_clicks") and qt:
            self.add_click_counter(widget)
        if entry.get("seek_bar"):
            self.add_seek_bar(where, widget, entry)
        self.widgets.append(widget)
        return widget

    def bind_click(self, where: str, widget: Any, call: list[Any]) -> None:
        # The handler is a Python function; the call's name and arguments were checked against
        # the plug-in's operations, so nothing of the description reaches Tk as a script.
        method = getattr(widget, call[0], None)
        window = tk_window(widget)
        if method is None or window is None:
            _fail(where, "on_click", f"the widget cannot be clicked into {call[0]}")
        kwargs = _expand(call[1] if len(call) > 1 else {})

        def click(_event):
            try:
                method(**kwargs)
            except Exception as error:  # the window runs on; the click is reported
                print(f"gallery: {where}: on_click: {call[0]}: {_one_line(error)}",
                      file=sys.stderr, flush=True)

        window.bind("<Button-1>", click, add="+")

    def add_readout(self, widget: Any, entry: dict[str, Any]) -> None:
        label = self.label(anchor="w", width=14)
        x, y, width, _height = entry.get("container") or (0, 0, 0, 0)
        label.place(x=x + width + 8, y=y)
        self.readouts.append((label, widget))

    def refresh_readouts(self) -> None:
        self.follow_window_colour()
        for label, widget in self.readouts:
            value = getattr(widget, "value", None)
            text = f"value {value:.1f}" if isinstance(value, float) else f"value {value}"
            label.config(text=text)
        self.root.after(50, self.refresh_readouts)

    def add_seek_bar(self, where: str, widget: Any, entry: dict[str, Any]) -> None:
        """A RailSlider under the player: it follows "<<Position>>", and a click or a drag on it
        seeks. The wiring is the runner's own; the player knows nothing of the bar."""
        player: Any = getattr(widget, "player", None)
        if not hasattr(player, "seek"):
            _fail(where, "seek_bar", "the widget has no loaded video player (call load first)")
        import RailSlider

        x, y, width, height = entry["container"]
        holder = tk.Frame(self.root, bg=self.root["bg"], bd=0, highlightthickness=0)
        try:
            length = player.duration() or 1.0
        except Exception as error:
            _fail(where, "seek_bar", _one_line(error))
        bar = RailSlider.RailSlider(holder, f"{where} seek bar", "#5a6678", "#ffb000", "", width,
                                    SEEK_BAR_HEIGHT, "seek bar", x, y + height + 4, 0, length,
                                    1, 0)
        dragging = [False]

        def follow(_event):
            if not dragging[0]:
                bar.set(player.position())

        def seek(_event):
            dragging[0] = True
            player.seek(bar.value)

        def release(_event):
            dragging[0] = False

        player.bind("<<Position>>", follow, add="+")
        bar.bind("<Button-1>", seek, add="+")
        bar.bind("<B1-Motion>", seek, add="+")
        bar.bind("<ButtonRelease-1>", release, add="+")
        self.seek_bars.append(bar)

    def add_click_counter(self, tile: Any) -> None:
        from PyQt5 import QtWidgets

        counter = QtWidgets.QLabel("clicks: 0", self.qt_window)
        box = tile.geometry()  # the tile's members shadow QLabel's x(), width() and the like
        counter.setGeometry(box.left(), box.bottom() + 8, 200, 20)
        clicks = [0]

        def count():
            clicks[0] += 1
            counter.setText(f"clicks: {clicks[0]}")

        tile.clicked.connect(count)

    def build(self, names: Sequence[str]) -> None:
        for where, entry in zip(names, self.description["widgets"]):
            self.add(where, entry)
        for where, widget in zip(names, self.widgets):
            if hasattr(widget, "set_zindex"):
                try:
                    widget.set_zindex()
                except Exception as error:
                    print(f"{where}: set_zindex: {_one_line(error)}")
        self.busy = "a widget"
        self.refresh_readouts()
        if self.qt_window is not None:
            self.qt_window.show()
            self.pump_qt()

    # -- running ---------------------------------------------------------------------------

    def screenshot(self, path: str) -> None:
        """The Tk window as the screen shows it, the Qt window beside it."""
        from PIL import Image, ImageGrab

        self.root.update()
        x, y = self.root.winfo_rootx(), self.root.winfo_rooty()
        box = (x, y, x + self.root.winfo_width(), y + self.root.winfo_height())
        shot = ImageGrab.grab(bbox=box, xdisplay=self.root.winfo_screen())
        if self.qt_window is not None and self.qt_app is not None:
            from PyQt5 import QtCore

            self.qt_app.processEvents()
            buffer = QtCore.QBuffer()
            buffer.open(QtCore.QIODevice.OpenModeFlag.WriteOnly)
            self.qt_window.grab().save(buffer, "PNG")
            qt_shot = Image.open(io.BytesIO(bytes(buffer.data()))).convert("RGB")
            combined = Image.new("RGB", (shot.width + 10 + qt_shot.width,
                                         max(shot.height, qt_shot.height)),
                                 hex_colour(self.root, self.root["bg"]))
            combined.paste(shot, (0, 0))
            combined.paste(qt_shot, (shot.width + 10, 0))
            shot = combined
        shot.save(path)
        print(path, flush=True)

    def run(self, seconds: float | None = None, screenshot: str | None = None,
            watchdog: Watchdog | None = None) -> bool:
        """Runs the window, for `seconds` left of the run; returns false when the screenshot could
        not be written."""
        written = [True]

        def finish():
            if watchdog is not None:
                watchdog.stop()
            try:
                if screenshot:
                    self.screenshot(screenshot)
            except Exception as error:  # the window still closes, and the caller learns of it
                print(f"gallery: no screenshot: {_one_line(error)}", file=sys.stderr)
                written[0] = False
            finally:
                self.root.destroy()

        if seconds is not None:
            self.root.after(max(0, round(seconds * 1000)), finish)
        elif screenshot:
            self.root.after(1500, finish)
        self.root.mainloop()
        if self.qt_window is not None:
            self.qt_window.close()
        return written[0]


class Watchdog:
    """Ends the run with status 1 when it is still held up WATCHDOG_GRACE after --seconds, from
    its start: a widget that blocks (a draw of too much, a read that never answers) must not keep
    the window open beyond what the caller asked for."""

    def __init__(self, seconds: float, busy: Callable[[], str]) -> None:
        self.seconds, self.busy = seconds, busy
        self.stopped = threading.Event()
        delay = seconds + WATCHDOG_GRACE
        faulthandler.dump_traceback_later(delay + WATCHDOG_BACKSTOP, exit=True)
        threading.Thread(target=self.watch, args=(delay,), daemon=True).start()

    def watch(self, delay: float) -> None:
        if self.stopped.wait(delay):
            return
        print(f"gallery: {self.busy()} blocked past --seconds {self.seconds:g}", file=sys.stderr)
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1)

    def stop(self) -> None:
        self.stopped.set()
        faulthandler.cancel_dump_traceback_later()


def _seconds(text):
    """--seconds: a number of seconds the window may stay open."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a number of seconds, got {text!r}") from None
    if not 0 <= value <= MAX_SECONDS:  # NaN fails this too
        raise argparse.ArgumentTypeError(f"expected seconds from 0 to {MAX_SECONDS}, got {text!r}")
    return value


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m korvane.gallery", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("description", nargs="?", default=str(DEFAULT_DESCRIPTION),
                        metavar="DESCRIPTION.json")
    parser.add_argument("--screenshot", metavar="FILE.png")
    parser.add_argument("--seconds", type=_seconds, metavar="N")
    parser.add_argument("--version", action="version", version=f"korvane.gallery {version()}")
    args = parser.parse_args(argv)
    started = time.monotonic()

    gallery: Gallery | None = None
    watchdog = None
    if args.seconds is not None:
        watchdog = Watchdog(args.seconds, lambda: gallery.busy if gallery else "the description")
    try:
        try:
            description = load_description(args.description)
            names = check_description(description)
            gallery = Gallery(description)
            gallery.build(names)
        except DescriptionError as error:
            if gallery is not None:
                gallery.close()
            print(f"gallery: {args.description}: {error}", file=sys.stderr)
            return 2
        except NoDisplay as error:
            print(f"gallery: no display: {error}", file=sys.stderr)
            return 2
        left = None if args.seconds is None else args.seconds - (time.monotonic() - started)
        return 0 if gallery.run(left, args.screenshot, watchdog) else 1
    finally:
        if watchdog is not None:
            watchdog.stop()


if __name__ == "__main__":
    sys.exit(main())
