"""PlotPanel against bare matplotlib embedded in Tk doing the same work, in one run.

For each chart type: parse the options document, make the figure, its axes and the Tk-Agg
canvas, place the canvas widget and draw the chart. Then the title write against a direct
super-title call.
"""

import gc
import json
import time
import tkinter as tk

from common import arguments, best_of, report

import PlotPanel
from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg
from matplotlib.figure import Figure


def documents(points):
    data = {
        "line": [((i * 37) % 101) / 7 for i in range(points)],
        "bar": [1 + (i * 13) % 17 for i in range(max(points // 10, 3))],
        "pie": [{"value": 1 + i, "label": f"p{i}"} for i in range(6)],
        "scatter": [{"x": i, "y": (i * 29) % 53} for i in range(points)],
        "histogram": [((i * 7919) % 1000) / 10 for i in range(points * 5)],
    }
    return {kind: json.dumps({"type": kind, "data": values, "xAxisLabel": "x", "yAxisLabel": "y",
                              "showXAxisLabel": True, "showYAxisLabel": False}).replace(
                                  "true", "True").replace("false", "False")
            for kind, values in data.items()}


def bare_chart(frame, width, height, pos_x, pos_y, text):
    """What a host would write without the plug-in."""
    options = json.loads(text.replace("True", "true").replace("False", "false"))
    fig = Figure(figsize=(width / 100, height / 100), dpi=100)
    ax = fig.add_subplot(111)
    canvas = FigureCanvasTkAgg(fig, master=frame)
    canvas.get_tk_widget().place(x=pos_x, y=pos_y, width=width, height=height)
    kind, data = options["type"], options["data"]
    if kind == "line":
        ax.plot(data)
    elif kind == "bar":
        ax.bar(range(len(data)), data)
    elif kind == "pie":
        ax.pie([item["value"] for item in data], autopct="%1.1f%%")
    elif kind == "scatter":
        ax.scatter([item["x"] for item in data], [item["y"] for item in data])
    elif kind == "histogram":
        ax.hist(data)
    canvas.draw()
    return fig, canvas


def ours_chart(frame, width, height, pos_x, pos_y, text):
    return PlotPanel.PlotPanel(frame, "chart", "#ffffff", width, height, "chart", pos_x, pos_y,
                               text, 1)


def batch(root, make, text, count):
    """Seconds per chart over `count` charts built in a fresh window.

    Every Tk-Agg canvas adds bindings to its toplevel; a new window per batch keeps later batches
    from paying for earlier ones.
    """
    window = tk.Toplevel(root)
    frame = tk.Frame(window, width=420, height=320)
    frame.pack()
    window.update()
    gc.collect()
    # The collector is held off while building, as timeit does: a destroyed chart of ours frees
    # its figure at once, while the peer's canvases stay bound to the window until it goes, so
    # a collection inside a timed build would charge only ours for the garbage both make.
    gc.disable()
    try:
        total = 0.0
        for _ in range(count):
            start = time.perf_counter()
            make(frame, 400, 300, 10, 10, text)
            total += time.perf_counter() - start
            for child in frame.winfo_children():
                child.destroy()
    finally:
        gc.enable()
    window.destroy()
    return total / count


def alternating(ours, peer, rounds):
    """Best of `rounds` for each, measured in turns so that drift in the machine hits both."""
    best_ours = best_peer = float("inf")
    for _ in range(rounds):
        best_ours = min(best_ours, ours())
        best_peer = min(best_peer, peer())
    return best_ours, best_peer


def main():
    args = arguments(__doc__)
    count, rounds, points = (2, 1, 20) if args.quick else (15, 7, 200)
    root = tk.Tk()
    root.withdraw()

    for kind, text in documents(points).items():
        ours, peer = alternating(lambda: batch(root, ours_chart, text, count),
                                 lambda: batch(root, bare_chart, text, count), rounds)
        report(f"construct + draw {kind}", ours * 1e3, peer * 1e3, unit="ms")

    window = tk.Toplevel(root)
    chart = ours_chart(window, 300, 200, 0, 0, documents(points)["bar"])
    fig, _ = bare_chart(window, 300, 200, 0, 0, documents(points)["bar"])
    calls = 50 if args.quick else 2000
    report("set_property title", *alternating(
        lambda: best_of(lambda: chart.set_property("title", "Sales"), calls, rounds=1),
        lambda: best_of(lambda: fig.suptitle("Sales"), calls, rounds=1), rounds * 2))
    window.destroy()
    root.destroy()


if __name__ == "__main__":
    main()
