"""RailSlider against the same widget written in plain Python with tkinter, in one run."""

import tkinter as tk

from common import PlainContract, alternating, arguments, report

import RailSlider
from korvane.shared import utils


class PlainRailSlider(PlainContract, tk.Canvas):
    """The track bar as a Python developer would write it with tkinter."""

    def __init__(self, frame, id, back_color, fore_color, text_font, width, height, type, pos_x,
                 pos_y, minimum, maximum, step, zIndex, rowCol=None):
        background = utils.rgba_to_rgb(back_color)
        thumb_color = utils.rgba_to_rgb(fore_color)
        line_color = utils.rgba_to_rgb(back_color)
        super().__init__(frame, bg=background, highlightthickness=0, borderwidth=0, relief="flat")
        self.id = id
        self.width = width
        self.height = height
        self.minimum = minimum
        self.maximum = maximum
        self.step = step
        self.value = minimum
        self.pointer_radius = 10
        self.line_height = 5
        self.rowCol = rowCol
        self.pos_x = pos_x
        self.pos_y = pos_y
        self.draw_track_and_thumb(line_color, thumb_color)
        if self.rowCol is None:
            frame.place(x=self.pos_x, y=self.pos_y, width=self.width, height=self.height)
        else:
            frame.grid(column=self.rowCol[0], row=self.rowCol[1])
        self.pack()
        self.config(bg=frame["bg"], highlightthickness=0)
        self.bind("<Button-1>", self.click)
        self.bind("<B1-Motion>", self.drag)

    def draw_track_and_thumb(self, line_color, pointer_color):
        x = self.calculate_thumb_x(self.value)
        r, h, w = self.pointer_radius, self.height, self.width
        self.create_line(r, h / 2, w - r, h / 2, fill=line_color, width=self.line_height)
        self.thumb = self.create_oval(x - r, h / 2 - r, x + r, h / 2 + r, fill=pointer_color,
                                      outline="")

    def calculate_thumb_x(self, value):
        return self.pointer_radius + ((value - self.minimum) / (self.maximum - self.minimum)) * (
            self.width - 2 * self.pointer_radius)

    def click(self, event):
        self.move_thumb(event.x)

    def drag(self, event):
        self.move_thumb(event.x)

    def move_thumb(self, x):
        r = self.pointer_radius
        x = max(r, min(self.width - r, x))
        self.coords(self.thumb, x - r, self.height / 2 - r, x + r, self.height / 2 + r)
        self.value = self.minimum + ((x - r) / (self.width - 2 * r)) * (self.maximum - self.minimum)

    def set(self, value):
        self.value = value
        x = self.pointer_radius + ((value - self.minimum) / (self.maximum - self.minimum)) * (
            self.width - 2 * self.pointer_radius)
        self.move_thumb(x)

    def update_progress(self, value):
        value = max(min(value, self.maximum), self.minimum)
        self.set(value)

    def step_progress(self):
        self.set(self.value + self.step)

    def set_property(self, property_name, value):
        if property_name == "id" or self.write_path(property_name, value):
            return
        if property_name == "value":
            self.value = value
            self.set(value)
        elif property_name == "type":
            self.type = value
        elif property_name == "posX":
            self.pos_x = value
            self.place(x=value, y=self.pos_y, width=self.width, height=self.height)
        elif property_name == "posY":
            self.pos_y = value
            self.place(x=self.pos_x, y=value, width=self.width, height=self.height)
        elif property_name == "width":
            self.width = value
            self.place(x=self.pos_x, y=self.pos_y, width=value, height=self.height)
        elif property_name == "height":
            self.height = value
            self.place(x=self.pos_x, y=self.pos_y, width=self.width, height=value)
        elif property_name == "zIndex":
            self.zIndex = value
        else:
            self.properties[property_name] = value
        self.process_set_property(property_name, value)

    def get_property(self, property_name):
        if "/" in property_name:
            return self.read_path(property_name)
        named = {"value": "value", "type": "type", "posX": "pos_x", "posY": "pos_y",
                 "width": "width", "height": "height", "zIndex": "zIndex"}
        if property_name in named:
            return getattr(self, named[property_name])
        return self.properties[property_name]



def main():
    args = arguments(__doc__)
    count = 20 if args.quick else 5000
    siblings = 3 if args.quick else 30
    root = tk.Tk()
    root.geometry("600x600")

    def build(cls, y):
        holder = tk.Frame(root)
        slider = cls(holder, "s", "#405060", "#ffaa00", "f", 400, 40, "slider", 0, y, 0, 100, 1, 5)
        slider.zIndex = 5
        slider.properties = {"style": {"font": {"size": 9}}, "caption": "x"}
        setattr(slider, "__style", {})
        setattr(slider, "__caption", None)
        return holder, slider

    ours_holder, ours = build(RailSlider.RailSlider, 0)
    peer_holder, peer = build(PlainRailSlider, 100)
    for holder in (ours_holder, peer_holder):
        for i in range(siblings):
            sibling = tk.Frame(holder, width=10, height=10)
            sibling.place(x=0, y=(i * 7) % 50)
            sibling.zIndex = i % 9
    root.update()

    def figure(name, make_call):
        report(name, *alternating(make_call(ours), make_call(peer), count))

    positions = [5 + (i * 37) % 390 for i in range(64)]

    def dragging(slider):
        state = {"i": 0}

        def step():
            state["i"] = (state["i"] + 1) % len(positions)
            slider.event_generate("<B1-Motion>", x=positions[state["i"]], y=20)
        return step

    def moving(slider):
        state = {"i": 0}

        def step():
            state["i"] = (state["i"] + 1) % len(positions)
            slider.move_thumb(positions[state["i"]])
        return step

    figure("drag (<B1-Motion> through Tk)", dragging)
    figure("move_thumb", moving)
    figure("set", lambda s: lambda: s.set(42.5))
    figure("set_property path (accepted)", lambda s: lambda: s.set_property("style/font/size", 12))
    figure("set_property plain (accepted)", lambda s: lambda: s.set_property("caption", "y"))
    figure("get_property path", lambda s: lambda: s.get_property("style/font/size"))
    figure("get_property named", lambda s: lambda: s.get_property("posX"))
    # Restacking mapped windows adds X server work, the same for both yet large and uneven
    # enough (it depends on where each holder sits) to drown the difference: the holders are
    # unmapped, their children keeping their layout.
    for holder in (ours_holder, peer_holder):
        holder.place_forget()
    root.update()
    figure(f"set_zindex ({siblings + 1} siblings, unmapped)", lambda s: s.set_zindex)
    root.destroy()


if __name__ == "__main__":
    main()
