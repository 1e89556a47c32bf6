"""What a host developer finds at a Python prompt: docstrings, the version and each widget's repr."""
import importlib
import re
from pathlib import Path

import pytest

MODULES = ["RailSlider", "BusySpinner", "PlotPanel", "SwatchPicker", "ClipPlayer", "ImageTile",
           "tkVideoPlayer"]
PROJECT_VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)",
                            (Path(__file__).parents[1] / "CMakeLists.txt").read_text()).group(1)


def own_classes(module):
    return [value for value in vars(module).values()
            if isinstance(value, type) and value.__module__ == module.__name__]


@pytest.mark.parametrize("name", MODULES)
def test_every_module_class_and_public_method_explains_itself(name):
    module = importlib.import_module(name)
    assert module.__doc__ and module.__version__ == PROJECT_VERSION
    classes = own_classes(module)
    assert classes
    undocumented = [f"{cls.__name__}.{attr}" for cls in classes for attr, value in vars(cls).items()
                    if callable(value) and (not attr.startswith("_") or attr == "__init__")
                    and not (getattr(value, "__doc__", None) or "").strip()]
    assert [cls.__name__ for cls in classes if not (cls.__doc__ or "").strip()] == []
    assert undocumented == []


@pytest.mark.parametrize("name", MODULES)
def test_each_class_docstring_opens_with_the_call_its_constructor_takes(name):
    import inspect

    for cls in own_classes(importlib.import_module(name)):
        lines = cls.__doc__.split("\n\n")[0].splitlines()
        assert " ".join(line.strip() for line in lines) == f"{cls.__name__}{inspect.signature(cls)}"
        assert max(map(len, lines)) <= 88


def test_the_video_package_has_the_published_module_path():
    import tkVideoPlayer
    from tkVideoPlayer.tkvideoplayer import TkinterVideo

    inner = tkVideoPlayer.tkvideoplayer
    assert TkinterVideo is tkVideoPlayer.TkinterVideo
    assert inner.__name__ == "tkVideoPlayer.tkvideoplayer"
    # The class and its methods are named from where they are imported, as pickle and help() see.
    assert TkinterVideo.__module__ == TkinterVideo.play.__module__ == "tkVideoPlayer"
    assert tkVideoPlayer.__doc__ == inner.__doc__ and tkVideoPlayer.__version__ == PROJECT_VERSION
    assert tkVideoPlayer.__all__ == ["TkinterVideo"]


def test_help_of_a_widget_class_shows_its_signature_and_its_methods():
    import pydoc

    import RailSlider

    text = pydoc.render_doc(RailSlider.RailSlider, renderer=pydoc.plaintext)
    assert "__init__(self, frame, id, back_color" in text
    assert "set_property(self, property_name, value)" in text
    assert "Property" in text and "not supported" in text


@pytest.fixture
def spinner(container):
    import BusySpinner

    return BusySpinner.BusySpinner(container, "spin", "busy.gif", "spinner", 10, 20, 100, 100,
                                   "Ring", 1)


def test_repr_names_the_class_and_the_id_or_the_canvas(container, spinner):
    import RailSlider

    slider = RailSlider.RailSlider(container, "s'1", "#101010", "#f0f0f0", "Arial 9", 200, 40,
                                   "slider", 0, 0, 0, 100, 10, 1)
    assert repr(slider) == "<RailSlider.RailSlider id=\"s'1\">"
    assert str(spinner.loader) in repr(spinner) and repr(spinner).startswith("<BusySpinner.")
