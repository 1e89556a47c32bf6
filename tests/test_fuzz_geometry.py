"""Hostile numbers and keys through the geometry and the stacking walk.

The track bar runs side by side with its twin in plain Python (the benchmark's peer) on random
geometry and random coordinates of every kind; both must end with the same value, the same thumb
and the same error. The stacking walk meets ranks that compare inconsistently, or not at all, and
must restack exactly as the same walk written in Python.
"""

import decimal
import fractions
import math
import random
import sys
import time
import tkinter as tk
import types
from pathlib import Path

import pytest

import RailSlider
import SwatchPicker
from conftest import stacking_order

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))
from common import PlainContract  # noqa: E402
from slider import PlainRailSlider  # noqa: E402

NUMBERS = [0, 1, -3, 7.25, -0.0, 2**80, -(2**80), 1e308, -1e308, math.inf, -math.inf, math.nan,
           True, False, fractions.Fraction(1, 3), decimal.Decimal("2.5")]
ODD = ["5", None, complex(1, 1), [], b"1"]
GEOMETRY = [(200, 40), (20, 40), (21, 41), (0, 0), (40.5, 0.5), (10**6, 3)]
RANGES = [(0, 100), (100, 0), (5, 5), (-1e308, 1e308), (fractions.Fraction(1, 3), 2), (0.0, 1e-300)]


def value_of(rng):
    return rng.choice(NUMBERS) if rng.random() < 0.85 else rng.choice(ODD)


def outcome(call):
    try:
        return ("result", call())
    except Exception as error:
        return ("error", type(error), str(error))


def agree(ours, theirs):
    """The same result (by `same`) or the same error."""
    if ours[0] == "result" == theirs[0]:
        return same(ours[1], theirs[1])
    return ours == theirs


def same(a, b):
    """Equal, of the same type, NaN matching NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def state(slider):
    return (getattr(slider, "value", None), slider.coords(slider.thumb)
            if hasattr(slider, "thumb") else None)


def operation(rng):
    v = value_of(rng)
    width, height = rng.choice([200, 20, 30.5, 0]), rng.choice([40, 41, 7])
    return rng.choice([
        ("set", lambda s: s.set(v)),
        ("update_progress", lambda s: s.update_progress(v)),
        ("step_progress", lambda s: s.step_progress()),
        ("move_thumb", lambda s: s.move_thumb(v)),
        ("click", lambda s: s.click(types.SimpleNamespace(x=v))),
        ("drag", lambda s: s.drag(types.SimpleNamespace(x=v))),
        ("calculate_thumb_x", lambda s: s.calculate_thumb_x(v)),
        ("value", lambda s: s.set_property("value", v)),
        ("width", lambda s: s.set_property("width", width)),
        ("height", lambda s: s.set_property("height", height)),
    ]) + (v,)


def test_hostile_coordinates_move_the_thumb_as_the_python_twin_does(container, fuzz_budget,
                                                                     tk_errors):
    rng = random.Random(20261223)
    seconds, least = fuzz_budget
    start, cases = time.monotonic(), 0
    while cases < least or time.monotonic() - start < seconds:
        width, height = rng.choice(GEOMETRY)
        minimum, maximum = rng.choice(RANGES)
        step = rng.choice([10, -7, 0.5, fractions.Fraction(1, 7)])
        made = []
        for cls in (RailSlider.RailSlider, PlainRailSlider):
            holder = tk.Frame(container)
            made.append(outcome(lambda: cls(holder, "s", "#405060", "#ffaa00", "f", width,
                                            height, "slider", 0, 0, minimum, maximum, step, 1)))
        ours, theirs = made
        assert ours[0] == theirs[0] and (ours[0] == "result" or ours == theirs), (
            width, height, minimum, maximum, ours, theirs)
        if ours[0] == "error":
            cases += 1
            continue
        sliders = (ours[1], theirs[1])
        for _ in range(12):
            name, act, v = operation(rng)
            results = [outcome(lambda: act(s)) for s in sliders]
            assert agree(*results), (name, v, results)
            assert same(state(sliders[0]), state(sliders[1])), (name, v, width, height,
                                                               minimum, maximum)
            cases += 1
        for s in sliders:
            s.master.destroy()
    print(f"{cases} geometry operations")
    assert not tk_errors


# -- the stacking walk ----------------------------------------------------------------------------

class Rank:
    """A rank whose `>` answers from a fixed random table, or raises: no order at all."""

    def __init__(self, number, table):
        self.number, self.table = number, table

    def __gt__(self, other):
        if self.table is None or not isinstance(other, Rank):
            raise ArithmeticError("ranks without order")
        return self.table[self.number, other.number]

    def __repr__(self):
        return f"Rank({self.number})"


# A frame that restacks itself with the walk written in Python, named like the widget so that
# the interpreter's messages match.
PlainSwatch = type("SwatchPicker", (PlainContract, tk.Frame), {})


def test_restacking_with_ranks_of_any_kind_matches_the_walk_in_python(container, tk_root,
                                                                       fuzz_budget):
    rng = random.Random(1223)
    table = {(a, b): rng.random() < 0.5 for a in range(12) for b in range(12)}
    seconds, least = fuzz_budget[0], fuzz_budget[1] // 10
    start, cases = time.monotonic(), 0
    while cases < least or time.monotonic() - start < seconds:
        ranks = [None, None, 0, 1, 5, 2.5, math.nan, "5", Rank(0, None)]
        layout = [(rng.randrange(0, 120, 10),
                   rng.choice(ranks + [Rank(rng.randrange(12), table)]))
                  for _ in range(rng.randrange(1, 9))]
        own = rng.choice([1, 2.5, math.nan, "x", None, Rank(rng.randrange(12), table)])
        at = rng.randrange(len(layout))
        holders, widgets = [], []
        for make in (lambda h: SwatchPicker.SwatchPicker(h, "p", "#204080", "swatch", own),
                     lambda h: PlainSwatch(h)):
            holder = tk.Frame(container, width=300, height=200)
            holder.place(x=0, y=0)
            for i, (y, rank) in enumerate(layout):
                window = make(holder) if i == at else tk.Frame(holder, width=10, height=10)
                window.place(x=0, y=y) if i != at else tk.Frame.place(window, x=0, y=y)
                if rank is not None and i != at:
                    window.zIndex = rank
                if i == at:
                    widgets.append(window)
            holders.append(holder)
        if own is None:
            del widgets[0].zIndex
        else:
            widgets[1].zIndex = own
        tk_root.update()
        results = [outcome(widget.set_zindex) for widget in widgets]
        assert agree(*results), (layout, own, results)
        orders = [[holder.winfo_children().index(w) for w in stacking_order(holder)]
                  for holder in holders]
        assert orders[0] == orders[1], (layout, own)
        for holder in holders:
            holder.destroy()
        cases += 1
    print(f"{cases} restacks")
