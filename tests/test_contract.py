"""The widget contract shared by every plug-in, exercised through the track bar."""
import functools
import inspect
import tkinter as tk
import types
import weakref
from pathlib import Path

import pytest

import BusySpinner
import ImageTile
import RailSlider
import SwatchPicker
from conftest import stacking_order


@pytest.fixture
def slider(container):
    widget = RailSlider.RailSlider(
        container, "rail", "#101010", "#f0f0f0", "Arial 9", 200, 40, "slider", 0, 0, 0, 100, 10, 1)
    widget.properties = {"style": {"font": {"size": 9}}, "id": "stored id", "a": {}}
    return widget


# -- property paths and the hook ----------------------------------------------------------------

def test_id_write_is_ignored(slider):
    before = dict(slider.properties)
    assert slider.set_property("id", "other") is None
    assert slider.id == "rail" and slider.properties == before


def test_path_write_stores_then_the_hook_names_parent_and_last_segment(slider):
    with pytest.raises(Exception) as raised:
        slider.set_property("style/font/size", 12)
    assert type(raised.value) is Exception
    assert str(raised.value) == "Sub-property size is not supported for property style"
    assert slider.properties["style"]["font"]["size"] == 12


def test_path_with_a_missing_level_stores_nothing(slider):
    with pytest.raises(KeyError, match="missing"):
        slider.set_property("style/missing/size", 1)
    assert slider.properties["style"] == {"font": {"size": 9}}


def test_empty_last_segment_takes_the_plain_branch(slider):
    with pytest.raises(Exception, match="^Property a is not supported$"):
        slider.set_property("a/", 3)
    assert slider.properties["a"] == {"": 3}


def test_plain_name_is_stored_then_refused_unless_the_attribute_exists(slider):
    with pytest.raises(Exception, match="^Property caption is not supported$"):
        slider.set_property("caption", "hi")
    assert slider.properties["caption"] == "hi"
    setattr(slider, "__caption", None)
    assert slider.set_property("caption", "there") is None
    assert slider.properties["caption"] == "there" and getattr(slider, "__caption") == "there"


def test_dictionary_attribute_takes_sub_properties(slider):
    class Store(dict):
        pass

    store = Store()
    setattr(slider, "__style", store)
    slider.set_property("style/font/size", 14)
    assert store == {"size": 14} and slider.properties["style"]["font"]["size"] == 14


def test_reads_by_path_and_plain_name(slider):
    assert slider.get_property("style/font/size") == 9
    assert slider.get_property("id") == "stored id"
    with pytest.raises(KeyError):
        slider.get_property("absent")
    with pytest.raises(KeyError):
        slider.get_property("style/nothing")


def test_path_through_a_number_is_a_type_error(slider):
    with pytest.raises(TypeError):
        slider.get_property("style/font/size/deeper")
    with pytest.raises(TypeError):
        slider.set_property("style/font/size/deeper", 1)


def test_without_a_store_paths_and_plain_names_fail_with_attribute_error(container):
    bare = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    for call in (lambda: bare.set_property("a/b", 1), lambda: bare.set_property("caption", 1),
                 lambda: bare.get_property("a/b"), lambda: bare.get_property("caption")):
        with pytest.raises(AttributeError):
            call()


@pytest.mark.parametrize("sub", [None, "", 0])
def test_hook_with_a_false_sub_property_is_the_plain_hook(slider, sub):
    with pytest.raises(Exception, match="^Property posX is not supported$"):
        slider.process_set_property("posX", 1, sub)
    setattr(slider, "__posX", 0)
    slider.process_set_property("posX", 5, sub)
    assert getattr(slider, "__posX") == 5


def test_hook_messages_use_the_text_of_non_text_values(slider):
    with pytest.raises(Exception, match="^Sub-property 7 is not supported for property 3.5$"):
        slider.process_set_property(3.5, 1, 7)
    with pytest.raises(Exception, match="^Property 42 is not supported$"):
        slider.process_set_property(42, 1)


def test_hook_keyword_call_and_host_replacement(slider):
    with pytest.raises(Exception, match="^Sub-property b is not supported for property a$"):
        slider.process_set_property(property_name="a", value=1, sub_property="b")
    calls = []
    slider.process_set_property = lambda *args: calls.append(args)
    slider.set_property("style/font/size", 10)
    slider.set_property("caption", 2)
    assert calls == [("style", 10, "size"), ("caption", 2)]


def test_non_text_names(slider):
    with pytest.raises(TypeError):
        slider.set_property(5, 1)  # `"/" in 5`
    with pytest.raises(TypeError):
        slider.get_property(None)
    slider.properties[("a", "b")] = 1
    assert slider.get_property(("a", "b")) == 1


# -- stacking ----------------------------------------------------------------------------------

def window_at(parent, y, rank=None, kind=tk.Frame):
    child = kind(parent, width=20, height=5)
    child.place(x=0, y=y)
    if rank is not None:
        child.zIndex = rank
    return child


def test_alone_it_is_lowered_once(container, tk_root):
    container_alone = tk.Frame(container)
    container_alone.place(x=0, y=0)
    slider = RailSlider.RailSlider(
        container_alone, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    slider.set_zindex()
    assert stacking_order(container_alone) == [slider]


def test_siblings_without_ranks_stack_by_y(container, tk_root):
    m = window_at(container, 30)
    k = window_at(container, 10)
    l = window_at(container, 20)
    tk_root.update()
    slider = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    with pytest.raises(Exception):
        slider.set_property("posY", 25)
    tk_root.update()
    slider.set_zindex()
    assert stacking_order(container) == [k, l, slider, m]


def test_greater_ranks_go_directly_below_in_order_of_increasing_y(container, tk_root):
    p = window_at(container, 10, rank=5, kind=tk.Canvas)
    q = window_at(container, 30, rank=3)
    e = window_at(container, 40, rank=1)
    slider = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    slider.zIndex = 1
    slider.place(x=0, y=20)
    tk_root.update()
    slider.set_zindex()
    assert stacking_order(container) == [slider, p, q, e]


def test_equal_y_keeps_tks_order(container, tk_root):
    a = window_at(container, 10)
    b = window_at(container, 10)
    tk_root.update()
    a.lower()  # Tk now lists a before b
    slider = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    slider.place(x=0, y=10)
    tk_root.update()
    listed = container.winfo_children()
    slider.set_zindex()
    # Lowering each in turn leaves the last one lowered at the bottom.
    assert stacking_order(container) == listed


def test_rank_on_a_sibling_but_not_on_the_widget(container, tk_root):
    low = window_at(container, 50)
    high = window_at(container, 5, rank=2)
    slider = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    slider.place(x=0, y=20)
    tk_root.update()
    with pytest.raises(AttributeError):
        slider.set_zindex()
    assert stacking_order(container) == [high, slider, low]  # the y walk already happened


def test_ranks_that_do_not_compare(container, tk_root):
    window_at(container, 5, rank="high")
    slider = RailSlider.RailSlider(
        container, "r", "#000000", "#ffffff", "f", 200, 40, "t", 0, 0, 0, 100, 10, 1)
    slider.zIndex = 1
    with pytest.raises(TypeError):
        slider.set_zindex()


# -- methods -----------------------------------------------------------------------------------

SLIDER_ARGS = (0, 0, 0, 100, 10, 1)


def test_methods_bind_like_functions_defined_in_python(slider):
    cls = RailSlider.RailSlider
    function = vars(cls)["set_property"]
    assert cls.set_property is function and function.__get__(None, cls) is function
    assert (function.__name__, function.__qualname__, function.__module__) == (
        "set_property", "RailSlider.set_property", "RailSlider")
    assert function.__doc__.startswith("Writes one property")
    bound = getattr(slider, "set_property")
    assert type(bound) is types.MethodType
    assert bound.__self__ is slider and bound.__func__ is function and bound == slider.set_property
    assert str(inspect.signature(bound)) == "(property_name, value)"
    assert weakref.WeakMethod(bound)() == bound

    setattr(slider, "__caption", None)
    routes = [
        lambda v: slider.set_property("caption", v),
        lambda v: bound(value=v, property_name="caption"),
        lambda v: function(slider, "caption", value=v),
        lambda v: cls.set_property(*(slider, "caption"), **{"value": v}),
        functools.partial(function, slider, "caption"),
    ]
    for value, route in enumerate(routes):
        assert route(value) is None
        assert slider.properties["caption"] == value == getattr(slider, "__caption")


def python_twin(qualname, parameters):
    """A function defined in Python with the same name and parameters, for its messages; it
    answers the arguments it was given, by parameter name."""
    namespace = {}
    exec(f"def twin({parameters}): return locals()", namespace)
    namespace["twin"].__qualname__ = qualname
    return namespace["twin"]


def assert_binds_like_python(ours, parameters, calls):
    """`ours` has the signature `parameters` and binds each call's arguments (text) as a Python
    function does: the same values by name, or the same TypeError."""
    twin = python_twin(ours.__qualname__, parameters)
    assert str(inspect.signature(ours)) == f"({parameters})"
    for arguments in calls:
        try:
            expected = eval(f"twin({arguments})")
        except TypeError as error:
            with pytest.raises(TypeError) as raised:
                eval(f"ours({arguments})")
            assert str(raised.value) == str(error), arguments
        else:
            received = eval(f"ours({arguments})")
            assert dict(zip(inspect.signature(ours).parameters, received)) == expected, arguments


@pytest.mark.parametrize("cls, name, parameters, calls", [
    (RailSlider.RailSlider, "set_property", "self, property_name, value",
     ["", "1", "1, 2", "1, 2, 3, 4", "1, 2, property_name=3", "1, 2, 3, colour=4",
      "self=1, value=2", "1, 2, 3, 4, colour=5", "1, 2, 3, 4, value=5"]),
    (RailSlider.RailSlider, "process_set_property",
     "self, property_name, value, sub_property=None",
     ["1, 2, 3, 4, 5", "1, value=2, sub_property=3", "1, 2, 3, 4, sub_property=5"]),
    (SwatchPicker.SwatchPicker, "place", "self, **options", ["", "1, 2", "1, self=2"]),
    (BusySpinner.BaseLoader, "__init__", "self, frame, delay=100, **options",
     ["1", "1, 2, 3, 4", "1, 2, frame=3"]),
])
def test_signatures_and_the_interpreters_argument_errors(cls, name, parameters, calls):
    assert_binds_like_python(vars(cls)[name], parameters, calls)


@pytest.fixture(scope="module")
def method_probe():
    """The test-only module whose method objects declare *args and keyword-only parameters,
    built with the unit tests in a tree of its own beside the importable one."""
    with pytest.MonkeyPatch.context() as patch:
        patch.syspath_prepend(str(Path(RailSlider.__file__).parents[1] / "test-modules"))
        yield pytest.importorskip("method_probe", reason="built with KORVANE_UNIT_TESTS only")


@pytest.mark.parametrize("name, parameters, calls", [
    ("mixed", "self, a, b=1, *args, c, d=2, **kw",
     ["", "1", "1, 2", "1, 2, c=3", "1, 2, 3, 4, 5, c=6", "1, 2, 3, 4, 5", "1, 2, a=3",
      "1, 2, c=3, a=4", "1, 2, 3, 4, c=5, b=6", "1, 2, 3, c=4, d=5, e=6, args=7, kw=8",
      "c=1, d=2", "self=1, a=2, c=3", "1, d=2"]),
    ("bare", "self, a, b=1, *, c, d=2",
     ["1, 2, 3, 4", "1, 2, 3, 4, c=5", "1, 2, 3, 4, c=5, d=6", "1, 2, 3, 4, 5, 6, c=7",
      "1, 2, 3, 4, e=5", "1, 2, 3, 4, a=5", "1", "1, 2", "1, 2, c=3", "1, 2, 3, c=4, d=5",
      "1, 2, args=3, c=4"]),
    ("options", "self, *args, **options",
     ["", "1", "1, 2, 3, x=4", "1, args=2, options=3", "self=1", "1, self=2"]),
])
def test_star_args_and_keyword_only_parameters_bind_as_in_python(method_probe, name,
                                                                 parameters, calls):
    assert_binds_like_python(vars(method_probe.Probe)[name], parameters, calls)


def test_keyword_only_parameters_of_a_function_and_through_an_instance(method_probe):
    assert_binds_like_python(method_probe.keywords, "*, c, d",
                             ["", "c=1", "d=1, c=2", "1", "1, c=2", "1, 2, c=3", "1, 2, 3, c=4, d=5",
                              "c=1, d=2, e=3"])
    probe = method_probe.Probe()
    assert probe.mixed(1, 2, 3, c=4) == (probe, 1, 2, (3,), 4, 2, {})
    assert probe.options() == (probe, (), {})


@pytest.mark.parametrize("fault, message", [
    ("order", "out of the order"),
    ("star twice", "out of the order"),
    ("required after default", "a required parameter after one with a default"),
    ("named twice", "named twice"),
    ("star default", "a default for"),
    ("count", "do not match the function"),
])
def test_a_declaration_no_python_function_could_have_is_refused(method_probe, fault, message):
    with pytest.raises(RuntimeError, match=message):
        method_probe.misdeclare(fault)


def method_objects():
    """Every method object of every module: class methods and module-level functions."""
    import ClipPlayer
    import PlotPanel
    import tkVideoPlayer

    def is_method(value):  # each module has a method type of its own
        return type(value).__qualname__ == "method" and type(value).__module__ == "korvane"

    for module in (RailSlider, BusySpinner, PlotPanel, ImageTile, SwatchPicker, ClipPlayer,
                   tkVideoPlayer):
        for value in vars(module).values():
            if isinstance(value, type) and value.__module__ == module.__name__:
                yield from (m for m in vars(value).values() if is_method(m))
            elif is_method(value):
                yield value


@pytest.mark.parametrize("keyword", ["\ud800", "caf\u00e9\U0001f600", "a\x00b"])
def test_unexpected_keyword_names_are_reported_as_the_interpreter_does(keyword):
    checked = 0
    for ours in method_objects():
        signature = inspect.signature(ours)
        if any(p.kind is p.VAR_KEYWORD for p in signature.parameters.values()):
            continue
        twin = python_twin(ours.__qualname__, str(signature)[1:-1])
        with pytest.raises(TypeError) as expected:
            twin(**{keyword: 1})
        with pytest.raises(TypeError) as raised:
            ours(**{keyword: 1})
        assert str(raised.value) == str(expected.value)
        checked += 1
    assert checked > 40


def test_module_level_functions_are_plain_callables():
    factory = BusySpinner.create_loader
    assert factory.__get__(None, object) is factory and factory.__module__ == "BusySpinner"
    with pytest.raises(TypeError, match=r"^create_loader\(\) missing 5 required"):
        factory()


def test_python_subclasses_override_and_reach_the_methods_through_super(container):
    log = []

    class Logged(RailSlider.RailSlider):
        def __init__(self, *args):
            log.append("init")
            super().__init__(*args)

        def set(self, value):
            log.append(value)
            super().set(value)

    slider = Logged(container, "r", "#000000", "#ffffff", "f", 200, 40, "t", *SLIDER_ARGS)
    setattr(slider, "__value", None)
    slider.set_property("value", 50)  # the C++ write calls self.set: the override
    assert log == ["init", 50] and slider.value == 50.0 and getattr(slider, "__value") == 50


def test_qt_dispatches_mouse_events_to_the_methods_and_to_python_overrides(qtbot):
    from PyQt5.QtCore import QPoint, Qt
    from PyQt5.QtTest import QTest
    from PyQt5.QtWidgets import QWidget

    log = []

    class Tile(ImageTile.ImageTile):
        def mousePressEvent(self, event):  # reaches the C++ press through super()
            log.append("press")
            super().mousePressEvent(event)

    window = QWidget()
    qtbot.addWidget(window)
    plain = ImageTile.ImageTile(window, "a", "#000", "#fff", 1, "", 0, 0, "image", 50, 50, 0)
    overridden = Tile(window, "b", "#000", "#fff", 1, "", 60, 0, "image", 50, 50, 0)
    window.show()
    qtbot.waitExposed(window)
    window.activateWindow()
    assert QTest.qWaitForWindowActive(window)
    for tile in (plain, overridden):
        tile.clicked.connect(functools.partial(log.append, tile.id))
        QTest.mouseClick(tile, Qt.LeftButton, Qt.NoModifier, QPoint(5, 5))
    assert log == ["a", "press", "b"]
