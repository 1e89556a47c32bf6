import sys
import tkinter as tk
import types
from tkinter import colorchooser

import pytest

import SwatchPicker
from conftest import stacking_order

DIALOG = ".__tk__color"  # Tk's own colour dialog, a Tcl-level toplevel on X11


def make(container, back_color="#00aa00", zIndex=1):
    return SwatchPicker.SwatchPicker(container, "swatch", back_color, "colorpicker", zIndex)


def colour_of(widget):
    """The background as Tk resolves it, as a #rrggbb string."""
    r, g, b = widget.winfo_rgb(widget["bg"])
    return "#%02x%02x%02x" % (r // 256, g // 256, b // 256)


class ColourDialog:
    """Answers Tk's colour dialog from a timer, as a user would: waits for the dialog window, types
    a colour into its selection entry and presses Return and OK, or presses Cancel."""

    def __init__(self, root):
        self.root = root
        self.seen = None  # (window title, options of the Tk dialog command) when answered
        self.errors = []
        # Tk's dialog command runs unchanged; the trace only notes the options it was given.
        root.tk.eval("set ::korvane_dialog_calls {}")
        root.tk.eval("trace add execution tk_chooseColor enter {apply {{command op} "
                     "{lappend ::korvane_dialog_calls [lrange $command 1 end]}}}")

    def close(self):
        self.root.tk.eval("trace remove execution tk_chooseColor enter {apply {{command op} "
                          "{lappend ::korvane_dialog_calls [lrange $command 1 end]}}}")

    def call(self, *args):
        return self.root.tk.call(*args)

    def windows(self, path):
        found = [path]
        for child in self.call("winfo", "children", path):
            found += self.windows(str(child))
        return found

    def answer(self, colour):
        """Schedules the answer: a colour to choose, or None to cancel."""
        self.root.after(20, lambda: self._poll(colour, tries=500))

    def _later(self, step, tries, what):
        if tries:
            self.root.after(20, lambda: step(tries - 1))
        else:
            self.errors.append(what)
            self._press("Cancel")

    def _press(self, label):
        for window in self.windows(DIALOG):
            if self.call("winfo", "class", window) == "Button" and str(
                    self.call(window, "cget", "-text")) == label:
                self.call(window, "invoke")

    def _poll(self, colour, tries):
        ready = (self.call("winfo", "exists", DIALOG) and self.call("winfo", "ismapped", DIALOG)
                 and self.root.tk.eval("grab current") == DIALOG)  # set just before it waits
        if not ready:
            if tries:
                self.root.after(20, lambda: self._poll(colour, tries - 1))
            else:
                self.errors.append("the dialog never opened")
            return
        calls = self.root.tk.splitlist(self.root.tk.eval("set ::korvane_dialog_calls"))
        options = self.root.tk.splitlist(calls[-1])
        self.seen = (str(self.call("wm", "title", DIALOG)),
                     dict(zip(options[::2], map(str, options[1::2]))))
        if colour is None:
            self._press("Cancel")
            return
        entry, = [w for w in self.windows(DIALOG) if self.call("winfo", "class", w) == "Entry"
                  and "selection" in str(self.call(w, "cget", "-textvariable"))]
        self._type(entry, colour, tries=100)

    def _type(self, entry, colour, tries):
        # Keys go to the window with the focus; the X server may take a moment to hand it over,
        # so a user looks at the preview beside the entry and presses Return again if need be.
        self.call("focus", "-force", entry)
        if self.root.tk.eval("focus") == entry:
            self.call(entry, "delete", 0, "end")
            self.call(entry, "insert", 0, colour)
            self.call("event", "generate", entry, "<KeyPress-Return>")
            if self._preview(entry) == self.call("winfo", "rgb", ".", colour):
                self._press("OK")
                return
        self._later(lambda left: self._type(entry, colour, left), tries, "colour not taken")

    def _preview(self, entry):
        """The colour of the preview box that sits beside the selection entry."""
        box, = [w for w in self.windows(str(self.call("winfo", "parent", entry)))
                if self.call("winfo", "class", w) == "Frame"
                and not self.call("winfo", "children", w)]
        return self.call("winfo", "rgb", box, self.call(box, "cget", "-bg"))


@pytest.fixture
def dialog(tk_root):
    tk_root.focus_force()
    tk_root.update()
    driver = ColourDialog(tk_root)
    yield driver
    driver.close()
    assert driver.errors == []


@pytest.fixture
def swatch(container, tk_root):
    picker = make(container)
    picker.display_color_picker(10, 20, 30, 30)
    tk_root.update()
    return picker


# -- module and construction -------------------------------------------------------------------

def test_module_binds_utils_tk_colorchooser_and_the_class_in_order():
    import korvane.shared.utils as utils

    names = [n for n in vars(SwatchPicker) if not n.startswith("__")]
    assert names == ["utils", "tk", "colorchooser", "SwatchPicker"]
    assert SwatchPicker.utils is utils and SwatchPicker.tk is tk
    assert SwatchPicker.colorchooser is colorchooser
    assert SwatchPicker.SwatchPicker.__bases__ == (tk.Frame,)


def test_construction_stores_attributes_and_makes_an_unplaced_frame(container, tk_root):
    picker = SwatchPicker.SwatchPicker(
        frame=container, id="swatch", back_color="#00aa00", type="colorpicker", zIndex=4)
    tk_root.update()
    assert (picker.id, picker.back_color, picker.type, picker.zIndex) == (
        "swatch", "#00aa00", "colorpicker", 4)
    assert picker.frame is container and picker.master is container
    assert picker["bg"] == "#00aa00" and str(picker["bd"]) == "0"
    assert picker.winfo_manager() == "" and not picker.winfo_ismapped()
    for name in ("pos_x", "pos_y", "width", "height", "properties"):
        with pytest.raises(AttributeError):
            getattr(picker, name)
    with pytest.raises(TypeError):
        SwatchPicker.SwatchPicker(container, "swatch", "#00aa00", "colorpicker")


# -- placement ---------------------------------------------------------------------------------

def geometry(widget):
    info = widget.place_info()
    return tuple(int(info[k]) for k in ("x", "y", "width", "height"))


def test_display_keeps_the_last_geometry_for_values_left_out(container, tk_root):
    picker = make(container)
    picker.display_color_picker(10, 20, 30, 30)
    picker.display_color_picker(width=60)
    tk_root.update()
    assert geometry(picker) == (10, 20, 60, 30)
    assert (picker.winfo_x(), picker.winfo_y(), picker.winfo_width(), picker.winfo_height()) == (
        10, 20, 60, 30)
    assert picker.winfo_ismapped()
    picker.display_color_picker(pos_x=0, height=0)  # zero is a value, not a missing one
    assert (picker.pos_x, picker.height) == (0, 0) and geometry(picker) == (0, 20, 60, 0)


@pytest.mark.parametrize("missing", ["pos_x", "pos_y", "width", "height"])
def test_first_display_without_a_value_fails_before_placing(container, missing):
    picker = make(container)
    given = {"pos_x": 10, "pos_y": 20, "width": 30, "height": 40}
    del given[missing]
    with pytest.raises(AttributeError, match=missing):
        picker.display_color_picker(**given)
    assert picker.winfo_manager() == ""
    assert all(getattr(picker, name) == value for name, value in given.items())


def test_a_value_the_placer_refuses_is_kept_in_the_attribute(swatch):
    with pytest.raises(tk.TclError):
        swatch.display_color_picker(width="wide")
    assert swatch.width == "wide" and geometry(swatch) == (10, 20, 30, 30)


def test_place_hands_every_keyword_to_the_placer(container, tk_root):
    picker = make(container)
    picker.place(relx=0.5, rely=0.5, anchor="center", width=40, height=None, in_=container)
    info = picker.place_info()
    assert (info["relx"], info["rely"], info["anchor"], info["width"], info["height"]) == (
        "0.5", "0.5", "center", "40", "")
    picker.place(cnf={"x": 7}, y=8)  # tkinter's own spellings go through tkinter
    assert (picker.place_info()["x"], picker.place_info()["y"]) == ("7", "8")
    with pytest.raises(TypeError):
        picker.place(1)
    with pytest.raises(tk.TclError):
        picker.place(colour="red")


def sibling(parent, y, rank=None):
    child = tk.Frame(parent, width=20, height=5)
    child.place(x=0, y=y)
    if rank is not None:
        child.zIndex = rank
    return child


@pytest.mark.parametrize("placement", [
    lambda picker: picker.display_color_picker(0, 20, 30, 30),
    lambda picker: picker.place(x=0, y=20, width=30, height=30),
], ids=["display_color_picker", "place"])
def test_every_placement_restacks(container, tk_root, placement):
    above = sibling(container, 10, rank=5)
    below = sibling(container, 40, rank=3)
    level = sibling(container, 30, rank=1)
    plain = sibling(container, 5)
    picker = make(container, zIndex=1)
    picker.place(x=0, y=20, width=30, height=30)
    tk_root.update()  # Tk reports a window's y once the placer has laid it out
    for window in (above, below, picker, level, plain):
        window.lift()
    placement(picker)
    assert stacking_order(container) == [plain, picker, above, below, level]


def test_a_failing_restack_leaves_the_frame_placed(container, tk_root):
    sibling(container, 5, rank=2)
    picker = make(container, zIndex="top")
    with pytest.raises(TypeError):
        picker.display_color_picker(10, 20, 30, 30)
    assert geometry(picker) == (10, 20, 30, 30)


# -- the colour dialog -------------------------------------------------------------------------

def test_trigger_applies_the_chosen_colour(swatch, container, dialog, capsys, tk_errors):
    dialog.answer("red")
    assert swatch.trigger_color_picker() is None
    assert capsys.readouterr().out == "Selected color: #ff0000\n"
    assert swatch.back_color == "#ff0000" and colour_of(swatch) == "#ff0000"
    assert container["bg"] == "#204060"
    assert dialog.seen == ("Choose color", {"-title": "Choose color"})  # no owner
    assert tk_errors == []


def test_choose_reports_the_colour_and_focuses_the_parent(swatch, container, tk_root, dialog,
                                                          capsys, tk_errors):
    dialog.answer("#ffff00")
    assert swatch.choose_color() is None
    tk_root.update()
    assert capsys.readouterr().out == "You chose color: #ffff00\n"
    assert tk_root.focus_get() is container
    assert swatch.back_color == "#00aa00" and colour_of(swatch) == "#00aa00"
    assert container["bg"] == "#204060"
    assert dialog.seen == ("Color", {"-parent": str(swatch)})  # Tk's default title
    assert tk_errors == []


@pytest.mark.parametrize("operation", ["trigger_color_picker", "choose_color"])
def test_cancel_changes_nothing(swatch, container, tk_root, dialog, capsys, tk_errors, operation):
    dialog.answer(None)
    assert getattr(swatch, operation)() is None
    tk_root.update()
    assert capsys.readouterr().out == ""
    assert swatch.back_color == "#00aa00" and colour_of(swatch) == "#00aa00"
    assert container["bg"] == "#204060"
    assert tk_root.focus_get() is tk_root  # the dialog gave the focus back; nothing moved it
    assert dialog.seen is not None and tk_errors == []


def test_a_click_the_host_binds_opens_the_dialog(swatch, tk_root, dialog, capsys):
    swatch.bind("<Button-1>", lambda event: swatch.trigger_color_picker())
    dialog.answer("#0000ff")
    swatch.event_generate("<Button-1>", x=5, y=5)
    tk_root.update()
    assert capsys.readouterr().out == "Selected color: #0000ff\n"
    assert colour_of(swatch) == "#0000ff"


@pytest.mark.parametrize("operation, result, line", [
    ("trigger_color_picker", ((0, 0, 0), "#000000"), "Selected color: #000000\n"),
    ("trigger_color_picker", ((1, 2, 3), None), ""),
    ("choose_color", ((0, 0, 0), "#000000"), "You chose color: #000000\n"),
    ("choose_color", ((), "#000000"), ""),
    ("choose_color", (None, None), ""),
])
def test_a_host_dialog_put_in_place_is_used(swatch, monkeypatch, capsys, operation, result, line):
    calls = []

    def askcolor(*args, **options):
        calls.append((args, options))
        return result

    monkeypatch.setattr(SwatchPicker, "colorchooser", types.SimpleNamespace(askcolor=askcolor))
    getattr(swatch, operation)()
    owner = {"title": "Choose color"} if operation == "trigger_color_picker" else {"parent": swatch}
    assert calls == [((), owner)]
    assert capsys.readouterr().out == line
    applied = result[1] if operation == "trigger_color_picker" and line else "#00aa00"
    assert swatch.back_color == swatch["bg"] == applied


def test_a_dialog_result_that_is_no_pair_fails_like_unpacking(swatch, monkeypatch):
    monkeypatch.setattr(SwatchPicker.colorchooser, "askcolor", lambda **options: ("#000000",))
    with pytest.raises(ValueError, match="not enough values to unpack"):
        swatch.choose_color()


def test_lines_go_to_the_current_stdout(swatch, monkeypatch):
    monkeypatch.setattr(SwatchPicker.colorchooser, "askcolor",
                        lambda **options: ((255, 0, 0), "#ff0000"))
    monkeypatch.setattr(sys, "stdout", None)  # as print does, the line is dropped
    swatch.trigger_color_picker()
    assert swatch.back_color == "#ff0000"


# -- the parent's colour -----------------------------------------------------------------------

def test_set_parent_color_paints_only_the_parent(swatch, container):
    swatch.set_parent_color("#336699")
    assert container["bg"] == "#336699"
    assert swatch["bg"] == "#00aa00" and swatch.back_color == "#00aa00"


def test_set_parent_color_with_an_unknown_colour_changes_nothing(swatch, container):
    with pytest.raises(tk.TclError, match="unknown color"):
        swatch.set_parent_color("not-a-colour")
    assert container["bg"] == "#204060" and swatch["bg"] == "#00aa00"


def test_a_container_with_its_own_config_is_asked_through_it(tk_root):
    class Container(tk.Frame):
        def config(self, **options):
            self.asked = options
            super().config(**options)

    holder = Container(tk_root, bg="#204060")
    try:
        swatch = make(holder)
        swatch.set_parent_color("#336699")
        assert holder.asked == {"bg": "#336699"} and holder["bg"] == "#336699"
    finally:
        holder.destroy()


# -- properties --------------------------------------------------------------------------------

def test_property_writes_go_to_the_store_and_end_in_the_hook(swatch):
    swatch.properties = {"style": {"border": 1}}
    assert swatch.set_property("id", "other") is None
    assert swatch.id == "swatch" and swatch.properties == {"style": {"border": 1}}
    for name in ("caption", "back_color", "zIndex"):  # no name is routed to an attribute
        with pytest.raises(Exception, match=f"^Property {name} is not supported$"):
            swatch.set_property(name, 7)
        assert swatch.properties[name] == 7
    assert swatch.zIndex == 1 and swatch.back_color == "#00aa00"
    with pytest.raises(Exception, match="^Sub-property border is not supported for property style$"):
        swatch.set_property("style/border", 2)
    setattr(swatch, "__style", {})
    swatch.set_property("style/border", 3)
    assert swatch.properties["style"] == {"border": 3} and getattr(swatch, "__style") == {
        "border": 3}


def test_property_reads(swatch):
    with pytest.raises(AttributeError):
        swatch.get_property("caption")  # the host has not set the store yet
    swatch.properties = {"style": {"border": 1}, "id": "stored", "value": "stored"}
    assert swatch.get_property("style/border") == 1
    assert swatch.get_property("id") == "stored"
    with pytest.raises(KeyError):
        swatch.get_property("zIndex")
    with pytest.raises(AttributeError, match="value"):
        swatch.get_property("value")  # a value variable the picker never creates
