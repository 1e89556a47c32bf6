"""The chart widget on real matplotlib and a real Tk: what the figure holds after drawing."""
import gc
import json
import tkinter as tk
import weakref

import matplotlib.pyplot as plt
import pytest
from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg

import PlotPanel
from conftest import stacking_order

KEYS = ["type", "data", "xAxisLabel", "yAxisLabel", "showXAxisLabel", "showYAxisLabel"]


def document(type="bar", data=(3, 5, 2), **changes):
    """A chart options document; a key given as ... is left out."""
    options = dict(type=type, data=list(data) if isinstance(data, tuple) else data,
                   xAxisLabel="x", yAxisLabel="y", showXAxisLabel=True, showYAxisLabel=False)
    options.update(changes)
    return json.dumps({k: v for k, v in options.items() if v is not ...})


def arguments(container, chart_options, given):
    args = dict(frame=container, id="chart", back_color="#ffffff", width=250, height=150,
                type="chart", pos_x=10, pos_y=20, chart_options=chart_options, zIndex=1)
    args.update(given)
    return args


def make(container, chart_options=None, **given):
    return PlotPanel.PlotPanel(
        **arguments(container, document() if chart_options is None else chart_options, given))


def failed(container, chart_options, error, **given):
    """Runs a construction that must fail and returns the half-built widget for inspection."""
    chart = PlotPanel.PlotPanel.__new__(PlotPanel.PlotPanel)
    with pytest.raises(error) as raised:
        chart.__init__(**arguments(container, chart_options, given))
    return chart, raised.value


def figure_texts(chart):
    """Texts of the figure itself (the super-title is the only one the chart makes)."""
    return [text.get_text() for text in chart.fig.texts]


def drawn_count(chart):
    """Counts the canvas redraws from here on."""
    draws = []
    chart.canvas.mpl_connect("draw_event", lambda event: draws.append(event))
    return draws


# -- module and classes ------------------------------------------------------------------------

def test_module_binds_its_names_in_order():
    import korvane.shared.utils as utils

    names = [n for n in vars(PlotPanel) if not n.startswith("__")]
    assert names == ["json", "plt", "FigureCanvasTkAgg", "utils", "ChartOptions", "PlotPanel"]
    assert PlotPanel.json is json and PlotPanel.plt is plt and PlotPanel.utils is utils
    assert PlotPanel.FigureCanvasTkAgg is FigureCanvasTkAgg
    assert PlotPanel.PlotPanel.__bases__ == (object,) == PlotPanel.ChartOptions.__bases__
    methods = [n for n in vars(PlotPanel.PlotPanel) if not n.startswith("__") or n == "__init__"]
    assert methods == ["__init__", "display_chart", "destroy", "set_zindex",
                       "process_set_property", "set_property", "get_property"]
    assert [n for n in vars(PlotPanel.ChartOptions) if not n.startswith("__")] == []


def test_chart_options_record_takes_six_required_arguments():
    record = PlotPanel.ChartOptions("pie", [1], "x", "y", True, showYAxisLabel=None)
    assert list(vars(record).items()) == list(zip(KEYS, ["pie", [1], "x", "y", True, None]))
    with pytest.raises(TypeError):
        PlotPanel.ChartOptions("pie", [1], "x", "y", True)
    with pytest.raises(TypeError):
        PlotPanel.ChartOptions("pie", [1], "x", "y", True, False, colour="red")


def test_constructor_arguments_and_the_interpreters_errors(container):
    chart = PlotPanel.PlotPanel(container, "c", "#fff", 250, 150, "chart", 0, 0, document(), 1)
    assert chart.rowCol is None
    with pytest.raises(TypeError):
        PlotPanel.PlotPanel(container, "c")
    with pytest.raises(TypeError):
        make(container, colour="red")


# -- construction ------------------------------------------------------------------------------

def test_construction_sets_attributes_in_order_and_draws(container, tk_root, tk_errors):
    text = document()
    chart = make(container, text, back_color="#123456", pos_x=30, pos_y=40, zIndex=4)
    tk_root.update()
    assert list(vars(chart)) == ["frame", "id", "back_color", "width", "height", "type", "pos_x",
                                 "pos_y", "chart_options", "zIndex", "rowCol", "fig", "ax",
                                 "canvas"]
    assert chart.frame is container and chart.back_color == "#123456" and chart.zIndex == 4
    assert isinstance(chart.chart_options, PlotPanel.ChartOptions)
    assert chart.fig.axes == [chart.ax]
    assert chart.ax.get_subplotspec().get_geometry() == (1, 1, 0, 0)
    assert isinstance(chart.canvas, FigureCanvasTkAgg) and chart.canvas.figure is chart.fig
    widget = chart.canvas.get_tk_widget()
    assert widget.master is container and container.winfo_children() == [widget]
    assert not chart.fig.stale  # drawn once
    assert plt.get_fignums() == []  # not through pyplot's figure manager
    with pytest.raises(AttributeError):
        chart.properties
    assert tk_errors == []


@pytest.mark.parametrize("width, height, inches", [(250, 150, (2.5, 1.5)), (333, 101, (3.33, 1.01)),
                                                   (200.0, 120.0, (2.0, 1.2))])
def test_figure_is_exactly_the_widget_size(container, tk_root, width, height, inches):
    chart = make(container, width=width, height=height)
    tk_root.update()
    assert chart.fig.dpi == 100
    assert tuple(chart.fig.get_size_inches()) == inches
    widget = chart.canvas.get_tk_widget()
    assert chart.canvas.get_width_height() == (int(width), int(height))
    assert (widget.winfo_width(), widget.winfo_height()) == (int(width), int(height))


def test_no_cell_places_the_canvas_widget(container):
    chart = make(container, pos_x=30, pos_y=45)
    info = chart.canvas.get_tk_widget().place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("30", "45", "250", "150")
    assert container.place_info()["x"] == "0"  # the container itself stays where the host put it


@pytest.mark.parametrize("row_col", [(2, 5), (0, 0), [1, 3]])
def test_a_grid_cell_is_tested_against_none(container, row_col):
    widget = make(container, rowCol=row_col).canvas.get_tk_widget()
    info = widget.grid_info()
    assert (info["column"], info["row"]) == tuple(row_col)
    assert widget.place_info() == {}


def test_a_short_cell_fails_before_the_grid_call_with_the_canvas_made(container):
    chart, _ = failed(container, document(), IndexError, rowCol=(1,))
    assert container.winfo_children() == [chart.canvas.get_tk_widget()]
    assert chart.canvas.get_tk_widget().winfo_manager() == ""


# -- chart options -----------------------------------------------------------------------------

def test_bare_capitalised_booleans_parse_and_strings_keep_their_text(container):
    text = ('{"type": "bar", "data": [1], "xAxisLabel": "False start", "yAxisLabel": "True",'
            ' "showXAxisLabel": True, "showYAxisLabel": False, "isTrue": [True, "say \\"True\\""]}')
    options = make(container, text).chart_options
    assert options.showXAxisLabel is True and options.showYAxisLabel is False
    assert options.xAxisLabel == "False start" and options.yAxisLabel == "True"
    assert not hasattr(options, "isTrue")  # extra keys are ignored


def test_non_ascii_text_beside_capitalised_literals(container):
    text = document(xAxisLabel="Zeit \u2192 True", data=[1, 2]).replace("true", "True")
    options = make(container, text).chart_options
    assert options.xAxisLabel == "Zeit \u2192 True" and options.showXAxisLabel is True


def test_lone_surrogates_in_the_text_are_kept(container):
    text = '{"type": "bar", "data": [], "xAxisLabel": "\ud800", "yAxisLabel": "",' \
           ' "showXAxisLabel": True, "showYAxisLabel": False}'
    assert make(container, text).chart_options.xAxisLabel == "\ud800"


@pytest.mark.parametrize(
    "text, error, message",
    [(document(xAxisLabel=..., showYAxisLabel=...), KeyError, "xAxisLabel"),
     (document(showYAxisLabel=...), KeyError, "showYAxisLabel"),
     (document(type=...), KeyError, "type"),
     (document().replace('"x"', "None"), json.JSONDecodeError, "Expecting value"),
     (document().replace('"x"', "'x'"), json.JSONDecodeError, "Expecting value"),
     (document() + " True", json.JSONDecodeError, "Extra data"),
     ("", json.JSONDecodeError, "Expecting value"),
     ("[True]", TypeError, "list indices"),
     ('"True"', TypeError, "string indices"),
     ("3", TypeError, "not subscriptable")],
    ids=["first-missing-in-order", "last-key", "type", "None", "single-quotes", "trailing",
         "empty", "array", "string", "number"])
def test_bad_documents_fail_before_any_figure(container, text, error, message):
    chart, raised = failed(container, text, error)
    assert message in str(raised)
    assert chart.chart_options == text and chart.rowCol is None  # plain attributes all stored
    assert not hasattr(chart, "fig") and container.winfo_children() == []


@pytest.mark.parametrize("options, error", [(json.loads(document()), AttributeError),
                                            (None, AttributeError),
                                            (document().encode(), TypeError)])
def test_options_that_are_not_text_fail(container, options, error):
    chart, _ = failed(container, options, error)
    assert chart.chart_options is options and container.winfo_children() == []


def test_keys_inside_the_data_keep_their_text(container):
    text = document("none", {"isTrue": True, "False": "True"}).replace("true", "True")
    assert make(container, text).chart_options.data == {"isTrue": True, "False": "True"}


def test_a_text_subclass_is_text(container):
    class Text(str):
        pass

    assert make(container, Text(document(type="line").replace("true", "True"))).ax.lines


# -- drawing -----------------------------------------------------------------------------------

def test_bar_heights_and_positions(container):
    ax = make(container, document("bar", [3, 5, 2.5])).ax
    bars = ax.patches
    assert [bar.get_x() + bar.get_width() / 2 for bar in bars] == [0, 1, 2]
    assert [bar.get_height() for bar in bars] == [3, 5, 2.5]


def test_line_is_drawn_against_positions(container):
    (line,) = make(container, document("line", [1, 4, 2])).ax.lines
    assert list(line.get_xdata()) == [0, 1, 2] and list(line.get_ydata()) == [1, 4, 2]


def test_pie_wedges_are_labelled_with_their_share(container):
    data = [{"value": 1, "label": "a"}, {"value": 1}, {"value": 2, "colour": "red"}]
    ax = make(container, document("pie", data)).ax
    assert len(ax.patches) == 3
    assert [text.get_text() for text in ax.texts if text.get_text()] == ["25.0%", "25.0%", "50.0%"]


def test_scatter_points_in_element_order(container):
    data = [{"x": 1, "y": 2, "size": 9}, {"x": 3.5, "y": -4}]
    (points,) = make(container, document("scatter", data)).ax.collections
    assert points.get_offsets().tolist() == [[1, 2], [3.5, -4]]


def test_histogram_uses_the_default_bins(container):
    samples = [1, 2, 2, 3, 3, 3, 10]
    bars = make(container, document("histogram", samples)).ax.patches
    assert len(bars) == 10
    assert sum(bar.get_height() for bar in bars) == len(samples)
    assert bars[0].get_x() == 1 and bars[-1].get_x() + bars[-1].get_width() == pytest.approx(10)


def shown_pixel(chart, x, y):
    """The colour the Tk canvas shows at data coordinates (x, y) of the axes."""
    widget = chart.canvas.get_tk_widget()
    image = widget.find_all()[-1]  # the topmost picture: the latest one after a resize
    px, py = chart.ax.transData.transform((x, y))
    photo = widget.itemcget(image, "image")
    return tuple(int(v) for v in widget.tk.splitlist(
        widget.tk.call(photo, "get", int(px), int(chart.fig.bbox.height - py))))


def test_the_canvas_shows_the_drawing(container, tk_root):
    bars = make(container, document("bar", [3, 5, 2]))
    empty = make(container, document("nothing"), pos_x=270)
    tk_root.update()
    assert shown_pixel(bars, 1, 2.5) == (31, 119, 180)  # the default first colour
    assert shown_pixel(bars, 0, 4) == (255, 255, 255)  # above the first bar
    assert shown_pixel(empty, 0.5, 0.5) == (255, 255, 255)


def test_empty_bar_data_draws_nothing_and_still_redraws(container):
    chart = make(container, document("bar", []))
    assert len(chart.ax.patches) == 0 and not chart.fig.stale


@pytest.mark.parametrize("chart_type", ["Bar", "area", "", 5, 1.5, True, None])
def test_unknown_types_leave_empty_axes_on_a_redrawn_canvas(container, chart_type):
    chart = make(container, document(chart_type))
    assert chart.chart_options.type == chart_type
    ax = chart.ax
    assert [len(artists) for artists in (ax.lines, ax.patches, ax.collections, ax.texts)] == [0] * 4
    assert not chart.fig.stale
    draws = drawn_count(chart)
    assert chart.display_chart() is None and len(draws) == 1


@pytest.mark.parametrize(
    "chart_type, data, error",
    [(["bar"], [1], TypeError), ({"bar": 1}, [1], TypeError),
     ("pie", [1, 2], TypeError), ("pie", [{"value": 1}, {"size": 2}], KeyError),
     ("scatter", [{"x": 1, "y": 2}, {"x": 3}], KeyError), ("scatter", [{"y": 1}], KeyError),
     ("bar", 3, TypeError), ("bar", None, TypeError),
     ("line", [{"a": 1}], TypeError), ("histogram", [{"a": 1}], TypeError)],
    ids=["list-type", "object-type", "pie-numbers", "pie-no-value", "scatter-no-y",
         "scatter-no-x", "bar-number", "bar-none", "line-objects", "histogram-text"])
def test_bad_data_fails_after_placement_without_a_redraw(container, tk_root, tk_errors,
                                                         chart_type, data, error):
    chart, _ = failed(container, document(chart_type, data), error)
    assert container.winfo_children() == [chart.canvas.get_tk_widget()]
    assert chart.canvas.get_tk_widget().place_info()["x"] == "10"
    assert chart.fig.stale  # never drawn
    if chart_type in ("pie", "scatter"):
        assert len(chart.ax.patches) == len(chart.ax.collections) == 0
    tk_root.update()  # the canvas shows up and redraws itself later without complaint
    assert tk_errors == []


@pytest.mark.parametrize("chart_type, data, artists", [
    ("bar", [1, 2], lambda ax: ax.patches), ("line", [1, 2], lambda ax: ax.lines),
    ("scatter", [{"x": 1, "y": 1}], lambda ax: ax.collections),
    ("pie", [{"value": 1}, {"value": 3}], lambda ax: ax.patches),
    ("histogram", [1, 2], lambda ax: ax.patches)])
def test_drawing_again_adds_on_top_in_the_next_colour(container, chart_type, data, artists):
    chart = make(container, document(chart_type, data))
    first = list(artists(chart.ax))
    draws = drawn_count(chart)
    chart.display_chart()
    second = artists(chart.ax)[len(first):]
    assert len(second) == len(first) and len(draws) == 1
    if chart_type != "pie":  # pie wedges take one colour each anyway
        colour = (lambda a: a.get_color()) if chart_type == "line" else (
            lambda a: a.get_facecolor())
        assert str(colour(first[0])) != str(colour(second[0]))


def test_the_table_reads_the_current_options_and_axes(container):
    chart = make(container, document("bar", [1]))
    chart.chart_options = PlotPanel.ChartOptions("line", [5, 6], None, None, None, None)
    chart.display_chart()
    assert list(chart.ax.lines[0].get_ydata()) == [5, 6]
    del chart.ax
    with pytest.raises(AttributeError):
        chart.display_chart()  # the table fetches the axes' operations even for an unknown type


# -- properties --------------------------------------------------------------------------------

STYLES = ["backgroundColor", "borderColor", "borderWidth", "hoverBackgroundColor",
          "hoverBorderColor", "hoverBorderWidth"]


@pytest.fixture
def chart(container):
    widget = make(container)
    widget.properties = {
        "data": {"datasets": {name: f"{name} value" for name in STYLES}, "labels": ["a", "b"]},
        "xAxis": {"min": 0}, "yAxis": {"max": 9}, "id": "stored id", "style": {"font": {}}}
    return widget


def test_id_write_is_ignored(chart):
    assert chart.set_property("id", "other") is None and chart.id == "chart"


def test_title_becomes_the_super_title_without_a_redraw(chart, tk_root):
    before = json.dumps(chart.properties)
    draws = drawn_count(chart)
    assert chart.set_property("title", "Sales") is None
    assert figure_texts(chart) == ["Sales"]
    assert json.dumps(chart.properties) == before and draws == []
    chart.canvas.draw()
    title = chart.fig.texts[0].get_window_extent()
    assert chart.ax.get_window_extent().y1 <= title.y0 and title.y1 <= 150  # above the plot


def test_value_has_no_variable(chart):
    with pytest.raises(AttributeError):
        chart.set_property("value", 3)
    with pytest.raises(AttributeError):
        chart.get_property("value")


@pytest.mark.parametrize("name, sub", [("data", "datasets")] + [(n, n) for n in
                                       ["labels", *STYLES, "xAxis", "yAxis"]])
def test_chart_names_go_to_the_hook_with_their_sub_property(chart, name, sub):
    before = json.dumps(chart.properties)
    with pytest.raises(Exception, match=f"^Sub-property {sub} is not supported for property "
                                        f"{name}$"):
        chart.set_property(name, 7)
    store = {}
    setattr(chart, f"__{name}", store)
    assert chart.set_property(name, 8) is None
    assert store == {sub: 8} and json.dumps(chart.properties) == before


def test_path_writes_skip_the_hook(chart):
    assert chart.set_property("xAxis/min", -5) is None
    assert chart.set_property("style/font/size", 12) is None
    assert chart.properties["xAxis"]["min"] == -5
    assert chart.properties["style"]["font"] == {"size": 12}
    with pytest.raises(KeyError, match="missing"):
        chart.set_property("style/missing/size", 1)


def test_other_names_are_stored_then_refused(chart):
    with pytest.raises(Exception, match="^Property caption is not supported$"):
        chart.set_property("caption", "hi")
    assert chart.properties["caption"] == "hi"
    with pytest.raises(Exception, match="^Property zIndex is not supported$"):
        chart.set_property("zIndex", 9)
    assert chart.zIndex == 1


@pytest.mark.parametrize("name, expected", [
    ("data", {n: f"{n} value" for n in STYLES}), ("labels", ["a", "b"]),
    ("borderWidth", "borderWidth value"), ("hoverBackgroundColor", "hoverBackgroundColor value"),
    ("xAxis", {"min": 0}), ("yAxis", {"max": 9}), ("id", "stored id"), ("xAxis/min", 0)])
def test_reads_come_from_the_store(chart, name, expected):
    assert chart.get_property(name) == expected


@pytest.mark.parametrize("name", ["title", "borderWidth", "labels", "caption"])
def test_reads_of_missing_entries_are_key_errors(chart, name):
    chart.properties["data"] = {"datasets": {}}
    with pytest.raises(KeyError):
        chart.get_property(name)


@pytest.mark.parametrize("sub", [None, "", 0])
def test_hook_title_also_sets_the_super_title(chart, sub):
    with pytest.raises(Exception, match="^Property title is not supported$"):
        chart.process_set_property("title", "No", sub)
    assert figure_texts(chart) == []
    setattr(chart, "__title", None)
    assert chart.process_set_property("title", "Yes", sub) is None
    assert getattr(chart, "__title") == "Yes" and figure_texts(chart) == ["Yes"]


def test_hook_with_a_sub_property_leaves_the_title_alone(chart):
    store = {}
    setattr(chart, "__title", store)
    chart.process_set_property("title", "x", sub_property="main")
    assert store == {"main": "x"} and figure_texts(chart) == []


# -- stacking ----------------------------------------------------------------------------------

def window_at(parent, y, rank=None):
    child = tk.Frame(parent, width=20, height=5)
    child.place(x=0, y=y)
    if rank is not None:
        child.zIndex = rank
    return child


def test_greater_ranks_go_directly_below_the_chart(container, tk_root):
    p = window_at(container, 10, rank=5)
    q = window_at(container, 30, rank=3)
    low = window_at(container, 40, rank=1)
    chart = make(container, pos_y=20, height=5, zIndex=1)
    widget = chart.canvas.get_tk_widget()
    tk_root.update()
    assert chart.set_zindex() is None
    assert stacking_order(container) == [widget, p, q, low]


def test_the_canvas_widget_carries_the_rank_for_its_siblings(container, tk_root):
    high = make(container, pos_y=30, height=5, zIndex=1)
    low = make(container, pos_y=10, height=5, zIndex=0)
    high_widget, low_widget = (c.canvas.get_tk_widget() for c in (high, low))
    assert high_widget.zIndex == 1
    tk_root.update()
    low.set_zindex()
    assert stacking_order(container) == [low_widget, high_widget]
    high.zIndex = -1  # the walk takes the chart's current rank
    high.set_zindex()
    assert high_widget.zIndex == -1 and stacking_order(container) == [high_widget, low_widget]


def test_without_a_rank_the_walk_fails_at_a_ranked_sibling_after_stacking_by_y(container,
                                                                               tk_root):
    chart = make(container, pos_y=20, height=5)
    widget = chart.canvas.get_tk_widget()
    top = window_at(container, 10)
    tk_root.update()
    del chart.zIndex
    chart.set_zindex()  # no sibling has a rank: nothing to compare
    assert not hasattr(widget, "zIndex") and stacking_order(container) == [top, widget]
    ranked = window_at(container, 0, rank=2)
    tk_root.update()
    with pytest.raises(AttributeError):
        chart.set_zindex()
    assert stacking_order(container) == [ranked, top, widget]


# -- destroy -----------------------------------------------------------------------------------

def test_destroy_removes_every_chart_canvas_and_nothing_else(container, tk_root, tk_errors):
    first = make(container, document("line", [1, 2]))
    second = make(container, document("pie", [{"value": 1}]), pos_x=200)
    label = tk.Label(container, text="keep")
    plain_canvas = tk.Canvas(container)
    foreign = FigureCanvasTkAgg(plt.Figure(figsize=(1, 1)), master=container).get_tk_widget()
    tk_root.update()
    # A resize leaves a redraw pending; destroying must not turn it into a background error.
    second.canvas.get_tk_widget().event_generate("<Configure>", width=120, height=90)
    assert first.destroy() is None
    tk_root.update()
    assert container.winfo_children() == [label, plain_canvas, foreign]
    assert first.fig.axes == [first.ax] and second.canvas.figure is second.fig
    first.destroy()  # nothing left to remove
    assert tk_errors == []


# -- what a chart leaves on its toplevel -------------------------------------------------------

TOPLEVEL_EVENTS = ("<MouseWheel>", "<Destroy>")


@pytest.fixture
def window(tk_root):
    """A toplevel of its own, with a host binding added on both events the canvas binds there."""
    top = tk.Toplevel(tk_root)
    top.geometry("400x200+0+0")
    top.host_calls = []
    for sequence in TOPLEVEL_EVENTS:
        top.bind(sequence, lambda event: top.host_calls.append(event.type.name), "+")
    tk_root.update()
    yield top
    if top.winfo_exists():
        top.destroy()
    tk_root.update()


def toplevel_state(top):
    return [top.bind(sequence) for sequence in TOPLEVEL_EVENTS], list(top._tclCommands)


@pytest.mark.parametrize("route", ["chart", "frame", "window"])
def test_a_destroyed_chart_leaves_its_toplevel_as_it_was_and_is_freed(window, tk_root, tk_errors,
                                                                      route):
    before = toplevel_state(window)
    frame = tk.Frame(window, width=300, height=200)
    frame.place(x=0, y=0)
    chart = make(frame)
    tk_root.update()
    assert toplevel_state(window) != before
    figure = weakref.ref(chart.fig)
    # A resize leaves a redraw pending, whose command goes with the canvas on every route.
    chart.canvas.get_tk_widget().event_generate("<Configure>", width=120, height=90)
    {"chart": chart.destroy, "frame": frame.destroy, "window": window.destroy}[route]()
    del chart
    tk_root.update()
    gc.collect()
    assert figure() is None
    if route != "window":
        assert toplevel_state(window) == before
        window.host_calls.clear()
        window.event_generate("<MouseWheel>", delta=120)
        assert window.host_calls == ["MouseWheel"]
    assert tk_errors == []


def test_destroying_one_chart_leaves_the_others_bindings_working(window, tk_root, tk_errors):
    before = toplevel_state(window)
    frames = [tk.Frame(window, width=200, height=200) for _ in range(2)]
    for x, frame in zip((0, 200), frames):
        frame.place(x=x, y=0)
    first, second = (make(frame, pos_x=0, pos_y=0, width=150, height=100) for frame in frames)
    tk_root.update()
    scrolls, closes = [], []
    second.canvas.mpl_connect("scroll_event", scrolls.append)
    second.canvas.mpl_connect("close_event", closes.append)
    first.destroy()
    window.host_calls.clear()
    widget = second.canvas.get_tk_widget()
    window.event_generate("<MouseWheel>", delta=120, rootx=widget.winfo_rootx() + 50,
                          rooty=widget.winfo_rooty() + 50)
    assert [event.step for event in scrolls] == [1] and window.host_calls == ["MouseWheel"]
    frames[1].destroy()
    assert len(closes) == 1 and toplevel_state(window) == before
    assert tk_errors == []
