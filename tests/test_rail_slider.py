import tkinter as tk

import pytest

import RailSlider
from conftest import stacking_order


def make(container, **given):
    args = dict(
        frame=container, id="rail", back_color="#ff0000", fore_color="rgb(0, 0, 255)",
        text_font="Arial 9", width=200, height=40, type="slider", pos_x=30, pos_y=50,
        minimum=0, maximum=100, step=10, zIndex=1,
    )
    args.update(given)
    return RailSlider.RailSlider(**args)


def thumb_at(slider, centre):
    return slider.coords(slider.thumb) == [centre - 10, 10.0, centre + 10, 30.0]


def thumb_centre(slider):
    x0, _, x1, _ = slider.coords(slider.thumb)
    return (x0 + x1) / 2


def press(slider, x, motion=False):
    slider.event_generate("<B1-Motion>" if motion else "<Button-1>", x=x, y=20)


# -- module and class --------------------------------------------------------------------------

def test_module_binds_utils_tk_and_the_class_in_order():
    import korvane.shared.utils as utils

    names = [n for n in vars(RailSlider) if not n.startswith("__")]
    assert names == ["utils", "tk", "RailSlider"]
    assert RailSlider.utils is utils and RailSlider.tk is tk
    cls = RailSlider.RailSlider
    assert cls.__bases__ == (tk.Canvas,)
    methods = [n for n in vars(cls) if not n.startswith("__") or n == "__init__"]
    assert methods == [
        "__init__", "draw_track_and_thumb", "calculate_thumb_x", "click", "drag", "move_thumb",
        "set", "update_progress", "step_progress", "process_set_property", "set_property",
        "get_property", "set_zindex",
    ]


def test_arguments_by_keyword_and_the_interpreters_errors(container):
    positional = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    assert positional.rowCol is None
    with pytest.raises(TypeError):
        RailSlider.RailSlider(container, "r")
    with pytest.raises(TypeError):
        make(container, colour="red")


# -- construction ------------------------------------------------------------------------------

def test_construction_draws_places_and_matches_the_container(container, tk_root):
    slider = make(container)
    tk_root.update()
    assert (slider.value, slider.pointer_radius, slider.line_height) == (0, 10, 5)
    assert type(slider.value) is int
    line = [i for i in slider.find_all() if slider.type(i) == "line"]
    assert len(line) == 1 and slider.coords(line[0]) == [10, 20.0, 190, 20.0]
    assert slider.itemcget(line[0], "width") == "5.0"
    assert slider.itemcget(line[0], "fill") == "#ff0000"
    assert slider.coords(slider.thumb) == [0.0, 10.0, 20.0, 30.0]
    assert slider.itemcget(slider.thumb, "fill") == "#0000ff"
    assert slider.itemcget(slider.thumb, "outline") == ""
    assert slider.find_all()[-1] == slider.thumb  # above the line
    assert slider["bg"] == container["bg"] and slider["highlightthickness"] == "0"
    info = container.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("30", "50", "200", "40")
    assert slider.winfo_manager() == "pack"
    for name in ("zIndex", "properties"):
        with pytest.raises(AttributeError):
            getattr(slider, name)


@pytest.mark.parametrize("row_col", [(2, 5), (0, 0), [1, 3]])
def test_a_grid_cell_is_tested_against_none(tk_root, row_col):
    holder = tk.Frame(tk_root)
    try:
        cell = tk.Frame(holder)
        make(cell, rowCol=row_col)
        assert cell.winfo_manager() == "grid"
        info = cell.grid_info()
        assert (info["column"], info["row"]) == tuple(row_col)
        assert cell.place_info() == {}
    finally:
        holder.destroy()


def test_height_41_puts_line_and_thumb_at_half_pixel(container):
    slider = make(container, height=41)
    line = [i for i in slider.find_all() if slider.type(i) == "line"][0]
    assert slider.coords(line)[1] == 20.5
    assert slider.coords(slider.thumb)[1::2] == [10.5, 30.5]


@pytest.mark.parametrize(
    "given, error",
    [(dict(maximum=0), ZeroDivisionError), (dict(rowCol=(1,)), IndexError),
     (dict(back_color="not a colour!"), ValueError)],
)
def test_construction_fails_at_its_step(container, given, error):
    with pytest.raises(error):
        make(container, **given)


def test_equal_range_fails_at_drawing_after_the_canvas_exists(container):
    with pytest.raises(ZeroDivisionError):
        make(container, minimum=5, maximum=5)
    canvases = container.winfo_children()
    assert len(canvases) == 1 and canvases[0].find_all() == ()
    assert container.place_info()["x"] == "0"  # placement comes after the drawing


# -- geometry ----------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "value, centre, result",
    [(50, 100.0, 50.0), (33, 10 + (33 / 100) * 180, 33.0), (150, 190, 100.0), (-5, 10, 0.0),
     (0.5, 10 + 0.005 * 180, ((10 + 0.005 * 180 - 10) / 180) * 100)],
)
def test_set_moves_the_thumb_and_recomputes_a_float(container, value, centre, result):
    slider = make(container)
    slider.set(value)
    assert thumb_at(slider, centre)
    assert slider.value == result and type(slider.value) is float


def test_calculate_thumb_x_is_true_division(container):
    slider = make(container)
    assert slider.calculate_thumb_x(33) == 69.4 or slider.calculate_thumb_x(33) == 10 + 0.33 * 180
    assert slider.calculate_thumb_x(150) == 280.0
    assert type(slider.calculate_thumb_x(0)) is float


@pytest.mark.parametrize("x, centre, value", [(5, 10, 0.0), (195, 190, 100.0), (100, 100, 50.0)])
def test_click_and_drag_follow_the_pointer(container, tk_root, x, centre, value):
    slider = make(container)
    tk_root.update()
    press(slider, x)
    assert thumb_centre(slider) == centre and slider.value == value
    slider.set(50)
    press(slider, x, motion=True)
    assert thumb_centre(slider) == centre and slider.value == value


def test_reversed_range_runs_right_to_left(container):
    slider = make(container, minimum=100, maximum=0)
    assert thumb_centre(slider) == 10
    slider.move_thumb(190)
    assert slider.value == 0.0
    slider.set(-50)
    assert thumb_centre(slider) == 190


def test_set_with_equal_range_fails_after_storing(container):
    slider = make(container)
    slider.maximum = 0
    before = slider.coords(slider.thumb)
    with pytest.raises(ZeroDivisionError):
        slider.set(42)
    assert slider.value == 42 and slider.coords(slider.thumb) == before


def test_width_20_divides_by_zero_after_the_thumb_moved(container):
    slider = make(container)
    slider.width = 20
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        slider.move_thumb(50)
    assert slider.coords(slider.thumb) == [0, 10, 20, 30]
    assert slider.value == 0


def test_set_with_text_is_a_type_error_after_storing(container):
    slider = make(container)
    with pytest.raises(TypeError):
        slider.set("50")
    assert slider.value == "50"


def test_other_number_types_use_the_interpreters_arithmetic(container):
    from decimal import Decimal

    slider = make(container, minimum=Decimal(0), maximum=Decimal(100))
    slider.set(Decimal("0.5"))
    assert slider.value == Decimal("0.5") and type(slider.value) is Decimal
    assert slider.coords(slider.thumb) == [0.9, 10.0, 20.9, 30.0]
    big = make(container, minimum=0, maximum=10**30)
    big.set(10**29)
    assert thumb_centre(big) == 10 + (10**29 / 10**30) * 180


def test_narrow_track_keeps_the_thumb_at_the_left_limit(container):
    slider = make(container, width=15)
    slider.move_thumb(100)
    assert thumb_centre(slider) == 10
    assert slider.value == 0 + ((10 - 10) / (15 - 20)) * 100


# -- progress ----------------------------------------------------------------------------------

@pytest.mark.parametrize("value, result, centre", [(130, 100.0, 190), (-7, 0.0, 10), (25, 25.0, 55)])
def test_update_progress_clamps_into_range(container, value, result, centre):
    slider = make(container)
    slider.update_progress(value)
    assert slider.value == result and thumb_centre(slider) == centre


def test_update_progress_on_reversed_range_is_always_minimum(container):
    slider = make(container, minimum=100, maximum=0)
    slider.update_progress(50)
    assert slider.value == 100.0


def test_step_progress_saturates(container):
    slider = make(container)
    for _ in range(10):
        slider.step_progress()
    assert slider.value == 100.0
    slider.step_progress()
    assert slider.value == 100.0
    slider.step = -30
    for _ in range(4):
        slider.step_progress()
    assert slider.value == 0.0


def test_step_progress_with_text_step_changes_nothing(container):
    slider = make(container, step="10")
    with pytest.raises(TypeError):
        slider.step_progress()
    assert slider.value == 0 and slider.coords(slider.thumb) == [0, 10, 20, 30]


# -- named properties --------------------------------------------------------------------------

def test_value_write_moves_then_the_hook_raises(container):
    slider = make(container)
    with pytest.raises(Exception, match="^Property value is not supported$"):
        slider.set_property("value", 25)
    assert thumb_centre(slider) == 55.0 and slider.value == 25.0


@pytest.mark.parametrize(
    "name, value, place",
    [("posX", 40, ("40", "50", "200", "40")), ("posY", 7, ("30", "7", "200", "40")),
     ("width", 120, ("30", "50", "120", "40")), ("height", 33, ("30", "50", "200", "33"))],
)
def test_geometry_writes_place_the_canvas_not_the_container(container, name, value, place):
    slider = make(container)
    with pytest.raises(Exception, match=f"^Property {name} is not supported$"):
        slider.set_property(name, value)
    info = slider.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == place
    assert container.place_info()["x"] == "30"
    assert slider.get_property(name) == value
    assert slider.coords(slider.thumb) == [0, 10, 20, 30]  # nothing redrawn


def test_new_width_takes_effect_at_the_next_move(container):
    slider = make(container)
    with pytest.raises(Exception):
        slider.set_property("width", 120)
    slider.set(100)
    assert thumb_centre(slider) == 110


def test_type_and_zindex_are_stored(container):
    slider = make(container)
    assert callable(slider.get_property("type"))  # the canvas's own item-type operation
    with pytest.raises(AttributeError):
        slider.get_property("zIndex")
    for name, value in (("type", "rail"), ("zIndex", 4)):
        with pytest.raises(Exception, match=f"^Property {name} is not supported$"):
            slider.set_property(name, value)
        assert slider.get_property(name) == value


@pytest.mark.parametrize("name", ["back_color", "maximum", "minimum", "step"])
def test_other_names_only_reach_the_store(container, name):
    slider = make(container)
    slider.properties = {}
    with pytest.raises(Exception, match=f"^Property {name} is not supported$"):
        slider.set_property(name, 1000)
    assert slider.properties == {name: 1000}
    slider.set(100)
    assert slider.value == 100.0 and slider.step == 10
    assert slider.itemcget(slider.thumb, "fill") == "#0000ff"


def test_value_read_right_after_construction_is_minimum_unchanged(container):
    slider = make(container, minimum=3)
    assert slider.get_property("value") == 3 and type(slider.get_property("value")) is int


def test_double_underscore_attribute_silences_the_hook(container):
    slider = make(container)
    setattr(slider, "__posX", None)
    slider.set_property("posX", 12)
    assert getattr(slider, "__posX") == 12 and slider.pos_x == 12


# -- stacking ----------------------------------------------------------------------------------

def test_restack_with_canvas_siblings_uses_window_lowering(container, tk_root):
    slider = make(container)
    slider.set_property.__self__  # bound like a Python method
    with pytest.raises(Exception):
        slider.set_property("zIndex", 1)
    other = tk.Canvas(container)
    other.place(x=0, y=0)
    other.create_line(0, 0, 5, 5)
    other.zIndex = 3
    with pytest.raises(Exception):
        slider.set_property("posY", 10)
    tk_root.update()
    slider.set_zindex()
    # The sibling with the greater rank goes directly below the slider; its items are untouched.
    assert stacking_order(container) == [slider, other]
    assert len(other.find_all()) == 1
