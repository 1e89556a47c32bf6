"""Builds a window from a description of widgets and runs it, as the host does.

    python3 -m korvane.gallery [DESCRIPTION.json] [--screenshot FILE.png] [--seconds N]

Without a description the gallery of every widget is shown. With --seconds the window closes by
itself after N seconds; with --screenshot it is captured into FILE.png just before (after a short
while when --seconds is not given) and the file's path is printed.

A description is a JSON object:

    {"title": "...", "size": [width, height], "background": "#rrggbb",
     "qt_window": {"title": "...", "size": [width, height]},
     "widgets": [{"plugin": "RailSlider", "container": [x, y, width, height], "background": "...",
                  "args": {...}, "properties": {...}, "writes": [["name", value], ...],
                  "calls": [["method", {...}], ...], "on_click": ["method", {...}],
                  "caption": "...", "readout": true, "count_clicks": true,
                  "seek_bar": true}, ...]}

`plugin` names the module; `args` are the constructor's arguments after the parent, by name.
A Tk widget gets a frame of its own at `container` in the window, coloured `background` ("window"
gives it the window itself); a Qt widget goes into the Qt window. `properties` becomes the widget's property store,
`writes` go through `set_property` (a "not supported" answer of the widget is reported as a line),
`calls` are made in order, `on_click` is called on a click on the widget, `readout` shows the
widget's `value` beside it and `count_clicks` counts the widget's `clicked` signal. `seek_bar`
puts a RailSlider under a video player (once its calls have loaded the clip): the bar follows the
clip's position and a click or a drag on it seeks. Text values may name `${RESOURCES_DIR}`, the
host's resources directory.
"""

import argparse
import importlib
import io
import json
import sys
import tkinter as tk
from pathlib import Path

from korvane.shared import utils

DEFAULT_DESCRIPTION = Path(__file__).resolve().parent / "examples" / "gallery.json"
BACKGROUND = "#1e2430"
TEXT = "#e0e6f0"
WIDGET_FIELDS = {"plugin", "container", "background", "args", "properties", "writes", "calls",
                 "on_click", "caption", "readout", "count_clicks", "seek_bar"}
SEEK_BAR_HEIGHT = 24


class DescriptionError(Exception):
    """A description the runner refuses; the message names the widget and the field."""


def _fail(where, field, problem):
    raise DescriptionError(f"{where}: field '{field}': {problem}")


def _expand(value):
    """Resolves ${RESOURCES_DIR} in text values, however deep."""
    if isinstance(value, str):
        return value.replace("${RESOURCES_DIR}", str(utils.RESOURCES_DIR))
    if isinstance(value, list):
        return [_expand(v) for v in value]
    if isinstance(value, dict):
        return {k: _expand(v) for k, v in value.items()}
    return value


def _size(value, where, field):
    if (not isinstance(value, list) or len(value) != 2
            or not all(isinstance(v, int) and not isinstance(v, bool) and v > 0 for v in value)):
        _fail(where, field, "expected [width, height] in whole pixels")
    return value


def _call_list(value, where, field):
    """[["method", {kwargs}], ...]"""
    if not isinstance(value, list):
        _fail(where, field, "expected a list of [method, {arguments}]")
    for call in value:
        _call(call, where, field)
    return value


def _call(value, where, field):
    if (not isinstance(value, list) or not 1 <= len(value) <= 2 or not isinstance(value[0], str)
            or (len(value) == 2 and not isinstance(value[1], dict))):
        _fail(where, field, f"expected [method, {{arguments}}], got {json.dumps(value)}")
    return value


def check_widget(index, entry):
    """Checks one widget entry's shape; returns the plug-in name."""
    where = f"widget {index}"
    if not isinstance(entry, dict):
        raise DescriptionError(f"{where}: expected an object")
    plugin = entry.get("plugin")
    if not isinstance(plugin, str) or not plugin:
        _fail(where, "plugin", "expected the plug-in's module name")
    where = f"widget {index} ({plugin})"
    unknown = sorted(set(entry) - WIDGET_FIELDS)
    if unknown:
        _fail(where, unknown[0], "unknown field")
    container = entry.get("container")
    if container is not None and container != "window" and (
            not isinstance(container, list) or len(container) != 4
            or not all(isinstance(v, int) and not isinstance(v, bool) for v in container)):
        _fail(where, "container", "expected [x, y, width, height] or \"window\"")
    for field in ("args", "properties"):
        if not isinstance(entry.get(field, {}), dict):
            _fail(where, field, "expected an object")
    writes = entry.get("writes", [])
    if not isinstance(writes, list) or not all(
            isinstance(w, list) and len(w) == 2 and isinstance(w[0], str) for w in writes):
        _fail(where, "writes", "expected a list of [name, value]")
    _call_list(entry.get("calls", []), where, "calls")
    if "on_click" in entry:
        _call(entry["on_click"], where, "on_click")
    for field in ("caption", "background"):
        if not isinstance(entry.get(field, ""), str):
            _fail(where, field, "expected text")
    for field in ("readout", "count_clicks", "seek_bar"):
        if not isinstance(entry.get(field, False), bool):
            _fail(where, field, "expected true or false")
    if entry.get("seek_bar") and not isinstance(container, list):
        _fail(where, "seek_bar", "needs the widget's container as [x, y, width, height]")
    return where


def check_description(description):
    if not isinstance(description, dict):
        raise DescriptionError("expected a JSON object")
    if not isinstance(description.get("title", ""), str):
        raise DescriptionError("field 'title': expected text")
    _size(description.get("size", [800, 600]), "window", "size")
    qt_window = description.get("qt_window", {})
    if not isinstance(qt_window, dict):
        raise DescriptionError("field 'qt_window': expected an object")
    _size(qt_window.get("size", [320, 240]), "qt_window", "size")
    widgets = description.get("widgets")
    if not isinstance(widgets, list):
        raise DescriptionError("field 'widgets': expected a list")
    return [check_widget(i, w) for i, w in enumerate(widgets)]


def load_description(path):
    try:
        text = Path(path).read_text(encoding="utf-8")
    except OSError as error:
        raise DescriptionError(f"cannot read it: {error.strerror}") from None
    try:
        description = json.loads(text)
    except json.JSONDecodeError as error:
        raise DescriptionError(f"not valid JSON: {error}") from None
    return description


def tk_window(widget):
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

    def __init__(self, description):
        self.description = description
        self.root = tk.Tk()
        width, height = description.get("size", [800, 600])
        self.root.title(description.get("title", "Widget gallery"))
        self.root.geometry(f"{width}x{height}+0+0")
        self.root.configure(bg=description.get("background", BACKGROUND))
        self.qt_app = None
        self.qt_window = None
        self.widgets = []
        self.readouts = []
        self.seek_bars = []

    # -- Qt side ---------------------------------------------------------------------------

    def qt_parent(self):
        if self.qt_window is None:
            from PyQt5 import QtWidgets

            self.qt_app = QtWidgets.QApplication.instance() or QtWidgets.QApplication(sys.argv[:1])
            options = self.description.get("qt_window", {})
            width, height = options.get("size", [320, 240])
            self.qt_window = QtWidgets.QWidget()
            self.qt_window.setWindowTitle(options.get("title", "Qt widgets"))
            self.qt_window.setStyleSheet(f"background-color: {BACKGROUND}; color: {TEXT};")
            tk_width = self.description.get("size", [800, 600])[0]
            self.qt_window.setGeometry(tk_width + 10, 0, width, height)  # beside the Tk window
            self.qt_window.setFixedSize(width, height)
        return self.qt_window

    @staticmethod
    def is_qt_class(cls):
        widgets = sys.modules.get("PyQt5.QtWidgets")
        return widgets is not None and isinstance(cls, type) and issubclass(cls, widgets.QWidget)

    def pump_qt(self):
        self.qt_app.processEvents()
        self.root.after(15, self.pump_qt)

    # -- building --------------------------------------------------------------------------

    def container(self, entry):
        rect = entry.get("container")
        if rect == "window":
            return self.root
        frame = tk.Frame(self.root, bg=entry.get("background", self.root["bg"]), bd=0,
                         highlightthickness=0)
        if rect is not None:
            x, y, width, height = rect
            frame.place(x=x, y=y, width=width, height=height)
            if entry.get("caption"):
                tk.Label(self.root, text=entry["caption"], fg=TEXT, bg=self.root["bg"],
                         font="TkDefaultFont 8").place(x=x, y=y - 18)
        return frame

    def add(self, where, entry):
        plugin = entry["plugin"]
        try:
            module = importlib.import_module(plugin)
        except ImportError as error:
            _fail(where, "plugin", f"no such plug-in ({error})")
        cls = getattr(module, plugin, None)
        if cls is None:
            _fail(where, "plugin", f"the module defines no class {plugin}")
        qt = self.is_qt_class(cls)
        parent = self.qt_parent() if qt else self.container(entry)
        try:
            widget = cls(parent, **_expand(entry.get("args", {})))
        except TypeError as error:
            _fail(where, "args", error)
        if "properties" in entry:
            store = getattr(widget, "properties", None)
            if isinstance(store, dict):
                store.update(_expand(entry["properties"]))
            else:
                widget.properties = _expand(entry["properties"])
        for name, value in entry.get("writes", []):
            try:
                widget.set_property(name, _expand(value))
            except Exception as error:  # the widget's own answer to a write it does not support
                if "not supported" not in str(error):
                    _fail(where, "writes", f"{name}: {type(error).__name__}: {error}")
                print(f"{where}: {name}: {error}")
        for call in entry.get("calls", []):
            method, kwargs = call[0], _expand(call[1] if len(call) > 1 else {})
            try:
                getattr(widget, method)(**kwargs)
            except (AttributeError, TypeError) as error:
                _fail(where, "calls", f"{method}: {error}")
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

    def bind_click(self, where, widget, call):
        method = getattr(widget, call[0], None)
        window = tk_window(widget)
        if method is None or window is None:
            _fail(where, "on_click", f"the widget cannot be clicked into {call[0]}")
        kwargs = _expand(call[1] if len(call) > 1 else {})
        window.bind("<Button-1>", lambda _event: method(**kwargs), add="+")

    def add_readout(self, widget, entry):
        label = tk.Label(self.root, fg=TEXT, bg=self.root["bg"], anchor="w", width=14)
        x, y, width, _height = entry.get("container") or (0, 0, 0, 0)
        label.place(x=x + width + 8, y=y)
        self.readouts.append((label, widget))

    def refresh_readouts(self):
        for label, widget in self.readouts:
            value = getattr(widget, "value", None)
            text = f"value {value:.1f}" if isinstance(value, float) else f"value {value}"
            label.config(text=text)
        self.root.after(50, self.refresh_readouts)

    def add_seek_bar(self, where, widget, entry):
        """A RailSlider under the player: it follows "<<Position>>", and a click or a drag on it
        seeks. The wiring is the runner's own; the player knows nothing of the bar."""
        player = getattr(widget, "player", None)
        if not hasattr(player, "seek"):
            _fail(where, "seek_bar", "the widget has no loaded video player (call load first)")
        import RailSlider

        x, y, width, height = entry["container"]
        holder = tk.Frame(self.root, bg=self.root["bg"], bd=0, highlightthickness=0)
        length = player.duration() or 1.0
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

    def add_click_counter(self, tile):
        from PyQt5 import QtWidgets

        counter = QtWidgets.QLabel("clicks: 0", self.qt_window)
        box = tile.geometry()  # the tile's members shadow QLabel's x(), width() and the like
        counter.setGeometry(box.left(), box.bottom() + 8, 200, 20)
        clicks = [0]

        def count():
            clicks[0] += 1
            counter.setText(f"clicks: {clicks[0]}")

        tile.clicked.connect(count)

    def build(self, names):
        for where, entry in zip(names, self.description["widgets"]):
            self.add(where, entry)
        for where, widget in zip(names, self.widgets):
            if hasattr(widget, "set_zindex"):
                try:
                    widget.set_zindex()
                except Exception as error:
                    print(f"{where}: set_zindex: {type(error).__name__}: {error}")
        self.refresh_readouts()
        if self.qt_window is not None:
            self.qt_window.show()
            self.pump_qt()

    # -- running ---------------------------------------------------------------------------

    def screenshot(self, path):
        """The Tk window as the screen shows it, the Qt window beside it."""
        from PIL import Image, ImageGrab

        self.root.update()
        x, y = self.root.winfo_rootx(), self.root.winfo_rooty()
        box = (x, y, x + self.root.winfo_width(), y + self.root.winfo_height())
        shot = ImageGrab.grab(bbox=box, xdisplay=self.root.winfo_screen())
        if self.qt_window is not None:
            from PyQt5 import QtCore

            self.qt_app.processEvents()
            buffer = QtCore.QBuffer()
            buffer.open(QtCore.QIODevice.WriteOnly)
            self.qt_window.grab().save(buffer, "PNG")
            qt_shot = Image.open(io.BytesIO(bytes(buffer.data()))).convert("RGB")
            combined = Image.new("RGB", (shot.width + 10 + qt_shot.width,
                                         max(shot.height, qt_shot.height)), BACKGROUND)
            combined.paste(shot, (0, 0))
            combined.paste(qt_shot, (shot.width + 10, 0))
            shot = combined
        shot.save(path)
        print(path, flush=True)

    def run(self, seconds=None, screenshot=None):
        """Runs the window; returns false when the screenshot could not be written."""
        written = [True]

        def finish():
            try:
                if screenshot:
                    self.screenshot(screenshot)
            except Exception as error:  # the window still closes, and the caller learns of it
                print(f"gallery: no screenshot: {type(error).__name__}: {error}", file=sys.stderr)
                written[0] = False
            finally:
                self.root.destroy()

        if seconds is not None:
            self.root.after(int(seconds * 1000), finish)
        elif screenshot:
            self.root.after(1500, finish)
        self.root.mainloop()
        if self.qt_window is not None:
            self.qt_window.close()
        return written[0]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m korvane.gallery", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("description", nargs="?", default=str(DEFAULT_DESCRIPTION),
                        metavar="DESCRIPTION.json")
    parser.add_argument("--screenshot", metavar="FILE.png")
    parser.add_argument("--seconds", type=float)
    args = parser.parse_args(argv)

    gallery = None
    try:
        description = load_description(args.description)
        names = check_description(description)
        gallery = Gallery(description)
        gallery.build(names)
    except DescriptionError as error:
        if gallery is not None:
            gallery.root.destroy()
        print(f"gallery: {args.description}: {error}", file=sys.stderr)
        return 2
    return 0 if gallery.run(args.seconds, args.screenshot) else 1


if __name__ == "__main__":
    sys.exit(main())
