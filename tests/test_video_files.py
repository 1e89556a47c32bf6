"""The video component on the files people actually have: raw streams without timestamps, and
a loop whose file changes under it. Clips made by the ffmpeg command, played on a real Tk."""

import shutil
import subprocess
import time

import pytest

from tkVideoPlayer import TkinterVideo

# Frame n is grey 8 n + 4, ten frames a second for 3 s, losslessly coded.
NUMBERED = ["-f", "lavfi", "-i", "color=c=black:s=64x48:r=10:d=3,format=rgb24,"
            "geq=r='8*N+4':g='8*N+4':b='8*N+4'", "-pix_fmt", "yuv420p"]

SOURCES = {
    "numbered.h264": [*NUMBERED, "-c:v", "libx264", "-qp", "0", "-g", "10", "-f", "h264"],
    "numbered.hevc": [*NUMBERED, "-c:v", "libx265", "-x265-params", "lossless=1:log-level=error",
                      "-g", "10", "-f", "hevc"],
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
    positions = []
    pump(video, 4.0, lambda: positions.append(video.position()) and False)
    assert not ended
    wraps = [i for i in range(1, len(positions)) if positions[i] < positions[i - 1] - 1]
    assert len(wraps) == 1 and max(positions) < 3.0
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
