import tkinter as tk

import pytest

import BusySpinner
from BusySpinner import (BaseLoader, CircleLoader, DualRingLoader, FacebookLoader, RingLoader,
                         create_loader)
from conftest import stacking_order

STYLES = {"Ring": RingLoader, "DualRing": DualRingLoader, "Facebook": FacebookLoader,
          "Circle": CircleLoader}


def make(container, **given):
    args = dict(frame=container, id="spin", image_path="busy.gif", type="spinner", pos_x=10,
                pos_y=20, width=100, height=100, loader_type="Ring", zIndex=1)
    args.update(given)
    return BusySpinner.BusySpinner(**args)


def loader_at(container, style="Ring", x=0, y=0, size=100, **options):
    """A spinner canvas of `style`, given its placement but not started."""
    loader = create_loader(container, style, size, size, None, **options)
    loader.pos_x, loader.pos_y, loader.width, loader.height = x, y, size, size
    return loader


def pending(root):
    return set(root.tk.splitlist(root.tk.call("after", "info")))


def run_for(root, ms):
    root.after(ms, root.quit)
    root.mainloop()


def items(canvas):
    return [(canvas.type(i), canvas.coords(i)) for i in canvas.find_all()]


def arcs(canvas):
    return [(float(canvas.itemcget(i, "start")), float(canvas.itemcget(i, "extent")),
             canvas.itemcget(i, "style")) for i in canvas.find_all()]


def tick(loader):
    """One tick by hand, its rescheduled successor cancelled again."""
    loader.update_spinner()
    loader.after_cancel(loader.after_id)
    loader.after_id = None


# -- module and classes ------------------------------------------------------------------------

def test_module_binds_its_names_in_order_and_the_class_shapes():
    import korvane.shared.utils as utils

    names = [n for n in vars(BusySpinner) if not n.startswith("__")]
    assert names == ["utils", "tk", "BaseLoader", "RingLoader", "DualRingLoader",
                     "FacebookLoader", "CircleLoader", "create_loader", "BusySpinner"]
    assert BusySpinner.utils is utils and BusySpinner.tk is tk

    def methods(cls):
        return [n for n in vars(cls) if not n.startswith("__") or n == "__init__"]

    assert BaseLoader.__bases__ == (tk.Canvas,)
    assert methods(BaseLoader) == ["__init__", "update_spinner", "draw_loader", "start", "stop"]
    for cls in STYLES.values():
        assert cls.__bases__ == (BaseLoader,) and methods(cls) == ["draw_loader"]
    widget = BusySpinner.BusySpinner
    assert widget.__bases__ == (object,)
    assert methods(widget) == ["__init__", "place", "set_zindex", "process_set_property",
                               "set_property", "get_property"]


# -- the animated canvas -----------------------------------------------------------------------

def test_new_loader_is_idle_empty_and_unplaced(container):
    loader = BaseLoader(container, width=120, height=80, rowCol=(2, 5))
    assert (loader.delay, loader.angle, loader.after_id, loader.rowCol) == (100, 0, None, (2, 5))
    assert loader.find_all() == () and loader.winfo_manager() == ""
    assert (loader["width"], loader["height"]) == ("120", "80")
    assert BaseLoader(container, 40).delay == 40 and BaseLoader(container).rowCol is None


def test_base_loader_draws_nothing(container):
    loader = BaseLoader(container)
    with pytest.raises(NotImplementedError) as raised:
        loader.draw_loader()
    assert raised.value.args == ()
    with pytest.raises(NotImplementedError):
        loader.start()
    assert loader.after_id is None  # a failed tick schedules nothing


def test_repeated_start_keeps_one_chain_and_places_again(container, tk_root):
    before = pending(tk_root)
    loader = loader_at(container, x=5, y=6)
    loader.start()
    first = loader.after_id
    assert first is not None and pending(tk_root) - before == {first}
    assert loader.angle == 5 and len(loader.find_all()) == 1
    loader.pos_x = 70
    loader.start()
    assert loader.after_id == first and pending(tk_root) - before == {first}
    assert loader.angle == 5
    info = loader.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("70", "6", "100", "100")
    loader.stop()


def test_stop_cancels_clears_and_start_resumes_at_the_angle(container, tk_root):
    before = pending(tk_root)
    loader = loader_at(container)
    loader.start()
    loader.stop()
    assert loader.after_id is None and loader.find_all() == ()
    assert pending(tk_root) == before and loader.winfo_manager() == "place"
    assert loader.angle == 5
    tick(loader)
    loader.start()
    assert arcs(loader) == [(10.0, 180.0, "arc")] and loader.angle == 15
    loader.stop()


def test_stop_on_an_idle_loader_only_clears(container):
    loader = loader_at(container)
    loader.create_line(0, 0, 5, 5)
    loader.stop()
    assert loader.find_all() == () and loader.after_id is None and loader.angle == 0


def test_angle_steps_by_five_and_wraps_after_72_ticks(container):
    loader = loader_at(container)
    seen = []
    for _ in range(73):
        tick(loader)
        seen.append(arcs(loader)[0][0])
    assert seen == [float(a % 360) for a in range(0, 365, 5)]
    assert loader.angle == 5


def test_timer_ticks_reach_python_overrides_at_the_delay(container, tk_root, tk_errors):
    seen = []

    class Recording(RingLoader):
        def draw_loader(self):
            seen.append(self.angle)
            super().draw_loader()

    loader = Recording(container, delay=10, width=100, height=100)
    loader.rowCol = (0, 0)
    loader.start()
    run_for(tk_root, 150)
    loader.stop()
    assert 3 <= len(seen) <= 16 and seen == list(range(0, 5 * len(seen), 5))
    assert not tk_errors


def test_a_failing_tick_is_reported_and_halts(container, tk_root, tk_errors):
    class Broken(RingLoader):
        def draw_loader(self):
            if self.angle == 5:
                raise RuntimeError("drawing failed")
            super().draw_loader()

    before = pending(tk_root)
    loader = Broken(container, delay=5, width=100, height=100)
    loader.rowCol = (0, 0)
    loader.start()
    run_for(tk_root, 80)
    assert len(tk_errors) == 1 and tk_errors[0][0] is RuntimeError
    assert pending(tk_root) == before and loader.angle == 5


@pytest.mark.parametrize("row_col, manager, info", [
    (None, "place", {"x": "7", "y": "9", "width": "100", "height": "100"}),
    ((2, 5), "grid", {"column": 2, "row": 5}),
    ((0, 0), "grid", {"column": 0, "row": 0}),
])
def test_start_places_by_the_cell_or_the_position(container, row_col, manager, info):
    loader = create_loader(container, "Circle", 100, 100, row_col)
    if row_col is None:
        loader.pos_x, loader.pos_y, loader.width, loader.height = 7, 9, 100, 100
    loader.start()  # a cell needs no position or size
    assert loader.winfo_manager() == manager
    got = loader.place_info() if manager == "place" else loader.grid_info()
    assert {key: got[key] for key in info} == info
    loader.stop()


@pytest.mark.parametrize("row_col, error", [(None, AttributeError), ((1,), IndexError)])
def test_start_without_a_usable_placement_fails_after_the_first_frame(container, row_col, error):
    loader = create_loader(container, "Ring", 100, 100, row_col)
    with pytest.raises(error):
        loader.start()
    assert len(loader.find_all()) == 1 and loader.winfo_manager() == ""
    loader.stop()


# -- the styles and the factory ----------------------------------------------------------------

@pytest.mark.parametrize("style, at_0, at_355", [
    ("Ring", [(0, 180)], [(355, 180)]),
    ("DualRing", [(0, 90), (180, 90)], [(355, 90), (175, 90)]),
    ("Circle", [(0, 359)], [(355, 359)]),
])
@pytest.mark.parametrize("size", [50, 100, 300])
def test_arc_styles_draw_on_the_fixed_ring_box(container, tk_root, style, at_0, at_355, size):
    loader = loader_at(container, style, size=size)
    loader.start()
    tk_root.update()
    box = [10.0, 10.0, 90.0, 90.0]
    assert items(loader) == [("arc", box)] * len(at_0)
    assert arcs(loader) == [(float(s), float(e), "arc") for s, e in at_0]
    loader.angle = 355
    tick(loader)
    assert items(loader) == [("arc", box)] * len(at_0)
    assert arcs(loader) == [(float(s), float(e), "arc") for s, e in at_355]
    assert loader.angle == 0
    loader.stop()


FACEBOOK_100 = [[30.0, 35.0, 40.0, 65.0], [45.0, 40.0, 55.0, 60.0], [60.0, 35.0, 70.0, 65.0]]


def test_bars_are_centred_on_the_mapped_canvas_at_every_angle(container, tk_root):
    loader = loader_at(container, "Facebook")
    loader.start()
    tk_root.update()
    for angle in (0, 5, 180):
        loader.angle = angle
        tick(loader)
        assert items(loader) == [("rectangle", box) for box in FACEBOOK_100]
    assert {loader.itemcget(i, "fill") for i in loader.find_all()} == {"black"}
    loader.place(width=101, height=60)
    tk_root.update()
    tick(loader)
    assert [c for _, c in items(loader)] == [
        [30.5, 15.0, 40.5, 45.0], [45.5, 20.0, 55.5, 40.0], [60.5, 15.0, 70.5, 45.0]]
    loader.stop()


def test_first_bar_frame_on_the_unmapped_canvas_lies_at_the_corner(container):
    loader = loader_at(container, "Facebook")
    loader.start()  # drawn before the geometry manager maps it: a 1 by 1 canvas
    assert [c for _, c in items(loader)] == [
        [-19.5, -14.5, -9.5, 15.5], [-4.5, -9.5, 5.5, 10.5], [10.5, -14.5, 20.5, 15.5]]
    loader.stop()


@pytest.mark.parametrize("style", STYLES)
def test_factory_builds_an_idle_unplaced_loader(container, style):
    loader = create_loader(container, style, 120, 90, (3, 4))
    assert type(loader) is STYLES[style] and loader.master is container
    assert (loader.delay, loader.angle, loader.after_id, loader.rowCol) == (100, 0, None, (3, 4))
    assert (loader["width"], loader["height"]) == ("120", "90")
    assert loader.find_all() == () and loader.winfo_manager() == ""
    assert create_loader(container, style, 10, 10, None, delay=25).delay == 25


@pytest.mark.parametrize("name", ["ring", "Rings", "", None, 3])
def test_factory_refuses_other_names_and_creates_nothing(container, name):
    with pytest.raises(ValueError) as raised:
        create_loader(container, name, 100, 100, None)
    assert str(raised.value) == f"Unknown loader type: {name}"
    assert container.winfo_children() == []


def test_factory_arguments_follow_the_interpreter():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'rowCol'"):
        create_loader(None, "Ring", 1, 1)


# -- the widget --------------------------------------------------------------------------------

def test_widget_builds_places_and_animates_its_canvas(container, tk_root, tk_errors):
    spinner = make(container, zIndex=4)
    loader = spinner.loader
    assert type(loader) is RingLoader and loader.master is container
    assert spinner.frame is container
    info = loader.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("10", "20", "100", "100")
    assert (loader.pos_x, loader.pos_y, loader.width, loader.height) == (10, 20, 100, 100)
    assert loader.rowCol is None and loader.zIndex == 4
    assert loader["bg"] == container["bg"] and loader["highlightthickness"] == "0"
    for name in ("id", "type", "zIndex", "value", "rowCol", "properties"):
        assert not hasattr(spinner, name)
    tk_root.update()
    assert (loader.winfo_x(), loader.winfo_y(), loader.winfo_width()) == (10, 20, 100)
    assert container.winfo_manager() == "place"  # the container is left where the host put it
    run_for(tk_root, 330)
    assert loader.angle >= 15 and arcs(loader) == [(float(loader.angle - 5), 180.0, "arc")]
    assert not tk_errors


def test_widget_in_a_grid_cell_ignores_the_position(container):
    spinner = make(container, rowCol=(1, 3), loader_type="Facebook")
    grid = spinner.loader.grid_info()
    assert (grid["column"], grid["row"]) == (1, 3) and spinner.loader.place_info() == {}


def test_widget_with_an_unknown_style_creates_nothing(container):
    with pytest.raises(ValueError, match="^Unknown loader type: Spinner$"):
        make(container, loader_type="Spinner")
    assert container.winfo_children() == []


def test_widget_arguments_follow_the_interpreter(container):
    with pytest.raises(TypeError):
        BusySpinner.BusySpinner(container, "spin")
    with pytest.raises(TypeError):
        make(container, colour="red")


@pytest.fixture
def spinner(container):
    widget = make(container)
    widget.properties = {"style": {"font": {"size": 9}}, "width": 100, "height": 100,
                         "zIndex": 1, "id": "stored"}
    return widget


@pytest.mark.parametrize("name, member, read_back", [
    ("loaderStyle", "loader_style", True), ("gifImage", "gif_image", True),
    ("type", "type", True), ("posX", "pos_x", True), ("posY", "pos_y", True),
    ("width", "width", False), ("height", "height", False), ("zIndex", "zIndex", False),
])
def test_named_writes_keep_a_private_member_then_the_hook_refuses(
        spinner, container, tk_root, name, member, read_back):
    loader = spinner.loader
    tk_root.update()
    before = (loader.place_info(), loader["width"], stacking_order(container),
              dict(spinner.properties))
    with pytest.raises(Exception) as raised:
        spinner.set_property(name, "Circle" if name == "loaderStyle" else 300)
    assert type(raised.value) is Exception
    assert str(raised.value) == f"Property {name} is not supported"
    written = getattr(spinner, f"_BusySpinner__{member}")
    assert written == ("Circle" if name == "loaderStyle" else 300)
    tk_root.update()
    assert (loader.place_info(), loader["width"], stacking_order(container),
            dict(spinner.properties)) == before
    assert spinner.get_property(name) == (written if read_back else spinner.properties[name])
    assert arcs(loader)[0][1] == 180.0  # still the ring


@pytest.mark.parametrize("name", ["loaderStyle", "gifImage", "type", "posX", "posY"])
def test_member_reads_before_any_write_fail(spinner, name):
    with pytest.raises(AttributeError):
        spinner.get_property(name)


def test_value_write_fails_before_the_hook(spinner):
    setattr(spinner, "__value", "old")  # the hook would overwrite it
    with pytest.raises(AttributeError):
        spinner.set_property("value", 3)
    assert getattr(spinner, "__value") == "old" and "value" not in spinner.properties
    spinner.properties["value"] = 8
    assert spinner.get_property("value") == 8


def test_common_frame_of_the_property_operations(spinner):
    assert spinner.set_property("id", "other") is None
    assert spinner.get_property("id") == "stored"
    with pytest.raises(Exception, match="^Sub-property size is not supported for property style$"):
        spinner.set_property("style/font/size", 12)
    assert spinner.get_property("style/font/size") == 12
    with pytest.raises(Exception, match="^Property caption is not supported$"):
        spinner.set_property("caption", "busy")
    setattr(spinner, "__caption", None)
    assert spinner.set_property("caption", "done") is None
    assert spinner.get_property("caption") == "done" == getattr(spinner, "__caption")
    with pytest.raises(KeyError):
        spinner.get_property("missing")
    del spinner.properties
    with pytest.raises(AttributeError):
        spinner.set_property("caption", 1)


def test_place_moves_the_canvas_then_restacks_by_its_rank(container, tk_root):
    p = tk.Frame(container, width=10, height=10)
    p.place(x=200, y=10)
    p.zIndex = 5
    spinner = make(container, pos_x=100, pos_y=100, zIndex=1)
    q = tk.Frame(container, width=10, height=10)
    q.place(x=200, y=30)
    q.zIndex = 3
    spinner.place(x=0, y=20)
    assert spinner.loader.place_info()["x"] == "0"
    tk_root.update()
    assert stacking_order(container) == [spinner.loader, p, q]
    spinner.place(x=0, y=0)
    tk_root.update()
    assert (spinner.loader.winfo_x(), spinner.loader.winfo_y()) == (0, 0)


def test_sibling_walks_order_the_canvas_by_its_rank(container, tk_root):
    high = make(container, pos_y=10, zIndex=7)
    low = make(container, pos_y=50, zIndex=1)
    tk_root.update()
    high.set_zindex()
    assert stacking_order(container) == [high.loader, low.loader]  # by y: no rank above 7
    low.set_zindex()
    assert stacking_order(container) == [low.loader, high.loader]  # 7 goes below rank 1


def destroy_canvas(spinner, container):
    spinner.loader.destroy()


def destroy_parent(spinner, container):
    container.destroy()


def destroy_parent_in_tcl(spinner, container):
    container.tk.call("destroy", container._w)


def destroy_with_the_binding_replaced(spinner, container):
    spinner.loader.bind("<Destroy>", lambda event: None)
    spinner.loader.destroy()


def destroy_with_a_second_chain(spinner, container):
    spinner.loader.update_spinner()  # a second chain of ticks, started by hand
    container.destroy()


@pytest.mark.parametrize("route", [destroy_canvas, destroy_parent, destroy_parent_in_tcl,
                                   destroy_with_the_binding_replaced, destroy_with_a_second_chain],
                         ids=lambda f: f.__name__)
@pytest.mark.parametrize("style", STYLES)
def test_destroying_a_running_spinner_leaves_no_tick_and_no_error(
        tk_root, tk_errors, route, style):
    top = tk.Toplevel(tk_root)
    container = tk.Frame(top, bg="#102030")
    container.place(x=0, y=0, width=200, height=200)
    before = pending(tk_root)
    spinner = make(container, loader_type=style)
    spinner.loader.stop()
    spinner.loader.delay = 10
    spinner.loader.start()
    run_for(tk_root, 30)
    assert spinner.loader.after_id in pending(tk_root)
    route(spinner, container)
    assert pending(tk_root) == before and spinner.loader.after_id is None
    run_for(tk_root, 40)
    assert pending(tk_root) == before
    top.destroy()
    tk_root.update()
    assert not tk_errors


def test_destroying_the_toplevel_of_a_running_spinner(tk_root, tk_errors):
    top = tk.Toplevel(tk_root)
    before = pending(tk_root)
    spinner = make(top)
    top.destroy()
    run_for(tk_root, 150)
    assert pending(tk_root) == before and spinner.loader.after_id is None
    assert not tk_errors


# -- clean-up that survives the host's own "<Destroy>" binding -----------------------------------

@pytest.fixture
def own_root(tk_root):
    """A Tk application of its own, for routes that destroy a whole application. What its
    callbacks and its Tcl background errors report is read by `reported`."""
    root = tk.Tk()
    root.geometry("200x200+0+0")
    errors = []
    root.report_callback_exception = lambda *exc: errors.append(exc)
    root.tk.eval("proc bgerror {message} { lappend ::korvane_bgerrors $message }")
    root.tk.eval("set ::korvane_bgerrors {}")
    root.reported = lambda: errors + list(root.tk.splitlist(root.tk.eval("set ::korvane_bgerrors")))
    yield root
    try:
        root.destroy()
    except tk.TclError:
        pass  # the test destroyed it


def tick_commands(root):
    """The spinner's Tcl commands alive in `root`'s interpreter (Tcl itself works on after the
    application is destroyed)."""
    return root.tk.splitlist(root.tk.call("info", "commands", "*spinner_tick*"))


def left_behind(root):
    """What `root`'s interpreter still holds of its spinners: tick commands and timers."""
    return tick_commands(root), pending(root)


def host_rebinds_destroy(loader):
    loader.bind("<Destroy>", lambda event: None)  # no add="+": replaces earlier scripts


def host_resets_bindtags(loader):
    loader.bindtags((loader._w, "Canvas", str(loader.winfo_toplevel()), "all"))


BINDINGS = {"own": lambda loader: None, "host rebinds <Destroy>": host_rebinds_destroy}

VICTIMS = {
    "canvas": lambda loader: loader.destroy(),
    "parent": lambda loader: loader.master.destroy(),
    "root": lambda loader: loader._root().destroy(),
}


@pytest.mark.parametrize("binding", BINDINGS)
@pytest.mark.parametrize("running", [False, True], ids=["stopped", "running"])
@pytest.mark.parametrize("victim", VICTIMS)
def test_a_destroyed_spinner_is_released_whatever_the_host_bound(
        own_root, tk_root, tk_errors, binding, running, victim):
    import gc
    import weakref

    frame = tk.Frame(own_root, bg="#102030")
    frame.place(x=0, y=0, width=200, height=200)
    spinner = make(frame)
    BINDINGS[binding](spinner.loader)
    if not running:
        spinner.loader.stop()
    own_root.update()
    canvas = weakref.ref(spinner.loader)
    VICTIMS[victim](spinner.loader)
    assert left_behind(own_root) == ((), set())
    del spinner, frame
    gc.collect()
    assert canvas() is None  # nothing of the plug-in's holds it any more
    run_for(tk_root, 30)
    assert not own_root.reported() and not tk_errors


def host_loader(where, victim):
    """A host's ring that destroys a window on its third tick, from inside draw_loader or an
    override of update_spinner, before or after the plug-in's tick."""

    class Host(RingLoader):
        ticks = 0

        def draw_loader(self):
            super().draw_loader()
            if where == "in draw_loader" and self.ticks == 3:
                victim(self)

        def update_spinner(self):
            self.ticks += 1
            if where == "before the tick" and self.ticks == 3:
                victim(self)
            super().update_spinner()
            if where == "after the tick" and self.ticks == 3:
                victim(self)

    return Host


@pytest.mark.parametrize("binding", ["own", "host rebinds <Destroy>", "host resets bindtags"])
@pytest.mark.parametrize("where", ["in draw_loader", "before the tick", "after the tick"])
@pytest.mark.parametrize("victim", VICTIMS)
def test_no_tick_outlives_a_canvas_destroyed_under_a_tick(
        own_root, tk_root, tk_errors, binding, where, victim):
    frame = tk.Frame(own_root, bg="#102030")
    frame.place(x=0, y=0, width=200, height=200)
    loader = host_loader(where, VICTIMS[victim])(frame, delay=1, width=100, height=100)
    loader.pos_x, loader.pos_y, loader.width, loader.height = 0, 0, 100, 100
    {**BINDINGS, "host resets bindtags": host_resets_bindtags}[binding](loader)
    loader.start()
    run_for(tk_root, 40)  # the session's loop serves every application's timers
    assert loader.ticks >= 3
    assert left_behind(own_root) == ((), set())
    assert not own_root.reported() and not tk_errors


# -- the timer's delay -----------------------------------------------------------------------------

class Counting(RingLoader):
    """Counts its ticks; a loop that never returns to its caller is cut off with an error."""

    ticks = 0

    def draw_loader(self):
        self.ticks += 1
        if self.ticks > 1000:
            raise RuntimeError("the event loop is starved")
        super().draw_loader()


@pytest.mark.parametrize("delay", [0, -5, False, True, -10**30, "numpy zero"])
def test_a_delay_below_one_ms_ticks_every_millisecond_without_starving_the_loop(
        container, tk_root, tk_errors, delay):
    if delay == "numpy zero":
        numpy = pytest.importorskip("numpy")
        delay = numpy.int64(0)
    loader = Counting(container, delay=delay, width=100, height=100)
    loader.rowCol = (0, 0)
    loader.start()
    tk_root.update()
    assert loader.ticks < 100  # returned, at most a few 1 ms timers having come due meanwhile
    run_for(tk_root, 40)
    assert loader.ticks > 3 and loader.delay is delay  # kept as given
    loader.stop()
    assert not tk_errors


LONG = 2**63 - 1  # the longest wait the timer takes


@pytest.mark.parametrize("delay", [2**40, LONG])
def test_a_long_delay_goes_to_the_timer_as_given(container, tk_root, tk_errors, delay):
    loader = loader_at(container, delay=delay)
    loader.start()
    run_for(tk_root, 20)
    assert loader.angle == 5 and loader.after_id in pending(tk_root)
    loader.stop()
    assert not tk_errors


UNUSABLE_DELAYS = [
    (2.5, TypeError, "delay must be an integer number of milliseconds, not float"),
    (10.0, TypeError, "delay must be an integer number of milliseconds, not float"),
    ("50", TypeError, "delay must be an integer number of milliseconds, not str"),
    ("idle", TypeError, "delay must be an integer number of milliseconds, not str"),
    ("cancel", TypeError, "delay must be an integer number of milliseconds, not str"),
    (None, TypeError, "delay must be an integer number of milliseconds, not NoneType"),
    (LONG + 1, OverflowError, f"delay of {LONG + 1} ms is too long for the timer"),
    (10**30, OverflowError, f"delay of {10**30} ms is too long for the timer"),
]


@pytest.mark.parametrize("delay, error, message", UNUSABLE_DELAYS)
def test_an_unusable_delay_fails_at_the_scheduling_step(
        container, tk_root, tk_errors, delay, error, message):
    before = pending(tk_root)
    loader = loader_at(container, delay=delay)
    with pytest.raises(error) as raised:
        loader.start()
    assert str(raised.value) == message
    # The frame is drawn and the angle advanced before the timer is asked: those effects stay.
    assert len(loader.find_all()) == 1 and loader.angle == 5
    assert loader.after_id is None and pending(tk_root) == before and loader.delay is delay
    tk_root.update()
    assert not tk_errors


@pytest.mark.parametrize("delay, error, message", UNUSABLE_DELAYS[2:4] + UNUSABLE_DELAYS[6:7])
def test_an_unusable_delay_given_while_running_is_reported_and_halts(
        container, tk_root, tk_errors, delay, error, message):
    before = pending(tk_root)
    loader = loader_at(container, delay=1)
    loader.start()
    loader.delay = delay
    run_for(tk_root, 30)
    assert [(e[0], str(e[1])) for e in tk_errors] == [(error, message)]
    assert pending(tk_root) == before and loader.angle == 10
