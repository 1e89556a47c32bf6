"""SwatchPicker against the same widget written in plain Python with tkinter, in one run.

The modal dialog itself waits for a person; the colour figures put an instant dialog in its
place (as a host may) so that they measure the widget's own work around it. The holders are
laid out but never mapped: restacking mapped windows adds X server work, the same for both and
large enough to drown the difference in noise.
"""

import contextlib
import io
import tkinter as tk
import types
from tkinter import colorchooser

from common import PlainContract, alternating, arguments, report

import SwatchPicker
from korvane.shared import utils  # noqa: F401  (loaded by the plug-in too)

dialogs = types.SimpleNamespace(colorchooser=colorchooser)


class PlainSwatchPicker(PlainContract, tk.Frame):
    """The colour swatch as a Python developer would write it with tkinter."""

    def __init__(self, frame, id, back_color, type, zIndex):
        self.id = id
        self.back_color = back_color
        self.type = type
        self.zIndex = zIndex
        self.frame = frame
        super().__init__(frame, bg=back_color, bd=0)

    def place(self, **kwargs):
        super().place(**kwargs)
        self.set_zindex()

    def display_color_picker(self, pos_x=None, pos_y=None, width=None, height=None):
        if pos_x is not None:
            self.pos_x = pos_x
        if pos_y is not None:
            self.pos_y = pos_y
        if width is not None:
            self.width = width
        if height is not None:
            self.height = height
        self.place(x=self.pos_x, y=self.pos_y, width=self.width, height=self.height)

    def trigger_color_picker(self):
        color = dialogs.colorchooser.askcolor(title="Choose color")[1]
        if color is None:
            return
        print("Selected color: " + color)
        self.back_color = color
        self.config(bg=self.back_color)

    def choose_color(self):
        color_code, color_string = dialogs.colorchooser.askcolor(parent=self)
        if not color_code:
            return
        print("You chose color: " + color_string)
        self.master.focus_set()

    def set_parent_color(self, color):
        self.master.config(bg=color)

    def set_property(self, property_name, value):
        if property_name == "id" or self.write_path(property_name, value):
            return
        self.properties[property_name] = value
        self.process_set_property(property_name, value)

    def get_property(self, property_name):
        if "/" in property_name:
            return self.read_path(property_name)
        if property_name == "value":
            return self.value.get()
        return self.properties[property_name]


class InstantDialog:
    """A host's dialog that answers at once, alternating between two colours."""

    def __init__(self):
        self.turn = 0

    def askcolor(self, color=None, **options):
        self.turn ^= 1
        return ((255, 0, 0), "#ff0000") if self.turn else ((0, 0, 255), "#0000ff")


def main():
    args = arguments(__doc__)
    count = 20 if args.quick else 5000
    siblings = 3 if args.quick else 30
    root = tk.Tk()
    root.geometry("600x600")

    def build(cls):
        holder = tk.Frame(root, bg="#203040")
        swatch = cls(holder, "swatch", "#00aa00", "colorpicker", 5)
        swatch.properties = {"style": {"border": 1}, "caption": "x"}
        setattr(swatch, "__style", {})
        setattr(swatch, "__caption", None)
        for i in range(siblings):
            sibling = tk.Frame(holder, width=10, height=10)
            sibling.place(x=20, y=(i * 7) % 50)
            sibling.zIndex = i % 9
        return swatch

    ours = build(SwatchPicker.SwatchPicker)
    peer = build(PlainSwatchPicker)
    for swatch in (ours, peer):
        swatch.display_color_picker(10, 20, 30, 30)
    root.update()

    def figure(name, make_call):
        report(name, *alternating(make_call(ours), make_call(peer), count))

    def constructing(cls):
        holder = tk.Frame(root)

        def step():
            cls(holder, "swatch", "#00aa00", "colorpicker", 5).destroy()
        return step

    report("construct and destroy", *alternating(
        constructing(SwatchPicker.SwatchPicker), constructing(PlainSwatchPicker), count))
    figure(f"display_color_picker ({siblings + 1} siblings)",
           lambda s: lambda: s.display_color_picker(width=30))
    figure(f"place ({siblings + 1} siblings)",
           lambda s: lambda: s.place(x=10, y=20, width=30, height=30))
    figure(f"set_zindex ({siblings + 1} siblings)", lambda s: s.set_zindex)
    figure("set_parent_color", lambda s: lambda: s.set_parent_color("#203040"))
    figure("set_property path (accepted)", lambda s: lambda: s.set_property("style/border", 2))
    figure("set_property plain (accepted)", lambda s: lambda: s.set_property("caption", "y"))
    figure("set_property id", lambda s: lambda: s.set_property("id", "other"))
    figure("get_property path", lambda s: lambda: s.get_property("style/border"))
    figure("get_property plain", lambda s: lambda: s.get_property("caption"))

    SwatchPicker.colorchooser = dialogs.colorchooser = InstantDialog()
    for name, operation in (("trigger_color_picker", "trigger_color_picker"),
                            ("choose_color", "choose_color")):
        with contextlib.redirect_stdout(io.StringIO()):
            times = alternating(getattr(ours, operation), getattr(peer, operation), count)
        report(f"{name} (instant dialog)", *times)
    root.destroy()


if __name__ == "__main__":
    main()
