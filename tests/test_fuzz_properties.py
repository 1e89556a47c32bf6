"""Random property names, values and stores through every widget's set_property and get_property.

Each widget is run side by side with a twin in plain Python that follows the property contract
step by step; both must give the same result or the same error, and the stores must stay equal,
so a write can never disturb the store beyond the path it names.
"""

import copy
import functools
import json
import random
import time

import pytest

SEGMENTS = ["a", "b", "style", "font", "size", "", " ", "a b", "é", "\ud800", "\udcff\U0001f600"]
VALUES = [0, 1, -2.5, "", "text", None, True, [], {}, {"size": 9}, (1, 2)]
ODD_NAMES = [7, None, (), ("a", "b"), ["a"], b"a/b", 2.5, frozenset()]


def not_supported(text):
    return Exception(text)


class Twin:
    """The property contract in plain Python; `path_hook` false for widgets whose path writes end
    without the hook."""

    def __init__(self, properties, path_hook=True):
        self.properties = properties
        self.path_hook = path_hook

    def hook(self, name, value, sub_property=None):
        if sub_property:
            target = getattr(self, "__" + str(name), None)
            if isinstance(target, dict):
                target[sub_property] = value
                return
            raise Exception(f"Sub-property {sub_property} is not supported for property {name}")
        if hasattr(self, "__" + str(name)):
            setattr(self, "__" + str(name), value)
            return
        raise Exception(f"Property {name} is not supported")

    def set_property(self, name, value):
        if name == "id":
            return
        if "/" in name:
            parent, *path = name.split("/")
            level = self.properties[parent]
            for key in path[:-1]:
                level = level[key]
            level[path[-1]] = value
            if self.path_hook:
                self.hook(parent, value, path[-1])
            return
        self.properties[name] = value
        self.hook(name, value)

    def get_property(self, name):
        if "/" in name:
            parent, *path = name.split("/")
            level = self.properties[parent]
            for key in path:
                level = level[key]
            return level
        return self.properties[name]


class TileTwin(Twin):
    """The picture box's own rules: missing levels are made, every write refreshes the style from
    "backColor", and a missing key is reported with the whole path."""

    def set_property(self, name, value):
        keys = name.split("/")
        level = self.properties
        for key in keys[:-1]:
            if key not in level:
                level[key] = {}
            level = level[key]
        level[keys[-1]] = value
        str(self.properties["backColor"])

    def get_property(self, name):
        level = self.properties
        for key in name.split("/"):
            try:
                level = level[key]
            except KeyError:
                raise KeyError(f"Property '{name}' not found in properties.") from None
        return level


def random_store(rng, depth=0):
    store = {}
    for _ in range(rng.randint(0, 4)):
        key = rng.choice(SEGMENTS)
        store[key] = random_store(rng, depth + 1) if depth < 4 and rng.random() < 0.5 \
            else copy.deepcopy(rng.choice(VALUES))
    return store


def random_name(rng):
    if rng.random() < 0.08:
        return rng.choice(ODD_NAMES)
    if rng.random() < 0.05:
        return "id"
    return "/".join(rng.choice(SEGMENTS) for _ in range(rng.choice([1, 1, 2, 2, 3, 4, 6])))


def outcome(call):
    try:
        return ("result", call())
    except Exception as error:  # the kind and the text are what the two must share
        return ("error", type(error), str(error))


def dunders(obj):
    return {k: v for k, v in vars(obj).items() if k.startswith("__")}


def run_fuzzer(widget, make_twin, budget, seed):
    rng = random.Random(seed)
    seconds, least = budget
    start, cases = time.monotonic(), 0
    while cases < least or time.monotonic() - start < seconds:
        store = random_store(rng)
        if rng.random() < 0.8:
            store["backColor"] = rng.choice(["#102030", "red", 5])
        widget.properties = copy.deepcopy(store)
        twin = make_twin(copy.deepcopy(store))
        for obj in (widget, twin):
            for key in list(dunders(obj)):
                delattr(obj, key)
        if rng.random() < 0.3:
            hooked = "__" + rng.choice(SEGMENTS)
            value = {} if rng.random() < 0.5 else 0
            setattr(widget, hooked, copy.deepcopy(value))
            setattr(twin, hooked, copy.deepcopy(value))
        for _ in range(8):
            name, value = random_name(rng), copy.deepcopy(rng.choice(VALUES))
            if rng.random() < 0.5:
                ours = outcome(lambda: widget.set_property(name, copy.deepcopy(value)))
                theirs = outcome(lambda: twin.set_property(name, copy.deepcopy(value)))
            else:
                ours = outcome(lambda: widget.get_property(name))
                theirs = outcome(lambda: twin.get_property(name))
            assert ours == theirs, (name, value, store)
            assert widget.properties == twin.properties, (name, value, store)
            assert dunders(widget) == dunders(twin), (name, value, store)
            cases += 1
    return cases


def rail_slider(request):
    import RailSlider

    return RailSlider.RailSlider(request.getfixturevalue("container"), "s", "#444444", "#ff0000",
                                 "Arial 9", 200, 30, "slider", 0, 0, 0, 10, 1, 1)


def image_tile(request):
    request.getfixturevalue("qapp")
    import ImageTile

    return ImageTile.ImageTile(None, "t", "#102030", "#ffffff", 1, "", 0, 0, "image", 40, 30, 1)


def plot_panel(request):
    import PlotPanel

    options = json.dumps({"type": "line", "data": [1, 2], "xAxisLabel": "x", "yAxisLabel": "y",
                          "showXAxisLabel": True, "showYAxisLabel": True})
    return PlotPanel.PlotPanel(request.getfixturevalue("container"), "c", "#ffffff", 120, 90,
                               "chart", 0, 0, options, 1)


def busy_spinner(request):
    import BusySpinner

    return BusySpinner.BusySpinner(request.getfixturevalue("container"), "b", "", "spinner", 0, 0,
                                   40, 40, "Ring", 1)


def swatch_picker(request):
    import SwatchPicker

    return SwatchPicker.SwatchPicker(request.getfixturevalue("container"), "p", "#204080",
                                     "swatch", 1)


WIDGETS = {
    "RailSlider": (rail_slider, Twin),
    "BusySpinner": (busy_spinner, Twin),
    "SwatchPicker": (swatch_picker, Twin),
    "PlotPanel": (plot_panel, functools.partial(Twin, path_hook=False)),
    "ImageTile": (image_tile, TileTwin),
}


@pytest.mark.parametrize("kind", sorted(WIDGETS))
def test_random_property_traffic_matches_the_contract(kind, request, fuzz_budget, tk_errors,
                                                      capsys):
    make, make_twin = WIDGETS[kind]
    widget = make(request)
    cases = run_fuzzer(widget, make_twin, fuzz_budget, seed=20261222)
    print(f"{kind}: {cases} property operations")
    assert cases >= fuzz_budget[1]
    assert not tk_errors
