"""The video component: real clips made with the ffmpeg command, played on a real Tk."""

import ctypes
import gc
import os
import subprocess
import sys
import threading
import time
import tkinter as tk

import pytest

import tkVideoPlayer
from tkVideoPlayer import TkinterVideo
from conftest import PRESENTATION, screenshot, thread_ids


# -- clips -------------------------------------------------------------------------------------

# Frame n is grey 8 n + 4, ten frames a second for 3 s.
NUMBERED = ["-f", "lavfi", "-i", "color=c=black:s=64x48:r=10:d=3,format=rgb24,"
            "geq=r='8*N+4':g='8*N+4':b='8*N+4'"]


class Clips:
    """Clips made on first use in a session folder, by name."""

    SOURCES = {
        "red.mp4": ["-f", "lavfi", "-i", "color=c=red:s=160x120:r=30:d=1"],
        "blue.mp4": ["-f", "lavfi", "-i", "color=c=blue:s=160x120:r=30:d=1"],
        # Red for the first second, blue for the second.
        "red_blue.mp4": ["-f", "lavfi", "-i", "color=c=red:s=160x120:r=30:d=1",
                         "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=30:d=1",
                         "-filter_complex", "[0][1]concat=n=2:v=1"],
        "wide.mp4": ["-f", "lavfi", "-i", "color=c=green:s=320x160:r=30:d=1"],
        # Larger than three quarters of any screen the tests run on.
        "large.mp4": ["-f", "lavfi", "-i", "color=c=green:s=4000x2000:r=10:d=0.2"],
        # Square frames of pixels twice as wide as high: shown 2:1 too.
        "anamorphic.mp4": ["-f", "lavfi", "-i", "color=c=green:s=160x160:r=30:d=1",
                           "-vf", "setsar=2"],
        "one_frame.mp4": ["-f", "lavfi", "-i", "color=c=red:s=160x120:r=1:d=1"],
        "30fps.mp4": ["-f", "lavfi", "-i", "testsrc=s=160x120:r=30:d=2"],
        "120fps.mp4": ["-f", "lavfi", "-i", "testsrc=s=160x120:r=120:d=2"],
        "stream.ts": ["-f", "lavfi", "-i", "testsrc=s=160x120:r=30:d=2"],
        # Frame n is grey 8 n + 4, losslessly coded, a key frame every 10 frames (1 s).
        "numbered.mp4": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10"],
        # The same without an index to seek by: transport streams (also as camcorders write them,
        # 192-byte packets) and an MPEG-2 program stream.
        "numbered.ts": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10"],
        "numbered.m2ts": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10"],
        "numbered.mpg": [*NUMBERED, "-c:v", "mpeg2video", "-q:v", "1", "-g", "10", "-f", "vob"],
        # One key frame in the whole stream, as x264 makes clips shorter than 10 s.
        "one_key.ts": [*NUMBERED, "-c:v", "libx264", "-qp", "0"],
        # Red on the left, blue on the right.
        "halves.mp4": ["-f", "lavfi", "-i", "color=c=red:s=32x32:r=10:d=0.5[a];"
                       "color=c=blue:s=32x32:r=10:d=0.5[b];[a][b]hstack", "-c:v", "libx264"],
        # A colour matrix number that names no matrix, as damaged files carry.
        "odd_matrix.mpg": ["-f", "lavfi", "-i", "color=c=red:s=160x120:r=30:d=0.2",
                           "-c:v", "mpeg2video", "-colorspace", "65"],
    }

    def __init__(self, folder):
        self.folder = folder

    def __call__(self, name):
        path = self.folder / name
        if not path.exists():
            if name in self.SOURCES:
                extra = [] if name.endswith(".wav") else ["-pix_fmt", "yuv420p"]
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *self.SOURCES[name], *extra,
                                str(path)], check=True)
            else:
                self.derive(name, path)
        return path

    def derive(self, name, path):
        if name in ("text.mp4", "text.wav"):
            path.write_text("not a video at all\n" * 50)
        elif name == "empty.mp4":
            path.write_bytes(b"")
        elif name == "head_of.mp4":
            # The index of an mp4 comes last: without its end the file cannot be opened.
            data = self("30fps.mp4").read_bytes()
            path.write_bytes(data[: len(data) // 3])
        elif name == "truncated.ts":
            data = self("stream.ts").read_bytes()
            path.write_bytes(data[: len(data) * 2 // 5])
        elif name == "damaged.ts":
            data = bytearray(self("stream.ts").read_bytes())
            start, end = len(data) // 4, len(data) * 3 // 4
            data[start:end] = (bytes(range(256)) * (len(data) // 256 + 1))[: end - start]
            path.write_bytes(bytes(data))
        elif name == "turned.mp4":
            # Tagged as a phone tags a clip shot upright; the muxer writes the display matrix.
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(self("halves.mp4")),
                            "-c", "copy", "-metadata:s:v", "rotate=90", str(path)], check=True)
        elif name == "jump.ts":
            # One frame in the middle stamped 30 s late, as a damaged or broken stream has it.
            path.write_bytes(shift_presentation_time(self("stream.ts").read_bytes(), 30, 30.0))
        else:
            raise KeyError(name)


def shift_presentation_time(data, index, seconds):
    """The transport stream `data` with the time of its `index`-th video packet moved."""
    data = bytearray(data)
    count = 0
    for at in range(0, len(data) - 187, 188):
        if data[at] != 0x47 or not data[at + 1] & 0x40:  # sync byte, start of a payload
            continue
        start = at + 4 + (1 + data[at + 4] if data[at + 3] & 0x20 else 0)
        if data[start:start + 4] != b"\0\0\1\xe0" or not data[start + 7] & 0x80:
            continue
        if count == index:
            field = data[start + 9:start + 14]
            pts = ((field[0] >> 1) & 7) << 30 | field[1] << 22 | (field[2] >> 1) << 15 \
                | field[3] << 7 | field[4] >> 1
            pts += int(seconds * 90000)
            data[start + 9:start + 14] = bytes([
                (field[0] & 0xF0) | ((pts >> 29) & 0x0E) | 1, (pts >> 22) & 0xFF,
                ((pts >> 14) & 0xFE) | 1, (pts >> 7) & 0xFF, ((pts << 1) & 0xFE) | 1])
            return bytes(data)
        count += 1
    raise ValueError("no such video packet")


@pytest.fixture(scope="session")
def clips(tmp_path_factory):
    return Clips(tmp_path_factory.mktemp("clips"))


# -- helpers -----------------------------------------------------------------------------------

def pump(root, seconds, until=lambda: False):
    """Runs the event loop for `seconds` or until `until()` holds; the time it took."""
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        root.update()
        time.sleep(0.002)
    return time.monotonic() - start


def pixel(video, x=None, y=None):
    """A pixel of the picture on screen, the middle one by default, read from a snapshot."""
    snap = video.snapshot()
    if x is None:
        x, y = snap.width() // 2, snap.height() // 2
    return tuple(int(c) for c in snap.get(x, y))


def picture_size(video):
    """The size of the label's image, as Tk tells it."""
    name = video["image"]
    return (int(video.tk.call("image", "width", name)),
            int(video.tk.call("image", "height", name)))


def is_colour(rgb, name):
    r, g, b = rgb
    return {"red": r > 200 and g < 60 and b < 60, "blue": b > 200 and r < 60 and g < 60,
            "green": g > 80 and r < 60 and b < 60}[name]


def frame_number(video):
    """The number of the frame of numbered.mp4 on screen."""
    return pixel(video, 2, 2)[0] // 8


class Events:
    """Times at which a widget's virtual events arrived."""

    def __init__(self, widget):
        self.times = {"<<Loaded>>": [], "<<Ended>>": [], "<<Position>>": []}
        for name, times in self.times.items():
            widget.bind(name, lambda _e, times=times: times.append(time.monotonic()), add="+")

    def count(self, name):
        return len(self.times[name])


# -- the widget --------------------------------------------------------------------------------

def test_a_label_showing_an_image_of_its_own_type(container):
    widget = TkinterVideo(container, scaled=False, bg="black", borderwidth=3)
    assert isinstance(widget, tk.Label) and TkinterVideo.__bases__ == (tk.Label,)
    assert widget["bg"] == "black" and str(widget["borderwidth"]) == "3"
    assert widget["image"] == str(widget._image)
    assert widget.tk.call("image", "type", widget["image"]) == "videoframe"
    assert picture_size(widget) == (0, 0)  # nothing loaded
    assert widget.master is container
    assert [n for n in vars(tkVideoPlayer) if not n.startswith("__")] == ["tkvideoplayer",
                                                                          "TkinterVideo"]


def test_load_shows_the_first_frame_and_reports_it(video, clips, tk_errors):
    events = Events(video)
    assert video.load(clips("red.mp4")) is None
    assert is_colour(pixel(video), "red")
    assert video.stats() == {"decoded": 1, "presented": 1, "dropped": 0}
    pump(video, 0.2, lambda: events.count("<<Loaded>>"))
    assert events.count("<<Loaded>>") == 1 and not tk_errors


@pytest.mark.parametrize("name, error, words", [
    ("missing.mp4", FileNotFoundError, ["No such file or directory"]),
    ("text.mp4", OSError, ["Cannot open video", "Invalid data"]),
    ("empty.mp4", OSError, ["Cannot open video"]),
    ("head_of.mp4", OSError, ["video"]),
    ("text.wav", OSError, ["Cannot open video"]),
])
def test_bad_sources_raise_at_once_and_keep_what_was_loaded(video, clips, name, error, words):
    video.load(clips("red.mp4"))
    source = clips.folder / name if name == "missing.mp4" else clips(name)
    with pytest.raises(error) as raised:
        video.load(str(source))
    assert str(source) in str(raised.value)
    assert all(word in str(raised.value) for word in words), str(raised.value)
    if error is FileNotFoundError:
        assert raised.value.filename == str(source)
    assert is_colour(pixel(video), "red")
    video.play()
    assert pump(video, 3, lambda: video.stats()["presented"] == 30) < 3


def test_loading_again_replaces_the_video(video, clips):
    video.load(clips("red_blue.mp4"))
    video.play()
    pump(video, 0.3)
    video.load(clips("blue.mp4"))
    assert is_colour(pixel(video), "blue")
    assert video.stats() == {"decoded": 1, "presented": 1, "dropped": 0}
    pump(video, 0.3)
    assert video.stats()["presented"] == 1  # loading does not start playback


# -- playback ----------------------------------------------------------------------------------

@pytest.mark.parametrize("name, frames", [("30fps.mp4", 60), ("120fps.mp4", 240)])
def test_plays_at_real_speed_and_ends(video, clips, tk_errors, name, frames):
    events = Events(video)
    video.load(clips(name))
    start = time.monotonic()
    video.play()
    pump(video, 6, lambda: events.count("<<Ended>>"))
    assert events.count("<<Ended>>") == 1
    assert 1.9 < events.times["<<Ended>>"][0] - start < 2.6
    counts = video.stats()
    assert counts["decoded"] == frames
    assert counts["presented"] + counts["dropped"] == frames
    assert counts["presented"] > frames // 2
    assert not tk_errors


def test_pause_holds_the_picture_and_the_position(video, clips):
    events = Events(video)
    video.load(clips("red_blue.mp4"))
    video.play()
    pump(video, 0.5)
    video.pause()
    held = video.stats()
    pump(video, 1.0)
    assert is_colour(pixel(video), "red")
    assert video.stats() == held
    resumed = time.monotonic()
    video.play()
    pump(video, 4, lambda: events.count("<<Ended>>"))
    # 1.5 s were left; the last frame stays on screen.
    assert 1.35 < events.times["<<Ended>>"][0] - resumed < 2.0
    assert is_colour(pixel(video), "blue")


def test_a_single_frame_shows_for_its_duration_pauses_included(video, clips):
    events = Events(video)
    video.load(clips("one_frame.mp4"))
    start = time.monotonic()
    video.play()
    pump(video, 0.3)
    video.pause()
    pump(video, 0.5)
    video.play()
    pump(video, 3, lambda: events.count("<<Ended>>"))
    pump(video, 0.2)
    assert events.count("<<Ended>>") == 1
    assert 1.4 < events.times["<<Ended>>"][0] - start < 1.9  # 1 s of video, 0.5 s paused
    assert video.stats() == {"decoded": 1, "presented": 1, "dropped": 0}
    assert is_colour(pixel(video), "red")


def test_playing_after_the_end_starts_again(video, clips):
    events = Events(video)
    video.load(clips("red_blue.mp4"))
    video.play()
    pump(video, 4, lambda: events.count("<<Ended>>"))
    video.play()
    pump(video, 0.3)
    assert is_colour(pixel(video), "red")
    pump(video, 4, lambda: events.count("<<Ended>>") == 2)
    assert events.count("<<Ended>>") == 2
    assert video.stats()["decoded"] == 120


def test_play_and_pause_without_a_video_or_out_of_turn_do_nothing(video, clips, tk_errors):
    video.play()
    video.pause()
    video.load(clips("red.mp4"))
    video.pause()
    video.play()
    video.play()
    for _ in range(20):  # quick toggling leaves no thread behind
        video.pause()
        video.play()
    pump(video, 2, lambda: video.stats()["presented"] == 30)
    assert video.stats()["presented"] + video.stats()["dropped"] == 30
    assert not tk_errors


class MallInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def heap_in_use():
    """Bytes the C allocator has handed out and not taken back."""
    info = ctypes.CDLL(None).mallinfo2
    info.restype = MallInfo
    fields = info()
    return fields.uordblks + fields.hblkhd


def test_playing_many_times_keeps_no_memory(container, clips):
    def cycle():
        widget = TkinterVideo(container)
        widget.place(x=0, y=0, width=200, height=150)
        widget.load(clips("120fps.mp4"))
        widget.play()  # a decoding thread of its own, which wakes the Tk thread
        pump(widget, 1, lambda: widget.stats()["presented"] >= 3)
        widget.pause()
        widget.play()
        pump(widget, 1, lambda: widget.stats()["presented"] >= 5)
        widget.destroy()

    for _ in range(10):
        cycle()
    before = heap_in_use()
    for _ in range(50):
        cycle()
    assert heap_in_use() - before < 250_000


def test_other_threads_get_a_clear_error(video, clips):
    video.load(clips("red.mp4"))
    errors = []

    def drive():
        for operation in (video.play, video.pause, lambda: video.load(clips("blue.mp4"))):
            try:
                operation()
            except RuntimeError as error:
                errors.append(str(error))
        errors.append(video.stats())

    # Tk objects that earlier tests left in reference cycles are collected here: on the worker,
    # tkinter's own finalisers would call Tk from the wrong thread.
    gc.collect()
    worker = threading.Thread(target=drive)
    worker.start()
    worker.join()
    assert errors[:3] == [f"TkinterVideo.{name} must be called from the Tk thread"
                          for name in ("play", "pause", "load")]
    assert errors[3]["presented"] == 1


def test_made_on_another_thread_it_raises_before_making_anything(container, tk_root):
    outcome = []

    def make():
        try:
            TkinterVideo(container)
        except Exception as error:  # noqa: BLE001 - whatever comes out is the finding
            outcome.append(error)

    worker = threading.Thread(target=make)

    def wait_for_worker():
        if worker.is_alive():
            tk_root.after(20, wait_for_worker)
        else:
            tk_root.quit()

    # The Tk thread runs its event loop meanwhile, as a host's does: tkinter carries the
    # worker's Tk calls over to it.
    tk_root.after(0, worker.start)
    tk_root.after(20, wait_for_worker)
    tk_root.mainloop()
    worker.join()
    assert [type(error) for error in outcome] == [RuntimeError], outcome
    assert str(outcome[0]) == "TkinterVideo.__init__ must be called from the Tk thread"
    assert container.winfo_children() == []


def test_names_that_are_no_utf8_load_and_show_in_messages(container, clips, tmp_path):
    # As os.listdir gives names in another encoding: undecodable bytes as surrogate escapes.
    picture = tmp_path / os.fsdecode(b"caf\xe9.mp4")
    picture.write_bytes(clips("red.mp4").read_bytes())
    text = tmp_path / os.fsdecode(b"text\xff.mp4")
    text.write_text("not a video at all\n" * 50)
    missing = tmp_path / os.fsdecode(b"missing\xff.mp4")
    widget = TkinterVideo(container, name=os.fsdecode(b"video\xff"))
    widget.load(str(picture))
    assert is_colour(pixel(widget), "red")
    with pytest.raises(OSError) as raised:
        widget.load(str(text))
    assert str(raised.value) == (f"Cannot open video '{text}': "
                                 "Invalid data found when processing input")
    with pytest.raises(FileNotFoundError) as raised:
        widget.load(str(missing))
    assert raised.value.filename == str(missing)
    widget.destroy()
    with pytest.raises(tk.TclError, match="bad window path name") as raised:
        widget.load(str(picture))
    assert widget._w in str(raised.value)


def test_idle_players_hold_no_decoding_threads_for_small_pictures(container, clips):
    before = thread_ids()
    widgets = [TkinterVideo(container) for _ in range(20)]
    for widget in widgets:
        widget.load(clips("red.mp4"))
    held = thread_ids() - before
    for widget in widgets:
        widget.destroy()
    # FFmpeg's own choice is a thread per core plus one, for each loaded clip.
    assert len(held) < len(widgets)


@pytest.mark.parametrize("name", ["truncated.ts", "damaged.ts"])
def test_damaged_input_ends_playback_early(video, clips, tk_errors, name):
    events = Events(video)
    video.load(clips(name))
    video.play()
    assert pump(video, 5, lambda: events.count("<<Ended>>")) < 3
    assert video.stats()["decoded"] < 60
    assert not tk_errors


def test_the_events_arrive_for_a_label_never_laid_out(container, clips, tk_errors):
    widget = TkinterVideo(container)  # a host may load and play before it packs the label
    events = Events(widget)
    widget.load(clips("red.mp4"))
    widget.play()
    pump(widget, 3, lambda: events.count("<<Ended>>"))
    assert (events.count("<<Loaded>>"), events.count("<<Ended>>")) == (1, 1)
    assert widget.winfo_manager() == "" and not widget.winfo_ismapped()
    assert not tk_errors
    widget.destroy()


def test_an_unknown_colour_matrix_counts_as_untagged(video, clips, tk_errors):
    events = Events(video)
    video.load(clips("odd_matrix.mpg"))
    assert is_colour(pixel(video), "red")
    video.play()
    pump(video, 3, lambda: events.count("<<Ended>>"))
    assert events.count("<<Ended>>") == 1 and is_colour(pixel(video), "red")
    assert not tk_errors


def test_a_timestamp_far_out_of_line_does_not_hold_playback(video, clips, tk_errors):
    events = Events(video)
    video.load(clips("jump.ts"))
    start = time.monotonic()
    video.play()
    pump(video, 6, lambda: events.count("<<Ended>>"))
    assert events.count("<<Ended>>") == 1
    assert events.times["<<Ended>>"][0] - start < 2.8  # the clip's own 2 s
    counts = video.stats()
    assert counts["decoded"] == 60 and counts["presented"] > 40
    assert not tk_errors


# -- picture size ------------------------------------------------------------------------------

# The label is placed 400 by 300 (a 398 by 298 inner area); the calls come after the load.
@pytest.mark.parametrize("name, options, calls, picture, scaled", [
    # Scaled (the default): the inner area, stretched, or the largest 2:1 picture in it.
    ("wide.mp4", {}, [], (398, 298), True),
    ("wide.mp4", {"keep_aspect": True}, [], (398, 199), True),
    ("anamorphic.mp4", {}, [], (398, 298), True),
    ("anamorphic.mp4", {"keep_aspect": True}, [], (398, 199), True),
    # Not scaled: the clip's display size, its pixel aspect counted.
    ("wide.mp4", {"scaled": False}, [], (320, 160), False),
    ("wide.mp4", {"scaled": False, "keep_aspect": True}, [], (320, 160), False),
    ("anamorphic.mp4", {"scaled": False}, [], (320, 160), False),
    # Changed afterwards.
    ("wide.mp4", {}, [("keep_aspect", True)], (398, 199), True),
    ("wide.mp4", {"keep_aspect": True}, [("keep_aspect", False)], (398, 298), True),
    ("wide.mp4", {}, [("set_scaled", False)], (320, 160), False),
    ("wide.mp4", {"scaled": False}, [("set_scaled", True)], (398, 298), True),
    ("wide.mp4", {"scaled": False}, [("set_scaled", True, True)], (398, 199), True),
    ("wide.mp4", {}, [("set_size", (100, 80))], (100, 80), False),
    ("wide.mp4", {"keep_aspect": True}, [("set_size", (100, 80))], (100, 80), False),
    ("wide.mp4", {}, [("set_size", (100, 80), True)], (100, 50), False),
    ("wide.mp4", {}, [("set_size", [600, 500])], (600, 500), False),  # larger than the label
    ("wide.mp4", {}, [("set_size", (100, 80)), ("set_scaled", False)], (320, 160), False),
    ("wide.mp4", {}, [("set_size", (100, 80)), ("set_scaled", True)], (398, 298), True),
])
def test_the_shown_size_for_each_scaling(video, clips, name, options, calls, picture, scaled):
    widget = TkinterVideo(video.master, **options)
    widget.place(x=0, y=0, width=400, height=300)
    widget.update()
    widget.load(clips(name))
    for method, *arguments in calls:
        getattr(widget, method)(*arguments)
    assert picture_size(widget) == picture
    assert widget.scaled is scaled
    assert is_colour(pixel(widget, 0, 0), "green")
    widget.update()
    assert picture_size(widget) == picture  # the label keeps its place: nothing changes
    widget.destroy()


@pytest.mark.parametrize("name, box, picture", [
    ("wide.mp4", (202, 300), (200, 100)),  # bars above and below
    ("wide.mp4", (600, 102), (200, 100)),  # bars left and right
])
def test_keep_aspect_fits_the_largest_picture(container, clips, name, box, picture):
    widget = TkinterVideo(container, keep_aspect=True)
    widget.place(x=0, y=0, width=box[0], height=box[1])
    widget.update()
    widget.load(clips(name))
    assert picture_size(widget) == picture
    widget.destroy()


def test_set_size_and_set_scaled_while_playing_take_effect_at_once(video, clips, tk_errors):
    video.load(clips("30fps.mp4"))
    video.play()
    pump(video, 0.2)
    video.set_size((100, 60))
    assert picture_size(video) == (100, 60)
    pump(video, 0.3)
    assert picture_size(video) == (100, 60) and video.stats()["presented"] > 5
    video.set_scaled(True)
    assert picture_size(video) == (398, 298)
    pump(video, 0.3)
    assert picture_size(video) == (398, 298)
    assert not tk_errors


@pytest.mark.parametrize("size, error", [
    ((100,), ValueError), ((100, 80, 3), ValueError), ((0, 80), ValueError),
    ((100, -1), ValueError), ((1 << 16, 80), ValueError), ((100.0, 80), TypeError),
    (("100", 80), TypeError), ((None, 80), TypeError), ("ab", TypeError), (100, TypeError),
    (None, TypeError),
])
def test_set_size_refuses_what_is_no_two_positive_whole_numbers(video, clips, size, error):
    video.load(clips("wide.mp4"))
    with pytest.raises(error, match="set_size"):
        video.set_size(size)
    assert picture_size(video) == (398, 298) and video.scaled is True


def test_the_scaling_calls_before_a_load_hold_for_it(video, clips):
    video.set_size((90, 70))
    assert video.scaled is False
    video.load(clips("wide.mp4"))
    assert picture_size(video) == (90, 70)


def test_resampling_methods_by_pillows_numbers(video, clips):
    video.set_size((57, 43))  # 30fps.mp4 is 160 by 120: scaled down
    video.load(clips("30fps.mp4"))
    default = video.current_img().tobytes()
    pictures = {}
    for method in [0, 1, 2, 3, 4, 5, True]:
        video.set_resampling_method(method)
        video.set_size((58, 43))  # made again, with the method from now on
        video.set_size((57, 43))
        pictures[method] = video.current_img().tobytes()
    # Nearest, Lanczos, bilinear, bicubic and area each their own; Hamming as Lanczos.
    assert len({pictures[n] for n in range(5)}) == 5
    assert pictures[5] == pictures[1] == pictures[True]
    assert pictures[2] == default


@pytest.mark.parametrize("method, error", [
    (6, ValueError), (-1, ValueError), (1 << 70, ValueError), (1.0, TypeError),
    ("1", TypeError), (None, TypeError),
])
def test_resampling_methods_refuse_other_numbers(video, method, error):
    with pytest.raises(error, match="set_resampling_method"):
        video.set_resampling_method(method)


def test_a_resize_takes_effect_at_once_when_paused_and_at_the_next_frame_when_playing(video,
                                                                                        clips):
    video.load(clips("wide.mp4"))
    assert picture_size(video) == (398, 298)
    video.place(width=202, height=300)
    video.update()
    assert picture_size(video) == (200, 298)
    video.play()
    video.place(width=302, height=200)
    pump(video, 0.3)
    assert picture_size(video) == (300, 198)
    assert is_colour(pixel(video, 299, 197), "green")


def test_before_layout_the_picture_has_its_own_size(container, clips):
    widget = TkinterVideo(container)
    widget.load(clips("wide.mp4"))
    assert picture_size(widget) == (320, 160)
    widget.pack(expand=True, fill="both")
    widget.update()
    assert picture_size(widget)[0] <= widget.winfo_width() - 2
    assert widget.winfo_reqwidth() <= widget.winfo_width()
    widget.destroy()


# -- the size the label asks for ----------------------------------------------------------------

def inset(widget):
    return int(str(widget["borderwidth"])) + int(str(widget["highlightthickness"]))


def requested(widget):
    """The inner size the label asks for."""
    return (widget.winfo_reqwidth() - 2 * inset(widget),
            widget.winfo_reqheight() - 2 * inset(widget))


def fitted(widget, width, height):
    """`width` by `height` scaled down, its aspect kept, to fit three quarters of the screen."""
    box = (widget.winfo_screenwidth() * 3 // 4, widget.winfo_screenheight() * 3 // 4)
    if width <= box[0] and height <= box[1]:
        return width, height
    if box[0] / width <= box[1] / height:
        return box[0], round(box[0] * height / width)
    return round(box[1] * width / height), box[1]


@pytest.fixture
def window(tk_root):
    """A window that takes the size its content asks for, as applications' windows do."""
    top = tk.Toplevel(tk_root)
    top.update()
    yield top
    top.destroy()


@pytest.mark.parametrize("name, options, display", [
    ("wide.mp4", {}, (320, 160)),
    ("wide.mp4", {"keep_aspect": True, "borderwidth": 5}, (320, 160)),
    ("anamorphic.mp4", {}, (320, 160)),  # its display size
    ("large.mp4", {}, (4000, 2000)),  # scaled down to fit three quarters of the screen
    ("large.mp4", {"keep_aspect": True}, (4000, 2000)),
])
def test_a_packed_player_laid_out_before_the_load_asks_to_show_the_picture(
        window, clips, tk_errors, name, options, display):
    widget = TkinterVideo(window, **options)
    widget.pack(expand=True, fill="both")
    window.update()
    widget.load(clips(name))
    window.update()
    want = fitted(widget, *display)
    assert requested(widget) == want
    assert (widget.winfo_width(), widget.winfo_height()) == (want[0] + 2 * inset(widget),
                                                             want[1] + 2 * inset(widget))
    assert picture_size(widget) == want  # the whole inner area: visible
    assert is_colour(pixel(widget), "green")
    # Not scaled, the label asks for the picture's own size.
    widget.set_size((100, 70))
    window.update()
    assert requested(widget) == (100, 70) == picture_size(widget)
    widget.set_scaled(True)
    window.update()
    assert requested(widget) == want
    assert not tk_errors


@pytest.mark.parametrize("options, want", [
    ({"width": 200, "height": 90}, (200, 90)),
    ({"width": 200}, (200, 160)),  # the other side still from the picture
])
def test_the_width_and_height_options_override_the_request(window, clips, options, want):
    widget = TkinterVideo(window, **options)
    widget.pack()
    window.update()
    widget.load(clips("wide.mp4"))
    window.update()
    assert requested(widget) == want == picture_size(widget)
    assert int(widget["width"]) == want[0] and int(widget["height"]) == want[1]
    # Set after the load, they win at the next load; zero gives the side back.
    widget.configure(width=150, height=0)
    widget.load(clips("wide.mp4"))
    window.update()
    assert requested(widget) == (150, 160)


def test_current_img_is_an_rgb_image_of_the_picture_on_screen(video, clips):
    assert video.current_img() is None  # no frame yet
    video.load(clips("halves.mp4"))
    image = video.current_img()
    assert image.mode == "RGB" and image.size == picture_size(video) == (398, 298)
    snap = video.snapshot()
    for x in range(0, 398, 37):
        for y in range(0, 298, 29):
            assert image.getpixel((x, y)) == tuple(int(c) for c in snap.get(x, y))
    assert is_colour(image.getpixel((10, 10)), "red")
    assert is_colour(image.getpixel((390, 10)), "blue")
    # A copy: what the label shows later does not change it.
    video.load(clips("wide.mp4"))
    assert is_colour(image.getpixel((10, 10)), "red")
    assert is_colour(video.current_img().getpixel((10, 10)), "green")
    video.set_size((50, 40))
    assert video.current_img().size == (50, 40)
    # Pillow keeps a picture this large in blocks of rows that need not follow one another.
    video.set_size((2400, 1800))
    image, snap = video.current_img(), video.snapshot()
    for x, y in [(0, 0), (2399, 0), (1200, 900), (0, 1799), (2399, 1799)]:
        assert image.getpixel((x, y)) == tuple(int(c) for c in snap.get(x, y))


def test_pillow_is_imported_on_the_first_current_img_only(clips):
    script = (
        "import sys, tkinter\n"
        "from tkVideoPlayer import TkinterVideo\n"
        "video = TkinterVideo(tkinter.Tk())\n"
        "video.load(sys.argv[1])\n"
        "print('PIL' in sys.modules, end=' ')\n"
        "video.current_img()\n"
        "print('PIL' in sys.modules)\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
    result = subprocess.run([sys.executable, "-c", script, str(clips("red.mp4"))], env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() == "False True", result.stderr


# -- on the screen -----------------------------------------------------------------------------

def colours(image, box):
    """The colours in `box` (left, top, right, bottom) of a screenshot."""
    return {rgb for _, rgb in image.crop(box).getcolors(maxcolors=1 << 20)}


def named(rgb):
    return next((name for name in ("red", "blue", "green") if is_colour(rgb, name)), rgb)


LABEL = (20, 10, 320, 210)  # where the label is in its container, which is #204060


def outside(image, box):
    """The colours of a screenshot of the container outside `box`."""
    left, top, right, bottom = box
    width, height = image.size
    return (colours(image, (0, 0, width, top)) | colours(image, (0, bottom, width, height))
            | colours(image, (0, top, left, bottom)) | colours(image, (right, top, width, bottom)))


def test_the_pictures_reach_the_screen_inside_the_label_only(container, clips, tk_errors):
    widget = TkinterVideo(container, bg="#102030", borderwidth=4)
    left, top, right, bottom = LABEL
    widget.place(x=left, y=top, width=right - left, height=bottom - top)
    widget.update()
    # Red on the left, blue on the right, stretched to the 292 by 192 inner area.
    widget.load(clips("halves.mp4"))
    shot = screenshot(container)
    assert outside(shot, LABEL) == {(0x20, 0x40, 0x60)}
    inner = (left + 4, top + 4, right - 4, bottom - 4)
    assert colours(shot, (left, top, right, top + 4)) == {(0x10, 0x20, 0x30)}
    assert colours(shot, (left, bottom - 4, right, bottom)) == {(0x10, 0x20, 0x30)}
    middle = (inner[0] + inner[2]) // 2
    assert {named(c) for c in colours(shot, (inner[0], inner[1], middle - 8, inner[3]))} \
        == {"red"}
    assert {named(c) for c in colours(shot, (middle + 8, inner[1], inner[2], inner[3]))} \
        == {"blue"}
    # Its aspect kept, centred: 2:1 is 292 by 146, bars of 23 pixels above and below.
    widget.keep_aspect(True)
    shot = screenshot(container)
    assert colours(shot, (left, top, right, top + 4 + 23)) == {(0x10, 0x20, 0x30)}
    assert colours(shot, (left, bottom - 4 - 23, right, bottom)) == {(0x10, 0x20, 0x30)}
    picture = (left + 4, top + 4 + 23, right - 4, bottom - 4 - 23)
    assert {named(c) for c in colours(shot, (picture[0], picture[1], middle - 8, picture[3]))} \
        == {"red"}
    assert {named(c) for c in colours(shot, (middle + 8, picture[1], picture[2], picture[3]))} \
        == {"blue"}
    widget.keep_aspect(False)

    # Pictures made by the decoding thread: red for a second, then blue to the end.
    events = Events(widget)
    widget.load(clips("red_blue.mp4"))
    widget.play()
    pump(widget, 0.5)
    assert {named(c) for c in colours(screenshot(widget), (100, 100, 200, 150))} == {"red"}
    pump(widget, 3, lambda: events.count("<<Ended>>"))
    shot = screenshot(container)
    assert {named(c) for c in colours(shot, inner)} == {"blue"}
    assert colours(shot, (left, top, left + 4, bottom)) == {(0x10, 0x20, 0x30)}
    # Drawn again without a new picture: still there.
    widget.configure(bg="#302010")
    shot = screenshot(container)
    assert {named(c) for c in colours(shot, inner)} == {"blue"}
    assert colours(shot, (right - 4, top, right, bottom)) == {(0x30, 0x20, 0x10)}
    # Made again at once at the new size, ended: 192 by 192.
    widget.place(width=200)
    widget.update()
    shot = screenshot(container)
    assert {named(c) for c in colours(shot, (left + 4, top + 4, left + 196, bottom - 4))} \
        == {"blue"}
    assert colours(shot, (left, top, left + 200, top + 4)) == {(0x30, 0x20, 0x10)}
    assert outside(shot, (left, top, left + 200, bottom)) == {(0x20, 0x40, 0x60)}
    assert picture_size(widget) == (192, 192)
    widget.destroy()
    assert not tk_errors


# What the label itself draws over or around its picture stays on the screen while the pictures
# change: each case plays red then blue and looks at a box (left, top, right, bottom) of the
# label at the end, for the colours it must show and those it must not.
@pytest.mark.parametrize("case, options, box, present, absent", [
    ("text in the middle of the picture", {"text": "X", "compound": "center", "fg": "#00ff00",
                                           "font": ("Helvetica", 60, "bold")},
     (60, 40, 240, 160), {"blue", "green"}, {"red"}),
    ("a disabled label's stipple", {"state": "disabled"}, (60, 40, 240, 160),
     {"blue", (0x10, 0x20, 0x30)}, {"red"}),
    # The 160 by 120 picture overflows the 120 by 90 label: its border stays over it.
    ("the border over a picture larger than the label", {"scaled": False, "borderwidth": 8,
                                                         "relief": "ridge"},
     (0, 0, 120, 8), set(), {"red", "blue"}),
])
def test_the_labels_own_drawing_stays_over_the_pictures(container, clips, tk_errors, case,
                                                        options, box, present, absent):
    widget = TkinterVideo(container, bg="#102030", **options)
    size = (300, 200) if options.get("scaled", True) else (120, 90)
    widget.place(x=0, y=0, width=size[0], height=size[1])
    widget.update()
    events = Events(widget)
    widget.load(clips("red_blue.mp4"))
    widget.play()
    pump(widget, 3, lambda: events.count("<<Ended>>"))
    found = {named(c) for c in colours(screenshot(widget), box)}
    assert present <= found and not absent & found, case
    widget.destroy()
    assert not tk_errors


def test_a_second_label_showing_the_image_follows_the_pictures(container, clips, tk_errors):
    widget = TkinterVideo(container, bg="#102030")
    widget.place(x=0, y=0, width=200, height=150)
    widget.update()
    events = Events(widget)
    widget.load(clips("red_blue.mp4"))
    other = tk.Label(container, image=widget["image"], borderwidth=0)
    other.place(x=200, y=150)
    widget.play()
    pump(widget, 3, lambda: events.count("<<Ended>>"))
    for shown in (widget, other):
        assert {named(c) for c in colours(screenshot(shown), (20, 20, 180, 130))} == {"blue"}
    other.destroy()
    widget.destroy()
    assert not tk_errors


def shared_segments():
    """The ids of the shared memory segments that this process made, as `ipcs -m -p` lists them
    (shmid, owner, creator pid, last pid); a segment marked for removal stays listed while
    anything is attached to it."""
    listing = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True,
                             check=True).stdout
    rows = [line.split() for line in listing.splitlines()]
    return {row[0] for row in rows if len(row) >= 4 and row[0].isdigit()
            and row[2] == str(os.getpid())}


def test_destroying_playing_players_leaves_no_shared_memory(tk_root, clips, tk_errors):
    before = shared_segments()
    parents = []
    for _ in range(3):
        parent = tk.Frame(tk_root)
        parent.place(x=0, y=0, width=300, height=200)
        widget = TkinterVideo(parent)
        widget.pack(expand=True, fill="both")
        widget.load(clips("120fps.mp4"))
        widget.play()
        parents.append((parent, widget))
    pump(tk_root, 0.2)
    parents[2][0].place(width=200)  # a second size of images while the first is shown
    pump(tk_root, 0.2)
    made = shared_segments() - before
    if PRESENTATION == "shared memory":
        assert len(made) >= 3 * 6
    else:
        assert not made
    parents[0][1].destroy()
    parents[1][0].destroy()
    parents[2][0].destroy()
    parents[0][0].destroy()
    assert shared_segments() - before == set()
    assert not tk_errors


# A player on a server that has the extension but cannot reach our memory, as a display on
# another machine: it prints what it found.
UNREACHABLE_SCRIPT = r'''
import sys, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

root = tk.Tk()
root.geometry("200x150+0+0")
video = TkinterVideo(root)
video.place(x=0, y=0, width=200, height=150)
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
print(video.info()["presentation"], len(ended), video.stats()["presented"],
      *snap.get(snap.width() // 2, snap.height() // 2))
video.destroy()
root.update()
'''


def test_a_server_that_cannot_reach_our_memory_gets_plain_puts_and_no_x_error(clips):
    # The server runs in an IPC namespace of its own: it lists MIT-SHM, and its attach of our
    # segments fails.
    read, write = os.pipe()
    try:
        server = subprocess.Popen(
            ["unshare", "--ipc", "Xvfb", "-displayfd", str(write), "-screen", "0", "320x240x24",
             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
    finally:
        os.close(write)
    try:
        with os.fdopen(read) as answer:
            number = answer.readline().strip()  # empty when it could not start
        if not number:
            pytest.skip("no X server in an IPC namespace of its own here (unshare --ipc)")
        env = dict(os.environ, DISPLAY=f":{number}",
                   PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
        listed = subprocess.run(["xdpyinfo"], env=env, capture_output=True, text=True).stdout
        assert "MIT-SHM" in listed
        result = subprocess.run([sys.executable, "-c", UNREACHABLE_SCRIPT, str(clips("red.mp4"))],
                                env=env, capture_output=True, text=True, timeout=60)
    finally:
        server.terminate()
        server.wait()
    assert result.returncode == 0 and "X Error" not in result.stderr, result.stderr
    presentation, ended, presented, *rgb = result.stdout.split()
    assert (presentation, ended, presented) == ("plain", "1", "30")
    assert is_colour(tuple(map(int, rgb)), "red")


def test_deleting_the_image_while_playing_drops_the_pictures_and_nothing_else(video, clips,
                                                                              tk_errors):
    events = Events(video)
    video.load(clips("30fps.mp4"))
    video.play()
    pump(video, 0.5)
    video.tk.call("image", "delete", video["image"])
    shown = video.stats()["presented"]
    pump(video, 3, lambda: events.count("<<Ended>>"))
    counts = video.stats()
    assert events.count("<<Ended>>") == 1 and counts["presented"] == shown
    assert counts["presented"] + counts["dropped"] == 60
    assert not tk_errors


def test_a_load_after_the_image_was_deleted_keeps_no_picture_of_the_clip_before(video, clips,
                                                                               tk_errors):
    video.load(clips("red.mp4"))
    video.tk.call("image", "delete", video["image"])
    video.load(clips("blue.mp4"))
    assert video.current_img() is None
    assert video.stats() == {"decoded": 1, "presented": 0, "dropped": 1}
    assert not tk_errors


# -- destruction -------------------------------------------------------------------------------

@pytest.mark.parametrize("destroyed", ["widget", "parent"])
def test_destruction_while_playing_stops_everything(tk_root, clips, tk_errors, destroyed):
    before = thread_ids()
    parent = tk.Frame(tk_root)
    parent.place(x=0, y=0, width=300, height=200)
    widget = TkinterVideo(parent)
    widget.pack(expand=True, fill="both")
    events = Events(widget)
    widget.load(clips("120fps.mp4"))
    widget.play()
    pump(tk_root, 0.3)
    assert thread_ids() - before
    (widget if destroyed == "widget" else parent).destroy()
    assert thread_ids() <= before
    counts = widget.stats()
    pump(tk_root, 2.5)
    assert widget.stats() == counts
    assert events.count("<<Ended>>") == 0
    assert not tk_errors
    widget.play()  # nothing left to play
    widget.pause()
    with pytest.raises(tk.TclError):
        widget.load(clips("red.mp4"))
    if destroyed == "parent":
        widget.destroy()  # again: no error


def test_destruction_at_any_moment_is_safe(tk_root, clips, tk_errors):
    before = thread_ids()
    delays = [i * 0.007 % 0.09 for i in range(25)]
    for delay in delays:
        parent = tk.Frame(tk_root)
        parent.place(x=0, y=0, width=200, height=150)
        widget = TkinterVideo(parent)
        widget.pack(expand=True, fill="both")
        widget.load(clips("120fps.mp4"))
        widget.play()
        pump(tk_root, delay)
        if delay < 0.03:
            widget.pause()
            widget.play()
        parent.destroy()
    pump(tk_root, 0.2)
    assert thread_ids() <= before and not tk_errors


# -- transport ---------------------------------------------------------------------------------

def seek_and_show(video, seconds):
    """Seeks and runs the event loop until the frame is shown: the position at once and after."""
    video.seek(seconds)
    target = video.position()
    start = time.monotonic()
    while time.monotonic() - start < 2:
        video.update()
        if video.position() != target or frame_number(video) == round(target * 10):
            break
        time.sleep(0.002)
    pump(video, 0.03)
    return target, video.position()


@pytest.mark.parametrize("kind", ["mp4", "ts", "m2ts", "mpg"])
@pytest.mark.parametrize("seconds, frame", [
    (0, 0), (0.05, 0), (0.1, 1), (0.95, 9), (1.0, 10), (1.25, 12), (1.9999, 19), (2.9, 29),
    (2.95, 29), (3.0, 29), (60, 29), (-5, 0), (1e300, 29), (True, 10),
])
def test_seek_shows_the_last_frame_at_or_before_the_time(video, clips, kind, seconds, frame):
    video.load(clips(f"numbered.{kind}"))
    # FFmpeg tells a program stream's length from its last timestamps, 2.4 s for this one: the
    # seek is clamped to that, as to any clip's length.
    length = video.duration()
    assert length == pytest.approx(2.4 if kind == "mpg" else 3.0)
    frame = min(frame, int(length * 10 + 1e-6))
    if frame == 0:
        seek_and_show(video, 2.0)  # somewhere else first
    target, shown = seek_and_show(video, seconds)
    # Answered at once, clamped; or already the frame's own time where its picture was decoded
    # before seek() looked at the queue, which shows it there and then.
    assert target in (min(max(float(seconds), 0.0), length), shown)
    assert frame_number(video) == frame
    assert shown == pytest.approx(frame / 10)


@pytest.mark.parametrize("name", ["numbered.ts", "one_key.ts", "numbered.mpg"])
def test_without_an_index_stop_and_play_again_start_at_the_first_frame(video, clips, name):
    events = Events(video)
    video.load(clips(name))
    video.play()
    pump(video, 0.5)
    video.stop()
    pump(video, 0.3)
    assert frame_number(video) == 0 and video.position() == 0.0
    assert events.count("<<Ended>>") == 1  # told by the stop
    video.play()
    pump(video, 0.35)
    assert 2 <= frame_number(video) <= 5
    pump(video, 4, lambda: events.count("<<Ended>>") == 2)
    video.play()  # after the end
    pump(video, 0.35)
    assert 2 <= frame_number(video) <= 5 and events.count("<<Ended>>") == 2


def test_seek_while_playing_goes_on_playing_and_when_paused_stays_paused(video, clips, tk_errors):
    events = Events(video)
    video.load(clips("numbered.mp4"))
    video.play()
    pump(video, 0.3)
    video.seek(2.0)
    pump(video, 0.45)
    assert 2.2 <= video.position() <= 2.5 and frame_number(video) >= 22
    pump(video, 2, lambda: events.count("<<Ended>>"))
    assert events.count("<<Ended>>") == 1 and frame_number(video) == 29
    # After the end a seek shows its frame and waits for play.
    seek_and_show(video, 1.0)
    pump(video, 0.3)
    assert frame_number(video) == 10 and video.position() == 1.0
    video.play()
    pump(video, 0.35)
    assert frame_number(video) >= 12
    video.pause()
    seek_and_show(video, 0.5)
    held = video.stats()["presented"]
    pump(video, 0.3)
    assert frame_number(video) == 5 and video.stats()["presented"] == held
    assert not tk_errors


def test_a_pause_while_the_answer_of_a_seek_waits_shows_it_and_stops_decoding(video, clips):
    video.load(clips("numbered.mp4"))
    seek_and_show(video, 0.5)  # the threads that scale an answer wait between answers
    idle = thread_ids()
    video.play()
    pump(video, 0.3)
    video.seek(2.0)
    time.sleep(0.3)  # the decoding side answers meanwhile; the Tk thread has not looked yet
    video.pause()
    pump(video, 0.3)
    assert video.is_paused() and frame_number(video) == 20 and video.position() == 2.0
    assert not thread_ids() - idle  # no decoding thread left running while paused



# With an index the decoder goes on from each frame to the next; without one each seek starts at
# the key frame again.
@pytest.mark.parametrize("name, most_decoded", [("numbered.mp4", 10), ("numbered.ts", None)])
def test_a_drag_forward_while_paused_ends_on_the_newest_frame_and_one_back_after_is_exact(
        video, clips, tk_errors, name, most_decoded):
    video.load(clips(name))
    seek_and_show(video, 1.05)
    assert frame_number(video) == 10
    decoded = video.stats()["decoded"]
    # A seek bar dragged across the key-frame span: a seek every 16 ms, the event loop running
    # between them. The position is the newest target's (or, shown already, its frame's).
    seen = []
    for step in range(1, 9):
        target = round(1.05 + step * 0.1, 2)
        video.seek(target)
        pump(video, 0.016)
        assert video.position() in (pytest.approx(target), pytest.approx(int(target * 10) / 10))
        seen.append(frame_number(video))
    assert seen == sorted(seen) and 10 <= seen[0] and seen[-1] <= 18
    pump(video, 2, lambda: frame_number(video) == 18)
    pump(video, 0.05)
    assert frame_number(video) == 18 and video.position() == pytest.approx(1.8)
    if most_decoded is not None:
        assert video.stats()["decoded"] - decoded <= most_decoded
    target, shown = seek_and_show(video, 0.45)
    assert frame_number(video) == 4 and shown == pytest.approx(0.4)
    assert not tk_errors

def test_stop_shows_the_first_frame_pauses_and_tells_the_end(video, clips):
    events = Events(video)
    video.load(clips("numbered.mp4"))
    video.play()
    pump(video, 0.5)
    video.stop()
    assert video.position() == 0.0 and video.is_paused()
    pump(video, 0.3)
    assert frame_number(video) == 0 and video.position() == 0.0
    # What an application does at the end runs for a stop too, once.
    assert events.count("<<Ended>>") == 1
    video.play()
    pump(video, 4, lambda: events.count("<<Ended>>") == 2)
    assert events.count("<<Ended>>") == 2
    video.stop()  # after the end: it had ended already, nothing more is told
    pump(video, 0.3)
    assert frame_number(video) == 0 and events.count("<<Ended>>") == 2


def test_position_follows_playback_and_duration_is_the_clip_length(video, clips):
    video.load(clips("numbered.mp4"))
    assert video.position() == 0.0 and video.duration() == pytest.approx(3.0)
    video.play()
    start = time.monotonic()
    pump(video, 0.8)
    played = time.monotonic() - start
    assert played - 0.2 < video.position() <= played + 0.01
    video.load(clips("stream.ts"))
    assert video.duration() == pytest.approx(2.0, abs=0.05)


def test_position_events_are_limited_while_playing_and_sent_for_each_seek_shown(video, clips):
    events = Events(video)
    video.load(clips("30fps.mp4"))
    video.play()
    start = time.monotonic()
    pump(video, 1.6)
    video.pause()
    took = time.monotonic() - start
    times = events.times["<<Position>>"]
    assert 4 <= len(times) <= took * 4 + 1
    assert all(b - a > 0.2 for a, b in zip(times, times[1:]))
    # Seeks in quick succession, as from a dragged bar: the last frame shown is told.
    pump(video, 0.3)
    before = events.count("<<Position>>")
    for step in range(10):
        video.seek(step * 0.1)
        pump(video, 0.02)
    pump(video, 0.6)
    told = events.count("<<Position>>") - before
    assert 1 <= told <= 3
    assert video.position() == pytest.approx(0.9, abs=0.02)


# A transport stream with one key frame goes round from its first byte.
@pytest.mark.parametrize("name", ["numbered.mp4", "one_key.ts"])
def test_loop_runs_past_the_end_without_ended_and_the_position_wraps(container, clips, tk_errors,
                                                                    name):
    video = TkinterVideo(container, loop=True)
    video.place(x=0, y=0, width=200, height=150)
    assert video.loop is True
    events = Events(video)
    video.load(clips(name))
    video.play()
    start = time.monotonic()
    positions = []
    while time.monotonic() - start < 4.0:
        video.update()
        positions.append(video.position())
        time.sleep(0.005)
    assert events.count("<<Ended>>") == 0
    assert max(positions) < 3.0 and positions[-1] < 1.2  # round again
    wraps = [i for i in range(1, len(positions)) if positions[i] < positions[i - 1] - 1]
    assert len(wraps) == 1
    # The schedule has no gap: 4 s of a 10 fps clip shows about 40 frames.
    assert video.stats()["presented"] + video.stats()["dropped"] >= 38
    # Turned off, the clip ends at the end of the round the decoding side reads (it reads
    # ahead, at most a round more of so short a clip).
    video.loop = False
    pump(video, 7.5, lambda: events.count("<<Ended>>"))
    assert events.count("<<Ended>>") == 1 and frame_number(video) == 29
    video.destroy()
    assert not tk_errors


def test_info_describes_the_clip(video, clips):
    video.load(clips("anamorphic.mp4"))
    assert video.info() == {
        "duration": pytest.approx(1.0), "frame_rate": 30.0, "size": (160, 160),
        "display_size": (320, 160), "rotation": 0, "video_codec": "h264",
        "presentation": PRESENTATION, "audio": None}
    video.load(clips("stream.ts"))
    assert video.info()["video_codec"] == "mpeg2video"


def test_a_turned_clip_is_shown_upright(container, clips):
    # FFmpeg's own reading of the tag is the reference: its automatic turn.
    reference = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", str(clips("turned.mp4")), "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    assert len(reference) == 32 * 64 * 3  # 32 wide, 64 high

    def reference_colour(y):
        r, g, b = reference[(y * 32 + 16) * 3:(y * 32 + 16) * 3 + 3]
        return "red" if r > b else "blue"

    for scaled, keep, box, picture in [(False, False, (300, 300), (32, 64)),
                                       (True, False, (202, 102), (200, 100)),
                                       (True, True, (202, 102), (50, 100))]:
        widget = TkinterVideo(container, scaled=scaled, keep_aspect=keep)
        widget.place(x=0, y=0, width=box[0], height=box[1])
        widget.update()
        widget.load(clips("turned.mp4"))
        info = widget.info()
        assert (info["size"], info["display_size"]) == ((64, 32), (32, 64))
        assert info["rotation"] in (90, 270)
        assert picture_size(widget) == picture
        top, bottom = reference_colour(4), reference_colour(59)
        assert top != bottom
        assert is_colour(pixel(widget, picture[0] // 2, picture[1] // 16), top)
        assert is_colour(pixel(widget, picture[0] // 2, picture[1] * 15 // 16), bottom)
        widget.destroy()


def test_snapshot_is_a_new_photo_of_the_picture_at_its_size_on_screen(video, clips):
    video.configure(borderwidth=5)
    video.load(clips("wide.mp4"))
    video.update()
    snap = video.snapshot()
    assert isinstance(snap, tk.PhotoImage) and str(snap) != video["image"]
    assert (snap.width(), snap.height()) == picture_size(video)
    assert snap.width() == 390 and snap.height() == 290  # the inner area
    assert is_colour(tuple(int(c) for c in snap.get(0, 0)), "green")
    video.load(clips("red.mp4"))
    assert is_colour(tuple(int(c) for c in snap.get(0, 0)), "green")  # a copy, not the label's


@pytest.mark.parametrize("call", ["seek", "stop", "position", "duration", "info", "snapshot"])
def test_before_a_load_the_transport_raises_and_play_pause_do_nothing(video, call):
    video.play()
    video.pause()
    with pytest.raises(RuntimeError, match=f"TkinterVideo.{call}: no video is loaded"):
        getattr(video, call)(*([1.0] if call == "seek" else []))


@pytest.mark.parametrize("value, error", [
    (float("nan"), ValueError), ("1.0", TypeError), (None, TypeError), (b"1", TypeError),
    ([1], TypeError),
])
def test_seek_refuses_what_is_no_time(video, clips, value, error):
    video.load(clips("red.mp4"))
    with pytest.raises(error):
        video.seek(value)
    assert video.position() == 0.0


@pytest.mark.parametrize("value, error", [
    (1.5, ValueError), (-0.01, ValueError), (float("nan"), ValueError), ("0.5", TypeError),
    (None, TypeError), (float("inf"), ValueError),
])
def test_volume_is_a_number_from_zero_to_one(container, value, error):
    widget = TkinterVideo(container, volume=0.25, muted=1)
    assert (widget.volume, widget.muted, widget.loop) == (0.25, True, False)
    with pytest.raises(error, match="volume"):
        widget.volume = value
    assert widget.volume == 0.25
    widget.volume, widget.muted = 1, 0
    assert (widget.volume, widget.muted) == (1.0, False)
    assert type(widget.volume) is float and type(widget.muted) is bool
    widget.destroy()
    before = set(container.winfo_children())
    with pytest.raises(error, match="volume"):
        TkinterVideo(container, volume=value)
    assert set(container.winfo_children()) == before  # nothing made


def test_the_player_keywords_do_not_reach_the_label(container):
    widget = TkinterVideo(container, volume=0.5, loop=True, bg="black", pre_load=True)
    assert widget.loop and widget.volume == 0.5 and widget["bg"] == "black"
    for name in ("volume", "pre_load", "keep_aspect", "consistant_frame_rate"):
        with pytest.raises(tk.TclError):
            widget[name]
    widget.destroy()


def test_the_signature_is_declared_with_keyword_only_player_options():
    import inspect
    assert str(inspect.signature(TkinterVideo)) == (
        "(master=None, scaled=True, consistant_frame_rate=True, keep_aspect=False, *args, "
        "volume=1.0, muted=False, loop=False, **kwargs)")
    assert TkinterVideo.__doc__.splitlines()[:2] == [
        "TkinterVideo(master=None, scaled=True, consistant_frame_rate=True, keep_aspect=False,",
        "             *args, volume=1.0, muted=False, loop=False, **kwargs)"]


@pytest.mark.parametrize("args, kwargs, scaled, picture", [
    ((True, True, False), {}, True, (398, 298)),
    ((True, False, True), {}, True, (398, 199)),  # keep_aspect by position
    ((False,), {}, False, (320, 160)),
    ((True, True, False, {"bg": "red"}), {}, True, (398, 298)),  # on to tk.Label: its cnf
    ((), {"scaled": 0, "consistant_frame_rate": False}, False, (320, 160)),
])
def test_arguments_by_position_as_written(container, clips, args, kwargs, scaled, picture):
    widget = TkinterVideo(container, *args, **kwargs)
    assert widget.scaled is scaled
    widget.place(x=0, y=0, width=400, height=300)
    widget.update()
    widget.load(clips("wide.mp4"))
    assert picture_size(widget) == picture
    if len(args) == 4:
        assert widget["bg"] == "red"
    widget.destroy()


def test_the_player_options_go_by_keyword_only(container):
    before = set(container.winfo_children())
    with pytest.raises(TypeError):  # a volume by position is one more than tk.Label takes
        TkinterVideo(container, True, True, False, {}, 0.5)
    with pytest.raises(TypeError, match="volume"):
        TkinterVideo(container, volume="0.5", bg="nonsense")  # checked before anything is made
    assert set(container.winfo_children()) == before


def test_the_transport_from_another_thread_gets_the_clear_error(video, clips):
    video.load(clips("red.mp4"))
    errors = []

    def drive():
        for name, call in [("seek", lambda: video.seek(0.5)), ("stop", video.stop),
                           ("position", video.position), ("info", video.info),
                           ("volume", lambda: setattr(video, "volume", 0.5))]:
            try:
                call()
                errors.append(None)
            except RuntimeError as error:
                errors.append(str(error))

    worker = threading.Thread(target=drive)
    worker.start()
    worker.join()
    assert errors == [f"TkinterVideo.{name} must be called from the Tk thread"
                      for name in ("seek", "stop", "position", "info", "volume")]
