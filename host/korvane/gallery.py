"""Opens a window with the widget plug-ins at work.

    python3 -m korvane.gallery [--screenshot FILE.png] [--seconds N]

With --seconds the window closes by itself after N seconds; with --screenshot it is captured
into FILE.png just before.
"""

import argparse
import sys
import tkinter as tk


def build_window(root):
    import RailSlider

    root.title("Widget gallery")
    root.geometry("640x240")
    root.configure(bg="#1e2430")
    tk.Label(root, text="RailSlider: drag the thumb", fg="#e0e6f0", bg="#1e2430").place(x=20, y=20)
    holder = tk.Frame(root, bg="#2b3444")
    slider = RailSlider.RailSlider(
        holder, "slider", "#6a7a90", "#ffb000", "Arial 9", 400, 40, "slider", 20, 60, 0, 100, 5, 1)
    readout = tk.Label(root, fg="#e0e6f0", bg="#1e2430", width=12, anchor="w")
    readout.place(x=440, y=70)

    def show(_event=None):
        readout.config(text=f"value {slider.value:.1f}" if isinstance(slider.value, float)
                       else f"value {slider.value}")

    slider.bind("<Button-1>", show, add="+")
    slider.bind("<B1-Motion>", show, add="+")
    slider.set(35)
    show()
    return slider


def screenshot(root, path):
    from PIL import ImageGrab

    root.update()
    x, y = root.winfo_rootx(), root.winfo_rooty()
    image = ImageGrab.grab(bbox=(x, y, x + root.winfo_width(), y + root.winfo_height()),
                           xdisplay=root.winfo_screen())
    image.save(path)
    print(path)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m korvane.gallery", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--screenshot", metavar="FILE.png")
    parser.add_argument("--seconds", type=float)
    args = parser.parse_args(argv)

    root = tk.Tk()
    build_window(root)

    def finish():
        if args.screenshot:
            screenshot(root, args.screenshot)
        root.destroy()

    if args.seconds is not None:
        root.after(int(args.seconds * 1000), finish)
    elif args.screenshot:
        root.after(500, finish)
    root.mainloop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
