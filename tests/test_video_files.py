"""The video component on the files people actually have: music with its cover, sound longer
than its picture, sound alone, raw streams without timestamps, and a loop whose file changes
under it. Clips made by the ffmpeg command, played on a real Tk; the sound on SDL's real device
path, its disk driver writing what reaches the device into a file."""

import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

import tkVideoPlayer
from tkVideoPlayer import TkinterVideo
from conftest import PRESENTATION

# Frame n is grey 8 n + 4, ten frames a second for 3 s, losslessly coded.
NUMBERED = ["-f", "lavfi", "-i", "color=c=black:s=64x48:r=10:d=3,format=rgb24,"
            "geq=r='8*N+4':g='8*N+4':b='8*N+4'", "-pix_fmt", "yuv420p"]

SOURCES = {
    # 4 s of a tone with its cover, a blue square, as an attached picture.
    "song.mp3": ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=4", "-f", "lavfi", "-i",
                 "color=c=blue:s=64x64:d=1", "-map", "0", "-map", "1", "-frames:v", "1",
                 "-c:v", "png", "-disposition:v", "attached_pic"],
    # 2 s of red pictures with 4 s of a tone.
    "longer_sound.mp4": ["-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=2", "-f", "lavfi",
                         "-i", "sine=f=440:r=48000:d=4", "-pix_fmt", "yuv420p", "-c:a", "aac"],
    "sound.wav": ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=3"],
    "numbered.h264": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10", "-f", "h264"],
    "numbered.hevc": [*NUMBERED, "-c:v", "libx265", "-x265-params", "lossless=1:log-level=error",
                      "-g", "10", "-f", "hevc"],
    # A camcorder-like transport stream with one key frame (x264's default under 10 s), larger
    # than a read buffer, as the files people have are.
    "one_key.ts": ["-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-pix_fmt", "yuv420p",
                   "-c:v", "libx264"],
    # Larger than a read buffer, so that a pass reads the file again.
    "long.ts": ["-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-pix_fmt", "yuv420p",
                "-c:v", "libx264", "-g", "25"],
}


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("files")

    def make(name):
        path = folder / name
        if not path.exists():
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *SOURCES[name], str(path)],
                           check=True)
        return path
    return make


@pytest.fixture
def player(container):
    made = []

    def make(**options):
        widget = TkinterVideo(container, **options)
        widget.place(x=0, y=0, width=200, height=150)
        ended = []
        widget.bind("<<Ended>>", lambda _e: ended.append(time.monotonic()))
        made.append(widget)
        return widget, ended
    yield make
    for widget in made:
        widget.destroy()


def pump(widget, seconds, until=lambda: False):
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        widget.update()
        time.sleep(0.002)
    return time.monotonic() - start


def frame_number(video):
    return int(video.snapshot().get(2, 2)[0]) // 8


def picture_size(video):
    name = video["image"]
    return (int(video.tk.call("image", "width", name)),
            int(video.tk.call("image", "height", name)))


# -- the longest stream ------------------------------------------------------------------------

def test_without_a_picture_info_tells_none_and_a_still_has_no_frame_rate(player, clips):
    video, _ = player()
    video.load(clips("sound.wav"))
    assert video.info() == {
        "duration": pytest.approx(3.0), "frame_rate": 0.0, "size": (0, 0),
        "display_size": (0, 0), "rotation": 0, "video_codec": None,
        "presentation": PRESENTATION,
        "audio": {"rate": 48000, "channels": 1, "codec": "pcm_s16le", "device": "disk",
                  "error": None}}
    assert picture_size(video) == (0, 0) and video.stats()["decoded"] == 0
    video.load(clips("song.mp3"))
    info = video.info()
    assert (info["frame_rate"], info["size"], info["video_codec"]) == (0.0, (64, 64), "png")
    assert video.duration() == pytest.approx(4.0, abs=0.1)
    assert picture_size(video) != (0, 0)
    r, g, b = (int(c) for c in video.snapshot().get(2, 2))
    assert b > 200 and r < 60 and g < 60
    video.load(clips("sound.wav"))  # the cover goes: the label shows its background
    assert picture_size(video) == (0, 0)


@pytest.mark.parametrize("names", [["sound.wav"], ["song.mp3", "sound.wav"]])
def test_a_snapshot_without_a_picture_on_screen_raises(player, clips, tk_root, names):
    video, _ = player()
    for name in names:  # a cover shown first goes with the next load
        video.load(clips(name))
    images = set(tk_root.image_names())
    with pytest.raises(RuntimeError, match=r"^TkinterVideo.snapshot: no picture to copy"):
        video.snapshot()
    assert set(tk_root.image_names()) == images  # no photo left behind


@pytest.mark.parametrize("name", ["song.mp3", "sound.wav"])
def test_without_moving_pictures_a_seek_is_answered_at_once_and_stop_goes_back(player, clips,
                                                                              name):
    video, ended = player()
    video.load(clips(name))
    video.seek(2.0)
    pump(video, 0.2)
    assert video.position() == 2.0
    video.play()
    pump(video, 0.5)
    assert 2.2 < video.position() < 2.9
    video.stop()
    pump(video, 0.2)
    assert video.position() == 0.0 and len(ended) == 1  # the stop tells it


SCENES = r'''
import json, os, sys, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

folder, clips, scenes = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3].split(",")
root = tk.Tk()
root.geometry("200x150+0+0")
report = {}


def pump(seconds, until=lambda: False):
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        root.update()
        time.sleep(0.002)


for scene in scenes:
    clip, _, how = scene.partition(":")
    os.environ["SDL_DISKAUDIOFILE"] = os.path.join(folder, scene.replace(":", "-") + ".raw")
    video = TkinterVideo(root, loop=how == "loop")
    video.place(x=0, y=0, width=200, height=150)
    ended, positions = [], []
    video.bind("<<Ended>>", lambda _e: ended.append(time.monotonic()))
    video.bind("<<Position>>", lambda _e: positions.append(video.position()))
    video.load(clips[clip])
    start = time.monotonic()
    if how == "seek":
        video.seek(2.0)
    video.play()
    pump(2.5)
    halfway = video.position()
    pump(8, lambda: ended)
    took = ended[0] - start if ended else None
    stats, channels = video.stats(), video.info()["audio"]["channels"]
    video.destroy()
    report[scene] = dict(took=took, halfway=halfway, stats=stats, positions=positions,
                         channels=channels)
print(json.dumps(report))
'''


@pytest.fixture(scope="module")
def heard(clips, tmp_path_factory):
    """What each scene sent to the device, and what the player told meanwhile."""
    folder = tmp_path_factory.mktemp("heard")
    scenes = ["song.mp3:play", "song.mp3:seek", "longer_sound.mp4:play", "sound.wav:play",
              "song.mp3:loop"]
    paths = {name: str(clips(name)) for name in ["song.mp3", "longer_sound.mp4", "sound.wav"]}
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]),
               SDL_AUDIODRIVER="disk")
    result = subprocess.run([sys.executable, "-c", SCENES, str(folder), json.dumps(paths),
                             ",".join(scenes)], capture_output=True, text=True, env=env,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    report = json.loads(result.stdout.strip().splitlines()[-1])
    for scene in scenes:
        data = np.fromfile(folder / (scene.replace(":", "-") + ".raw"), dtype=np.int16)
        channels = report[scene]["channels"]  # at the clips' rate, 48 kHz
        wave = data[: len(data) // channels * channels].reshape(-1, channels)[:, 0] / 32768.0
        blocks = wave[: len(wave) // 480 * 480].reshape(-1, 480)
        report[scene]["sound"] = float((np.sqrt((blocks ** 2).mean(axis=1)) > 0.01).sum() * 0.01)
    return report


@pytest.mark.parametrize("scene, seconds", [
    ("song.mp3:play", 4.0), ("song.mp3:seek", 2.0), ("longer_sound.mp4:play", 4.0),
    ("sound.wav:play", 3.0),
])
def test_the_sound_plays_to_its_end_and_the_clip_ends_with_it(heard, scene, seconds):
    found = heard[scene]
    assert found["sound"] == pytest.approx(seconds, abs=0.15)
    assert found["took"] is not None and found["took"] > seconds - 0.3
    # The position follows the sound, told as it moves (2.5 s in; from 2 s, at the end).
    assert found["halfway"] == pytest.approx(4.0 if scene.endswith("seek") else 2.5, abs=0.4)
    assert len(found["positions"]) >= 4 and found["positions"] == sorted(found["positions"])


def test_sound_longer_than_the_picture_holds_its_last_picture(heard):
    stats = heard["longer_sound.mp4:play"]["stats"]
    assert stats["decoded"] == 60 and stats["presented"] > 50


def test_a_cover_goes_round_with_its_sound(heard):
    found = heard["song.mp3:loop"]
    # 10.5 s of a 4 s song: round twice, still playing.
    assert found["took"] is None and found["sound"] > 9.5
    assert min(found["positions"][len(found["positions"]) // 2:]) < 3.9


# -- raw streams -------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["numbered.h264", "numbered.hevc"])
def test_a_raw_stream_is_timed_by_its_frame_rate(player, clips, tk_errors, name):
    video, ended = player()
    video.load(clips(name))
    assert video.info()["frame_rate"] == 10.0 and video.duration() is None
    start = time.monotonic()
    video.play()
    pump(video, 1.0)
    # Its frames follow each other at their rate: a second in, about the tenth is on screen.
    assert 0.5 <= video.position() <= 1.5 and 5 <= frame_number(video) <= 15
    pump(video, 5, lambda: ended)
    assert ended and ended[0] - start > 2.5
    assert frame_number(video) == 29 and video.position() == pytest.approx(2.9)
    stats = video.stats()
    assert stats["decoded"] == 30 and stats["presented"] > 25
    assert not tk_errors


def test_a_raw_stream_cannot_seek_but_stop_and_loop_read_it_again(player, clips, tk_errors):
    video, ended = player(loop=True)
    source = clips("numbered.h264")
    video.load(source)
    with pytest.raises(OSError, match="Cannot seek '.*numbered.h264'"):
        video.seek(1.0)
    video.play()
    pump(video, 1.0)
    video.stop()
    pump(video, 0.5, lambda: frame_number(video) == 0)
    assert frame_number(video) == 0 and video.position() == 0.0
    video.play()
    positions = [0.0]

    def wrapped():
        positions.append(video.position())
        return positions[-1] < positions[-2] - 1

    # A slow build may play behind the clock, so wait for the wrap rather than a fixed time.
    took = pump(video, 15.0, wrapped)
    assert positions[-1] < positions[-2] - 1, "the loop never went round"
    assert positions[-1] < 1.0 and took > 2.5 and max(positions) < 3.0
    assert len(ended) == 1  # the stop's only: the loop goes round without it
    assert not tk_errors


# -- streams without an index -----------------------------------------------------------------

def test_one_key_frame_stop_and_seek_reach_their_frames_and_a_loop_goes_round(player, clips,
                                                                             tk_errors):
    video, ended = player()
    video.load(clips("one_key.ts"))
    video.play()
    pump(video, 0.6)
    video.stop()
    pump(video, 0.5)
    assert video.position() == 0.0 and len(ended) == 1  # the stop tells it
    video.seek(2.5)
    pump(video, 1.0, lambda: video.position() != 2.5)
    pump(video, 0.2)
    assert video.position() == pytest.approx(2.48) and len(ended) == 1
    video.destroy()
    video, ended = player(loop=True)
    video.load(clips("one_key.ts"))
    video.play()
    positions = []
    pump(video, 6.0, lambda: positions.append(video.position()) and False)
    wraps = [i for i in range(1, len(positions)) if positions[i] < positions[i - 1] - 1]
    assert not ended and len(wraps) == 1 and positions[-1] > 1.0
    assert video.stats()["decoded"] >= 140
    assert not tk_errors


# -- loops -------------------------------------------------------------------------------------

def test_a_loop_whose_file_is_emptied_ends_instead_of_going_round_for_ever(player, clips,
                                                                          tmp_path, tk_errors):
    path = tmp_path / "changing.ts"
    shutil.copy(clips("long.ts"), path)
    video, ended = player(loop=True)
    video.load(path)
    video.play()
    pump(video, 0.5)
    path.write_bytes(b"\0" * 188 * 50)  # its next pass finds no frame
    pump(video, 8, lambda: ended)
    assert len(ended) == 1
    held = video.stats()
    pump(video, 0.3)
    assert video.stats() == held
    assert not tk_errors
