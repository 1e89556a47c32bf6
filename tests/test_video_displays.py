"""The video component on X servers whose visual is not 16-, 24- or 32-bit TrueColor: 8-bit
PseudoColor, grey and 8-bit TrueColor screens, DirectColor. Each case starts an Xvfb of its own
and plays a clip in a player process on it."""

import json
import os
import subprocess
import sys

import pytest

import tkVideoPlayer

# Red on the left half, blue on the right.
HALVES = ["-f", "lavfi", "-i", "color=c=red:s=80x120:r=30:d=1[a];"
          "color=c=blue:s=80x120:r=30:d=1[b];[a][b]hstack[out0]"]

# Plays the clip to its end, then prints what it found as JSON: the presentation, the number of
# "<<Ended>>" events, the pictures presented, and for the left and the right of the picture the
# snapshot's colour and the screen's (read back from the server through its own colormap); then
# the snapshot's size and colours once the player is half as big.
PLAYER_SCRIPT = r'''
import ctypes, json, sys, time, tkinter as tk
from tkVideoPlayer import TkinterVideo


class XColor(ctypes.Structure):
    _fields_ = [("pixel", ctypes.c_ulong), ("red", ctypes.c_ushort), ("green", ctypes.c_ushort),
                ("blue", ctypes.c_ushort), ("flags", ctypes.c_char), ("pad", ctypes.c_char)]


x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultColormap.restype = ctypes.c_ulong
x.XDefaultColormap.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XQueryColor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XColor)]


def on_screen(widget, at_x, at_y):
    """The colour the screen shows at (at_x, at_y) in `widget`."""
    widget.update_idletasks()
    widget.winfo_pointerxy()  # a round trip: the server drew what Tk asked for
    display = x.XOpenDisplay(None)
    image = x.XGetImage(display, x.XDefaultRootWindow(display), widget.winfo_rootx() + at_x,
                        widget.winfo_rooty() + at_y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    colour = XColor(pixel=x.XGetPixel(image, 0, 0))
    x.XDestroyImage(image)
    x.XQueryColor(display, x.XDefaultColormap(display, 0), ctypes.byref(colour))
    x.XCloseDisplay(display)
    return colour.red >> 8, colour.green >> 8, colour.blue >> 8


root = tk.Tk()
root.geometry("160x120+0+0")
video = TkinterVideo(root)
video.place(x=0, y=0, width=160, height=120)
root.update()
ended = []
video.bind("<<Ended>>", lambda _e: ended.append(True))
video.load(sys.argv[1])
video.play()
start = time.monotonic()
while not ended and time.monotonic() - start < 10:
    root.update()
    time.sleep(0.005)
snap = video.snapshot()
found = {"presentation": video.info()["presentation"], "ended": len(ended),
         "presented": video.stats()["presented"], "snapshot": [], "screen": []}
for at_x in (snap.width() // 4, snap.width() * 3 // 4):
    found["snapshot"].append(snap.get(at_x, snap.height() // 2))
    found["screen"].append(on_screen(video, at_x, snap.height() // 2))
# Half the size, ended: the picture on screen is made again at the new size.
video.place(width=80, height=60)
root.update()
time.sleep(0.05)
root.update()
snap = video.snapshot()
found["resized"] = [snap.width(), snap.height(), *snap.get(20, 30), *snap.get(60, 30)]
print(json.dumps(found))
video.destroy()
root.update()
'''


@pytest.fixture(scope="module")
def halves(tmp_path_factory):
    path = tmp_path_factory.mktemp("displays") / "halves.mp4"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *HALVES, "-pix_fmt", "yuv420p",
                    str(path)], check=True)
    return path


def run_on_server(screen, clip):
    """The player script's output on an Xvfb of `screen` (its options); the process's result."""
    read, write = os.pipe()
    try:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", *screen],
                                  pass_fds=(write,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    finally:
        os.close(write)
    try:
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        assert number, "Xvfb did not start"
        env = dict(os.environ, DISPLAY=f":{number}",
                   PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
        return subprocess.run([sys.executable, "-c", PLAYER_SCRIPT, str(clip)], env=env,
                              capture_output=True, text=True, timeout=60)
    finally:
        server.terminate()
        server.wait()


def is_red(rgb):
    r, g, b = rgb
    return r > 160 and g < 90 and b < 90


def is_blue(rgb):
    r, g, b = rgb
    return b > 160 and r < 90 and g < 90


def is_grey(rgb, low, high):
    """A grey of a level between `low` and `high`: red and blue differ in lightness."""
    return max(rgb) - min(rgb) < 8 and low <= rgb[0] <= high


def grey_of_red(rgb):
    return is_grey(rgb, 40, 130)  # red's lightness is 0.30 of full, about 76


def grey_of_blue(rgb):
    return is_grey(rgb, 0, 70)  # blue's is 0.11, about 29


NO_SHM = ["-extension", "MIT-SHM"]


@pytest.mark.parametrize("screen, left, right", [
    pytest.param(["-screen", "0", "320x240x8"], is_red, is_blue, id="pseudocolor-8"),
    pytest.param(["-screen", "0", "320x240x8", *NO_SHM], is_red, is_blue,
                 id="pseudocolor-8-no-shm"),
    pytest.param(["-screen", "0", "320x240x8", "-cc", "4"], is_red, is_blue, id="truecolor-8"),
    pytest.param(["-screen", "0", "320x240x8", "-cc", "4", *NO_SHM], is_red, is_blue,
                 id="truecolor-8-no-shm"),
    pytest.param(["-screen", "0", "320x240x8", "-cc", "0"], grey_of_red, grey_of_blue,
                 id="staticgray-8"),
    pytest.param(["-screen", "0", "320x240x8", "-cc", "1"], grey_of_red, grey_of_blue,
                 id="grayscale-8"),
    pytest.param(["-screen", "0", "320x240x24", "-cc", "5"], is_red, is_blue,
                 id="directcolor-24"),
])
def test_a_visual_without_a_true_colour_image_plays_through_a_photo(halves, screen, left, right):
    result = run_on_server(screen, halves)
    assert result.returncode == 0 and "X Error" not in result.stderr, result.stderr
    found = json.loads(result.stdout)
    assert (found["presentation"], found["ended"], found["presented"]) == ("photo", 1, 30)
    # The snapshot is the picture itself, whatever the screen can show of it.
    snap_left, snap_right = found["snapshot"]
    assert is_red(snap_left) and is_blue(snap_right), found
    screen_left, screen_right = found["screen"]
    assert left(screen_left) and right(screen_right), found
    width, height, *resized = found["resized"]
    # The label's border takes a little of the 80 by 60; the picture keeps its 4:3.
    assert 70 <= width <= 80 and abs(width * 3 - height * 4) <= 4, found
    assert is_red(resized[:3]) and is_blue(resized[3:]), found


@pytest.mark.parametrize("screen, presentation", [
    (["-screen", "0", "320x240x24"], "shared memory"),
    (["-screen", "0", "320x240x24", *NO_SHM], "plain"),
    (["-screen", "0", "320x240x16"], "shared memory"),
])
def test_a_true_colour_visual_keeps_the_x_image_path(halves, screen, presentation):
    result = run_on_server(screen, halves)
    assert result.returncode == 0 and "X Error" not in result.stderr, result.stderr
    found = json.loads(result.stdout)
    assert (found["presentation"], found["ended"], found["presented"]) == (presentation, 1, 30)
    screen_left, screen_right = found["screen"]
    assert is_red(screen_left) and is_blue(screen_right), found
