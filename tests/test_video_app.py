"""The video component as the applications written for the published tkVideoPlayer package use
it: a player window built from that package's calls only, run under Tk's own main loop, and a
table of what each of those calls answers."""

import json
import os
import subprocess
import sys
import time
import tkinter as tk

import numpy as np
import pytest

import tkVideoPlayer
from tkVideoPlayer import TkinterVideo
from test_video import NUMBERED, Clips, frame_number, pump, seek_and_show

TITLE = "Évening at the lake"

# Pictures with a tone, tagged as a camera or an editor tags a clip.
TAGGED = ["-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2",
          "-f", "lavfi", "-i", "sine=f=440:r=48000:d=2",
          "-c:a", "aac", "-metadata", f"title={TITLE}", "-metadata", "artist=Ana"]


class AppClips(Clips):
    SOURCES = {
        **Clips.SOURCES,
        "tagged.mp4": TAGGED,
        # A second of numbered frames, with and without a tone.
        "ten.mp4": [*NUMBERED[:3], NUMBERED[3].replace("d=3", "d=1"), "-c:v", "libx264",
                    "-qp", "0"],
        "ten_sound.mp4": [*NUMBERED[:3], NUMBERED[3].replace("d=3", "d=1"), "-f", "lavfi",
                          "-i", "sine=f=440:r=48000:d=1", "-c:v", "libx264", "-qp", "0",
                          "-c:a", "aac"],
        "ntsc.mp4": ["-f", "lavfi", "-i", "testsrc=s=96x64:r=30000/1001:d=1"],
        "numbered.h264": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10", "-f", "h264"],
    }


@pytest.fixture(scope="session")
def app_clips(tmp_path_factory):
    return AppClips(tmp_path_factory.mktemp("app_clips"))


# -- the application ---------------------------------------------------------------------------

# A player as such applications are written: a seek bar, a time label, a play/pause button, a
# loop on "<<Ended>>"; what a user does is scheduled with `after`, the main loop runs it all.
APP = r'''
import json, sys, tkinter as tk
from tkVideoPlayer import TkinterVideo

clip = sys.argv[1]
root = tk.Tk()
root.title("player")
root.geometry("480x360+0+0")
report = {"seconds": [], "ranges": [], "loaded": [], "buttons": [], "ends": 0, "frames": 0}

video = TkinterVideo(root, True, True, False)
video.pack(expand=True, fill="both")
bar = tk.Scale(root, from_=0, to=0, orient="horizontal")
bar.pack(fill="x")
label = tk.Label(root, text="0")
label.pack()
button = tk.Button(root, text="Play")
button.pack()


def toggle():
    if video.is_paused():
        video.play()
        button["text"] = "Pause"
    else:
        video.pause()
        button["text"] = "Play"
    report["buttons"].append(button["text"])


def seek(_event):
    video.seek(int(bar.get()))


def duration(_event):
    bar.config(to=video.video_info()["duration"])
    report["ranges"].append(bar.cget("to"))


def second(_event):
    bar.set(video.current_duration())
    label["text"] = str(int(video.current_duration()))
    report["seconds"].append(int(video.current_duration()))


def loaded(_event):
    video.set_size((160, 90))
    report["loaded"].append({"metadata": video.metadata(), "info": video.video_info(),
                             "path": video.path})
    print(video.metadata())


def ended(_event):
    report["ends"] += 1
    if report["ends"] < 3:
        video.play()  # round again
    else:
        report["paused_at_end"] = video.is_paused()
        report["image"] = [int(video.tk.call("image", "width", video["image"])),
                           int(video.tk.call("image", "height", video["image"]))]
        report["stats"] = video.stats()
        report["info"] = video.info()
        root.after(100, root.destroy)


def frame(_event):
    report["frames"] += 1


button.config(command=toggle)
bar.bind("<ButtonRelease-1>", seek)
video.bind("<<Duration>>", duration)
video.bind("<<SecondChanged>>", second)
video.bind("<<Loaded>>", loaded)
video.bind("<<Ended>>", ended)
video.bind("<<FrameGenerated>>", frame)

video.load(clip)
root.after(300, button.invoke)         # play
root.after(900, button.invoke)         # pause
root.after(1200, button.invoke)        # play again
root.after(1500, lambda: (bar.set(1), bar.event_generate("<ButtonRelease-1>")))  # dragged
root.after(20000, root.destroy)        # never reached when all goes well
root.mainloop()
print(json.dumps(report))
'''


@pytest.fixture(scope="module")
def app_run(app_clips, tmp_path_factory):
    folder = tmp_path_factory.mktemp("app_sound")
    sound = folder / "app.raw"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]),
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(sound))
    clip = str(app_clips("tagged.mp4"))
    result = subprocess.run([sys.executable, "-c", APP, clip], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.strip().splitlines()
    return json.loads(lines[-1]), lines[:-1], np.fromfile(sound, dtype=np.int16), clip


def test_the_application_plays_its_rounds_with_sound(app_run):
    report, _printed, samples, _clip = app_run
    # Played, went round twice from "<<Ended>>", and stays paused at the third end.
    assert report["ends"] == 3 and report["paused_at_end"] is True
    assert report["buttons"] == ["Pause", "Play", "Pause"]
    assert report["stats"]["presented"] == report["frames"] > 100
    # The tone reached the device.
    assert report["info"]["audio"]["device"] and np.abs(samples).max() > 2000


def test_the_application_controls_follow_the_clip(app_run):
    report, printed, _samples, clip = app_run
    assert report["ranges"] == [pytest.approx(2.0, abs=0.05)]
    # The first round reaches 1 s (by playing or by the bar's seek), each round again starts
    # at 0: the bar follows.
    assert report["seconds"] == [1, 0, 1, 0, 1]
    [loaded] = report["loaded"]
    assert loaded["metadata"]["title"] == TITLE and loaded["metadata"]["artist"] == "Ana"
    assert all(isinstance(k, str) and isinstance(v, str) for k, v in loaded["metadata"].items())
    assert loaded["info"] == {"duration": pytest.approx(2.0, abs=0.05), "framerate": 25,
                              "framesize": [160, 120]}
    assert loaded["path"] == clip and printed == [str(loaded["metadata"])]
    assert report["image"] == [160, 90]  # set_size's


# -- each call ---------------------------------------------------------------------------------

class Counted:
    """How many of each of a widget's virtual events arrived."""

    NAMES = ("<<Duration>>", "<<Loaded>>", "<<Ended>>", "<<SecondChanged>>",
             "<<FrameGenerated>>")

    def __init__(self, widget):
        self.order = []
        for name in self.NAMES:
            widget.bind(name, lambda _e, name=name: self.order.append(name), add="+")

    def __getitem__(self, name):
        return self.order.count(name)

    def counts(self):
        return {name.strip("<>"): self[name] for name in self.NAMES}


@pytest.mark.parametrize("call, answer", [
    ("is_paused", True),
    ("video_info", {"duration": 0.0, "framerate": 0, "framesize": (0, 0)}),
    ("metadata", {}),
    ("current_duration", 0.0),
    ("current_frame_number", 0),
])
def test_before_a_load_the_calls_answer_zero(video, call, answer):
    found = getattr(video, call)()
    assert found == answer and type(found) is type(answer)
    assert video.path == ""
    with pytest.raises(RuntimeError, match="no video is loaded"):
        video.position()  # ours keep their error


@pytest.mark.parametrize("name, info", [
    ("numbered.mp4", {"duration": 3.0, "framerate": 10, "framesize": (64, 48)}),
    ("ntsc.mp4", {"duration": pytest.approx(1.001, abs=0.01),
                  "framerate": pytest.approx(30000 / 1001), "framesize": (96, 64)}),
    ("numbered.h264", {"duration": 0.0, "framerate": 10, "framesize": (64, 48)}),
])
def test_video_info_tells_the_clip(video, app_clips, name, info):
    events = Counted(video)
    video.load(app_clips(name))
    found = video.video_info()
    assert found == info
    # An int when the rate is whole, the exact rate otherwise.
    assert type(found["framerate"]) is (float if name == "ntsc.mp4" else int)
    assert video.metadata().get("title") is None
    pump(video, 0.2, lambda: events["<<Loaded>>"])
    # "<<Duration>>" just before "<<Loaded>>", where the length is known.
    known = name != "numbered.h264"
    assert events.order[-2:] == (["<<Duration>>", "<<Loaded>>"] if known else
                                 ["<<FrameGenerated>>", "<<Loaded>>"])
    assert events["<<Duration>>"] == known


def test_metadata_and_path_follow_each_load(video, app_clips, tmp_path):
    link = tmp_path / "link.mp4"
    link.symlink_to(app_clips("tagged.mp4"))
    video.load(link)
    tags = video.metadata()
    assert tags["title"] == TITLE and tags["artist"] == "Ana" and video.path == link
    tags["title"] = "changed"  # a copy
    assert video.metadata()["title"] == TITLE
    video.load(str(app_clips("numbered.mp4")))
    assert "title" not in video.metadata() and video.path == str(app_clips("numbered.mp4"))


@pytest.mark.parametrize("kind", ["mp4", "ts", "mpg"])
@pytest.mark.parametrize("seconds, frame", [
    (0.05, 0), (0.1, 1), (0.95, 9), (1.0, 10), (1.25, 12), (1.9999, 19), (2.2, 22), (60, 29),
])
def test_the_frame_number_and_time_after_a_seek(video, app_clips, kind, seconds, frame):
    video.load(app_clips(f"numbered.{kind}"))
    # A program stream's length is told as 2.4 s: seeks are clamped to it.
    frame = min(frame, int(video.duration() * 10 + 1e-6))
    seek_and_show(video, 2.0 if frame == 0 else 0.0)
    video.seek(seconds)
    # Until its frame is shown, the target and the frame at or before it.
    assert video.current_duration() == video.position()
    if seconds < 2 and video.current_duration() == seconds:
        assert video.current_frame_number() == frame
    seek_and_show(video, seconds)
    assert frame_number(video) == frame == video.current_frame_number()
    assert video.current_duration() == video.position() == pytest.approx(frame / 10)
    video.play()
    pump(video, 0.25)
    video.pause()
    assert frame_number(video) == video.current_frame_number()


# The whole seconds told while playing the 3 s clip to its end, then a seek or a stop: the
# events that follow it.
@pytest.mark.parametrize("then, seconds, frames, ended", [
    (lambda v: v.stop(), 1, 1, 0),            # from 2.9 s back to 0: a second changed
    (lambda v: v.seek(2.5), 0, 1, 0),         # the same second
    (lambda v: v.seek(0.5), 1, 1, 0),
    (lambda v: v.place(width=200), 0, 0, 0),  # the same frame at a new size
])
def test_the_events_of_a_clip_played_to_its_end(video, app_clips, tk_errors, then, seconds,
                                                 frames, ended):
    events = Counted(video)
    video.load(app_clips("numbered.mp4"))
    video.play()
    pump(video, 6, lambda: events["<<Ended>>"])
    pump(video, 0.1)
    counts = events.counts()
    assert counts["Duration"] == counts["Loaded"] == counts["Ended"] == 1
    assert counts["SecondChanged"] == 2  # 1 and 2
    assert counts["FrameGenerated"] == video.stats()["presented"] >= 20
    then(video)
    pump(video, 0.4)
    after = events.counts()
    assert after["SecondChanged"] - counts["SecondChanged"] == seconds
    assert after["FrameGenerated"] - counts["FrameGenerated"] == frames
    assert after["Ended"] - counts["Ended"] == ended
    assert not tk_errors


def test_seeks_tell_each_second_changed_and_each_frame_shown(video, app_clips):
    events = Counted(video)
    video.load(app_clips("numbered.mp4"))
    pump(video, 0.1)
    for target in (0.5, 1.2, 1.7, 2.0, 0.0):
        seek_and_show(video, target)
    pump(video, 0.1)
    # 0 -> 1 -> 2 -> 0; the load's frame and one for each seek.
    assert events["<<SecondChanged>>"] == 3
    assert events["<<FrameGenerated>>"] == 1 + 5 == video.stats()["presented"]


def play_from(video, state, events):
    """Puts a loaded player in `state`."""
    if state in ("playing", "paused"):
        video.play()
        pump(video, 0.3)
    if state == "paused":
        video.pause()
    if state == "ended":
        video.play()
        pump(video, 6, lambda: events["<<Ended>>"])


@pytest.mark.parametrize("state, paused, ends_told", [
    ("ready", True, 1), ("playing", False, 1), ("paused", True, 1), ("ended", True, 0),
])
def test_is_paused_and_the_end_a_stop_tells(video, app_clips, tk_errors, state, paused,
                                            ends_told):
    events = Counted(video)
    video.load(app_clips("numbered.mp4"))
    play_from(video, state, events)
    assert video.is_paused() is paused
    before = events["<<Ended>>"]
    video.stop()
    pump(video, 0.3)
    assert events["<<Ended>>"] - before == ends_told and video.is_paused()
    assert video.current_frame_number() == 0 and video.current_duration() == 0.0
    # play() then starts from the first frame.
    video.play()
    assert not video.is_paused()
    pump(video, 0.35)
    assert 2 <= frame_number(video) <= 5
    assert not tk_errors


def test_play_from_ended_restarts_on_stop_as_the_package_does(video, app_clips):
    events = Counted(video)
    video.bind("<<Ended>>", lambda _e: video.play(), add="+")
    video.load(app_clips("numbered.mp4"))
    video.play()
    pump(video, 0.3)
    video.stop()
    pump(video, 0.3)
    # The application's loop ran: it plays again from the start.
    assert events["<<Ended>>"] == 1 and not video.is_paused()
    assert 1 <= frame_number(video) <= 4


# A handler slower than the clip's frames, as on a machine too busy for it.
@pytest.mark.parametrize("name, consistent, drops", [
    ("ten.mp4", True, True),
    ("ten.mp4", False, False),
    ("ten_sound.mp4", False, True),  # sound leads: late frames are dropped
])
def test_consistant_frame_rate_false_shows_every_frame(container, app_clips, name, consistent,
                                                       drops):
    video = TkinterVideo(container, consistant_frame_rate=consistent)
    video.place(x=0, y=0, width=200, height=150)
    shown = []
    ended = []

    def busy(_event):
        shown.append(video.current_frame_number())
        time.sleep(0.25)

    video.bind("<<FrameGenerated>>", busy)
    video.bind("<<Ended>>", lambda _e: ended.append(True))
    video.load(app_clips(name))
    video.play()
    pump(video, 8, lambda: ended)
    stats = video.stats()
    video.destroy()
    assert ended
    if drops:
        assert stats["dropped"] > 0 and stats["presented"] < 10
    else:
        assert stats["dropped"] == 0 and stats["presented"] == 10
        assert shown == list(range(10))
