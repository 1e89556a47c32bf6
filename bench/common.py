"""Shared timing helpers for the benchmarks: each figure is a ratio against a peer."""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, os.environ.get("KORVANE_PYTHON_DIR", str(ROOT / "build" / "python")))


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--quick", action="store_true", help="tiny sizes, for a smoke run")
    return parser.parse_args()


def best_of(function, count, rounds=5):
    """Best time per call in microseconds over `rounds` runs of `count` calls."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(count):
            function()
        best = min(best, (time.perf_counter() - start) / count)
    return best * 1e6


def alternating(ours, peer, count, rounds=7):
    """Best time per call in microseconds of each, their rounds interleaved so that drift in the
    machine or in the X server weighs on both alike."""
    best = {ours: float("inf"), peer: float("inf")}
    for _ in range(rounds):
        for function in (ours, peer):
            start = time.perf_counter()
            for _ in range(count):
                function()
            best[function] = min(best[function], (time.perf_counter() - start) / count)
    return best[ours] * 1e6, best[peer] * 1e6


def report(name, ours, peer, unit="us"):
    """One line per figure, the ratio (peer over ours: above 1 means we are faster) last."""
    print(f"{name:<40} ours {ours:10.2f} {unit}  peer {peer:10.2f} {unit}  ratio {peer / ours:6.2f}")


class PlainContract:
    """The property and stacking contract as a Python developer would write it with tkinter,
    shared by the plain-Python peers."""

    def process_set_property(self, property_name, value, sub_property=None):
        name = f"__{property_name}"
        if sub_property:
            attribute = getattr(self, name, None)
            if isinstance(attribute, dict):
                attribute[sub_property] = value
                return
            raise Exception(f"Sub-property {sub_property} is not supported for property "
                            f"{property_name}")
        if hasattr(self, name):
            setattr(self, name, value)
            return
        raise Exception(f"Property {property_name} is not supported")

    def write_path(self, property_name, value):
        """Writes a path property and calls the hook; false for a plain name."""
        if "/" not in property_name:
            return False
        parent, *path = property_name.split("/")
        level = self.properties[parent]
        for key in path[:-1]:
            level = level[key]
        level[path[-1]] = value
        self.process_set_property(parent, value, path[-1])
        return True

    def read_path(self, property_name):
        parent, *path = property_name.split("/")
        level = self.properties[parent]
        for key in path:
            level = level[key]
        return level

    def set_zindex(self):
        import tkinter as tk

        parent = self.master.nametowidget(self.winfo_parent())
        children = sorted(parent.winfo_children(), key=lambda child: child.winfo_y())
        for child in children:
            tk.Misc.lower(child)
        for child in reversed(children):
            if hasattr(child, "zIndex") and child.zIndex > self.zIndex:
                tk.Misc.lower(child, self)
