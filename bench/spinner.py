"""BusySpinner's tick against the same spinner written in plain Python with tkinter, in one run.

A tick is what the timer runs every `delay` milliseconds: delete every item, draw the frame,
advance the angle and reschedule. Each style is timed twice: called directly with the rescheduled
tick cancelled by the toolkit's after_cancel, and run by Tk's own timer at the shortest delay
(1 ms; one timer event per tick, the event loop's own cost included), timed in CPU time so that
the waits between ticks are left out.
"""

import _tkinter
import time
import tkinter as tk

from common import arguments, best_of, report

import BusySpinner


class PlainBaseLoader(tk.Canvas):
    """The spinner canvas as a Python developer would write it with tkinter."""

    def __init__(self, frame, delay=100, **options):
        self.rowCol = options.pop("rowCol", None)
        super().__init__(frame, **options)
        self.delay = delay
        self.angle = 0
        self.after_id = None

    def update_spinner(self):
        self.delete("all")
        self.draw_loader()
        self.angle = (self.angle + 5) % 360
        self.after_id = self.after(self.delay, self.update_spinner)

    def draw_loader(self):
        raise NotImplementedError

    def start(self):
        if self.after_id is None:
            self.update_spinner()
        if self.rowCol is None:
            self.place(x=self.pos_x, y=self.pos_y, width=self.width, height=self.height)
        else:
            self.grid(column=self.rowCol[0], row=self.rowCol[1])

    def stop(self):
        if self.after_id:
            self.after_cancel(self.after_id)
            self.after_id = None
        self.delete("all")


class PlainRingLoader(PlainBaseLoader):
    def draw_loader(self):
        self.create_arc(10, 10, 90, 90, start=self.angle, extent=180, style=tk.ARC)


class PlainDualRingLoader(PlainBaseLoader):
    def draw_loader(self):
        self.create_arc(10, 10, 90, 90, start=self.angle, extent=90, style=tk.ARC)
        self.create_arc(10, 10, 90, 90, start=self.angle + 180, extent=90, style=tk.ARC)


class PlainFacebookLoader(PlainBaseLoader):
    def draw_loader(self):
        block_width, space_between_blocks, block_height = 10, 5, [30, 20, 30]
        start_x = (self.winfo_width() - (3 * block_width + 2 * space_between_blocks)) / 2
        for i in range(3):
            x0 = start_x + i * (block_width + space_between_blocks)
            y0 = self.winfo_height() / 2 - block_height[i] / 2
            self.create_rectangle(x0, y0, x0 + block_width, y0 + block_height[i], fill="black")


class PlainCircleLoader(PlainBaseLoader):
    def draw_loader(self):
        self.create_arc(10, 10, 90, 90, start=self.angle, extent=359, style=tk.ARC)


PEERS = {"Ring": PlainRingLoader, "DualRing": PlainDualRingLoader,
         "Facebook": PlainFacebookLoader, "Circle": PlainCircleLoader}


def main():
    args = arguments(__doc__)
    count = 20 if args.quick else 3000
    rounds = 1 if args.quick else 7
    root = tk.Tk()
    root.geometry("300x200")
    root.update()

    def mapped(loader):
        loader.pos_x, loader.pos_y, loader.width, loader.height = 0, 0, 100, 100
        loader.start()
        root.update()  # mapped, so the bars are drawn at their real size
        loader.stop()
        return loader

    def by_timer(loader):
        """Ticks run by Tk's timer: one timer event, one tick."""
        loader.delay = 1  # the shortest wait; CPU time leaves the waits out
        loader.start()
        angle = loader.angle
        start = time.process_time()
        for _ in range(count):
            root.tk.dooneevent(_tkinter.TIMER_EVENTS)
        microseconds = (time.process_time() - start) / count * 1e6
        loader.stop()
        assert loader.angle == (angle + 5 * count) % 360, "a timer event ran no tick"
        return microseconds

    def by_call(loader):
        """Ticks called directly, each rescheduled tick cancelled again."""
        def one_tick():
            loader.update_spinner()
            loader.after_cancel(loader.after_id)
        microseconds = best_of(one_tick, count, 1)
        loader.after_id = None
        loader.stop()
        return microseconds

    def round_of(make):
        """Both figures for a fresh spinner alone in the window, so no other item keeps its
        colours allocated."""
        loader = mapped(make())
        called = by_call(loader)  # first, while the processor is busy
        figures = by_timer(loader), called
        loader.destroy()
        root.update()
        return figures

    for style, peer_class in PEERS.items():
        ours, peer = [float("inf")] * 2, [float("inf")] * 2
        for _ in range(rounds):  # alternating, so a change of load hits both sides alike
            ours = list(map(min, ours, round_of(
                lambda: BusySpinner.create_loader(root, style, 100, 100, None))))
            peer = list(map(min, peer, round_of(lambda: peer_class(root, width=100, height=100))))
        report(f"tick {style}, run by the timer", ours[0], peer[0])
        report(f"tick {style}, called (timer cancelled)", ours[1], peer[1])
    root.destroy()


if __name__ == "__main__":
    main()
