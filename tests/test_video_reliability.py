"""Damaged clips through the video component, sources that cannot seek (FIFOs, streams), and
ClipPlayer destroyed mid-playback many times.

The fuzzers cut and corrupt real clips of several containers and codecs and feed them through
`TkinterVideo.load` and `play`, from files and through a FIFO: each must raise the clear error
naming the source, or load and play to "<<Ended>>" within a few seconds, and leave no thread
behind.

Input that lies: local playlists, manifests and session descriptions that would make a local
file reach the network (a web server on the loopback tells whether it was asked), source prefixes
that read other input, and sound headers that claim rates and channel counts no device plays.
"""

import gc
import http.server
import json
import os
import random
import resource
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import tkinter as tk
from fractions import Fraction

import pytest

import ClipPlayer
import tkVideoPlayer
from tkVideoPlayer import TkinterVideo

from conftest import pending_afters, thread_ids

SEED = 20261222
# Longest time a damaged clip may take from `play` to "<<Ended>>"; the clips last 0.1 s.
DEADLINE = 3.0

# name: (encoders, ffmpeg output options). Tiny, short clips: a case costs about its length.
# Those with a sound encoder carry a tone too, so that damaged sound packets reach the sound
# decoder and the device (SDL's disk driver, writing nowhere).
KINDS = {
    "mp4": (["mpeg4"], ["-c:v", "mpeg4", "-pix_fmt", "yuv420p"]),
    "mkv": (["libx264"], ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
    "avi": (["mjpeg"], ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p"]),
    "webm": (["libvpx"], ["-c:v", "libvpx", "-pix_fmt", "yuv420p"]),
    "ts": (["mpeg2video"], ["-c:v", "mpeg2video", "-pix_fmt", "yuv420p"]),
    "mov": (["mpeg4", "aac"], ["-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    "mpg": (["mpeg1video", "mp2"], ["-c:v", "mpeg1video", "-pix_fmt", "yuv420p", "-c:a", "mp2"]),
    "mka": (["libx264", "libopus"], ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libopus",
                                     "-f", "matroska"]),
    # The shapes of the files people have: music with its cover, sound that outlasts its
    # picture, a raw stream without timestamps.
    "cover.mp3": (["libmp3lame", "png"], ["-map", "0", "-map", "1", "-frames:v", "1", "-c:v",
                                          "png", "-disposition:v", "attached_pic"]),
    "longer.mp4": (["libx264", "aac"], ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    "h264": (["libx264"], ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "h264"]),
}
SOUND = {"aac", "mp2", "libopus", "libmp3lame"}
# Inputs of their own, for the shapes that need them: the picture first, then the sound.
INPUTS = {
    "cover.mp3": ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.2", "-f", "lavfi", "-i",
                  "color=c=blue:s=32x32:d=0.1"],
    "longer.mp4": ["-f", "lavfi", "-i", "testsrc=s=64x48:r=60:d=0.1", "-f", "lavfi", "-i",
                   "sine=f=440:r=48000:d=0.3"],
}


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def threads_left(before, grace=0.1):
    """The threads beyond `before`, once those that were joined have left /proc: the kernel
    wakes a joining thread before it drops the joined one from the list, so a thread just
    joined may still show for a moment. One that outlived its widget stays."""
    start = time.monotonic()
    while thread_ids() - before and time.monotonic() - start < grace:
        time.sleep(0.005)
    return thread_ids() - before


def pump(root, seconds, until=lambda: False):
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        root.update()
        time.sleep(0.001)
    return time.monotonic() - start


@pytest.fixture(scope="session")
def originals(tmp_path_factory):
    """The intact clips, by container, for the encoders this ffmpeg has."""
    listing = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True,
                             text=True, check=True).stdout
    encoders = {line.split()[1] for line in listing.splitlines()[1:] if len(line.split()) > 1}
    folder = tmp_path_factory.mktemp("originals")
    clips = {}
    for name, (needed, options) in KINDS.items():
        if not set(needed) <= encoders:
            continue
        path = folder / f"clip.{name}"
        tone = ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.1"] if SOUND & set(needed) else []
        inputs = INPUTS.get(name, ["-f", "lavfi", "-i", "testsrc=s=64x48:r=60:d=0.1", *tone])
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *inputs, *options, str(path)],
                       check=True)
        clips[name] = path.read_bytes()
    assert {"mp4", "mkv", "avi", "mov", "mpg"} <= set(clips)
    return clips


@pytest.fixture
def stage(tk_root):
    frame = tk.Frame(tk_root)
    frame.place(x=0, y=0, width=160, height=120)
    tk_root.update()
    yield frame
    frame.destroy()
    tk_root.update()


# -- mutations ---------------------------------------------------------------------------------

def truncated(rng, data):
    # Cuts near the start (headers) are as likely as cuts anywhere.
    end = rng.randrange(min(len(data), 1024)) if rng.random() < 0.5 else rng.randrange(len(data))
    return data[:end]


def flipped(rng, data):
    damaged = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 4, 16])):
        span = min(len(damaged), 512) if rng.random() < 0.5 else len(damaged)
        damaged[rng.randrange(span)] ^= rng.randrange(1, 256)
    return bytes(damaged)


MUTATIONS = {"truncated": truncated, "flipped": flipped}


# -- cases -------------------------------------------------------------------------------------

# Clips played side by side: a case costs about the clip's length, a batch about as much.
BATCH = 10


def claimed_length(path):
    """How long the clip asks to be shown by ffprobe's reading of it: from its first frame to the
    end of its last, when its frames' times run in order (a time out of line is damage, not a
    claim), else 0; or to the end of its sound, which a clip lasts as long as."""
    return max(picture_length(path), sound_length(path))


def sound_length(path):
    found = json.loads(subprocess.run(
        ["ffprobe", "-v", "quiet", "-select_streams", "a:0", "-of", "json", "-show_entries",
         "packet=pts_time,duration_time", str(path)], capture_output=True, text=True).stdout
        or "{}")
    ends = [float(p["pts_time"]) + float(p.get("duration_time", 0))
            for p in found.get("packets", []) if "pts_time" in p]
    return ends[-1] - ends[0] if ends and ends == sorted(ends) else 0.0


def picture_length(path):
    found = json.loads(subprocess.run(
        ["ffprobe", "-v", "quiet", "-select_streams", "v:0", "-of", "json", "-show_entries",
         "frame=best_effort_timestamp_time:stream=r_frame_rate", str(path)],
        capture_output=True, text=True).stdout or "{}")
    times = [float(f["best_effort_timestamp_time"]) for f in found.get("frames", [])
             if "best_effort_timestamp_time" in f]
    if not times or times != sorted(times):
        return 0.0
    rate = Fraction((found.get("streams") or [{}])[0].get("r_frame_rate", "0/1"))
    return times[-1] - times[0] + (1 / rate if rate > 0 else 0.0)


class Feeder:
    """A FIFO at `path` (made unless it is there) that a thread fills with `data` once a reader
    opens it."""

    def __init__(self, path, data):
        if not os.path.exists(path):
            os.mkfifo(path)
        self.path = path
        self.thread = threading.Thread(target=self.write, args=(data,))
        self.thread.start()

    def write(self, data):
        try:
            with open(self.path, "wb") as pipe:
                pipe.write(data)
        except BrokenPipeError:  # the reader gave up on damaged data
            pass

    def close(self):
        if self.thread.is_alive():  # still waiting for a reader: one that leaves at once
            os.close(os.open(self.path, os.O_RDONLY | os.O_NONBLOCK))
        self.thread.join()


def play_through(stage, paths, fifos={}):
    """Loads each clip into a widget of its own, plays those that loaded side by side and
    destroys them: the outcome of each, "error", "ended" or "long"; fails on anything else.
    A path in `fifos` is made a FIFO fed with the bytes of the file it maps to; once ended it
    is played again, so that its widget is destroyed while it waits for a writer that never
    comes.

    A clip that has not ended by the deadline counts as "long" when ffprobe too finds that it
    lasts that long (damage to its frame rate or timestamps may ask for that); otherwise it hangs.
    """
    before = thread_ids()
    widgets, ends, feeders = [], {}, []
    try:
        for path in paths:
            widget = TkinterVideo(stage)
            widget.place(x=0, y=0, width=160, height=120)
            widgets.append(widget)
            if path in fifos:
                feeders.append(Feeder(path, fifos[path].read_bytes()))
            try:
                widget.load(str(path))
            except OSError as error:
                assert str(path) in str(error), repr(error)
                continue
            ends[path] = []
            widget.bind("<<Ended>>", lambda _e, end=ends[path]: end.append(True))
        for widget, path in zip(widgets, paths):
            if path in ends:
                widget.play()
        took = pump(stage, DEADLINE, lambda: all(ends.values()))
        long = {path for path, end in ends.items() if not end}
        hung = [f"{path.name} ({claimed_length(fifos.get(path, path)):.2f} s)" for path in long
                if claimed_length(fifos.get(path, path)) < DEADLINE]
        assert not hung, f"no <<Ended>> {took:.1f} s after play for {hung}"
        for widget, path in zip(widgets, paths):
            if path in fifos and ends.get(path):
                widget.play()
    finally:
        for widget in widgets:
            widget.destroy()
        for feeder in feeders:
            feeder.close()
        assert not threads_left(before), "a thread of the component outlived its widget"
    return ["long" if path in long else "ended" if path in ends else "error" for path in paths]


def fuzz(stage, originals, mutate, budget, folder):
    rng = random.Random(SEED)
    seconds, least = budget
    names = sorted(originals)
    outcomes = {"error": 0, "ended": 0, "long": 0}
    start, cases = time.monotonic(), 0
    while cases < least or time.monotonic() - start < seconds:
        paths = []
        for case in range(cases, cases + BATCH):
            name = names[case % len(names)]
            paths.append(folder / f"case{case}.{name}")
            paths[-1].write_bytes(mutate(rng, originals[name]))
        # The first case of the batch once more, through a FIFO: read as it comes, no seeking.
        fifos = {paths[0].with_name(f"case{cases}-fifo{paths[0].suffix}"): paths[0]}
        paths += fifos
        try:
            results = play_through(stage, paths, fifos)
        except Exception as failure:  # the clips stay for a look
            raise AssertionError(f"cases {cases}-{cases + BATCH - 1} in {folder}: "
                                 f"{type(failure).__name__}: {failure}") from failure
        for path, result in zip(paths, results):
            outcomes[result] += 1
            path.unlink()
        cases += BATCH
    return cases, time.monotonic() - start, outcomes


@pytest.mark.parametrize("mutation", sorted(MUTATIONS))
def test_damaged_clips_fail_clearly_or_end(mutation, stage, originals, fuzz_budget, tmp_path,
                                           tk_errors, capsys):
    cases, took, outcomes = fuzz(stage, originals, MUTATIONS[mutation], fuzz_budget, tmp_path)
    with capsys.disabled():
        print(f"\n{mutation} clips: {cases} and {cases // BATCH} through a FIFO in {took:.1f} s "
              f"({cases / took:.0f} per second), "
              f"{outcomes['error']} raised at load, {outcomes['ended']} ended, "
              f"{outcomes['long']} longer than {DEADLINE:.0f} s by ffprobe too")
    assert cases >= fuzz_budget[1]
    assert not tk_errors


@pytest.mark.parametrize("name", sorted(KINDS))
def test_an_empty_clip_raises_naming_it(name, stage, originals, tmp_path):
    if name not in originals:
        pytest.skip(f"no {' or '.join(KINDS[name][0])} encoder")
    path = tmp_path / f"empty.{name}"
    path.write_bytes(b"")
    assert play_through(stage, [path]) == ["error"]


# -- soak --------------------------------------------------------------------------------------

ROUNDS = 200
WARM_UP = 20
GROWTH_LIMIT = 5 * 1024 * 1024
# AddressSanitizer keeps freed memory in quarantine, so resident memory then tells nothing of
# leaks (LeakSanitizer checks those at exit), as in test_soak.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.fixture(scope="module")
def long_clip(tmp_path_factory):
    """A clip that outlasts every round of the soak."""
    path = tmp_path_factory.mktemp("soak") / "clip.mp4"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=160x120:r=60:d=2", "-pix_fmt", "yuv420p", str(path)], check=True)
    return path


def test_clip_players_destroyed_mid_playback_leave_nothing(toplevel, long_clip, tk_root,
                                                          tk_errors, capsys):
    rng = random.Random(SEED)
    afters = pending_afters(tk_root)
    before = thread_ids()

    def round_(i):
        host = tk.Frame(toplevel, width=400, height=300)
        host.place(x=0, y=0)
        player = ClipPlayer.ClipPlayer(host, f"clip{i}", 320, 240, "video", 10, 10,
                                       str(long_clip), i)
        player.load()
        player.pack()
        player.play()
        pump(toplevel, rng.choice([0.0, rng.uniform(0.0, 0.25)]))
        # The player's own frame, or the host's frame around it.
        (player.video_frame if rng.random() < 0.5 else host).destroy()
        assert not threads_left(before), f"round {i}: a thread outlived the player"
        host.destroy()
        toplevel.update()

    for i in range(WARM_UP):
        round_(i)
    gc.collect()
    resident = resident_bytes()
    start = time.monotonic()
    for i in range(WARM_UP, WARM_UP + ROUNDS):
        round_(i)
    gc.collect()
    growth = resident_bytes() - resident
    with capsys.disabled():
        print(f"\nClipPlayer destroyed mid-playback {ROUNDS} times in "
              f"{time.monotonic() - start:.1f} s: resident memory {growth / 1e6:+.2f} MB, "
              f"threads {len(before)} -> {len(thread_ids())}, {len(tk_errors)} background errors")
    assert UNDER_SANITIZER or growth < GROWTH_LIMIT, f"grew by {growth / 1e6:.1f} MB"
    assert thread_ids() <= before
    assert pending_afters(tk_root) <= afters
    assert not tk_errors


# -- sources that cannot seek ------------------------------------------------------------------

# Each case runs in a process of its own, so that a hang is a timeout, not a stuck suite. It
# prints a line at each step; the last one tells where it stopped.
SOURCE_SCRIPT = r'''
import os, signal, socket, sys, threading, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

case, clip, folder = sys.argv[1:]
data = open(clip, "rb").read()
fifo = os.path.join(folder, "clip.ts")
os.mkfifo(fifo)
root = tk.Tk()
video = TkinterVideo(root)
video.pack()
ended = []
video.bind("<<Ended>>", lambda _e: ended.append(True))


def step(text):
    print(text, flush=True)


def pump(until=lambda: False, seconds=None):
    # Until `until()` holds (the parent's timeout catches a hang), or for `seconds`.
    start = time.monotonic()
    while not until() and (seconds is None or time.monotonic() - start < seconds):
        root.update()
        time.sleep(0.005)


def write(payload, after=0.0, gate=None):
    # A writer that opens the FIFO (which waits for its reader) and writes `payload` once; with
    # a gate, it stops after four fifths and writes the rest once the gate opens.
    def run():
        time.sleep(after)
        middle = len(payload) * 4 // 5 // 188 * 188 if gate else len(payload)  # whole packets
        try:
            with open(fifo, "wb") as pipe:
                pipe.write(payload[:middle])
                pipe.flush()
                if gate:
                    gate.wait()
                    pipe.write(payload[middle:])
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=run, daemon=True)
    writer.start()
    return writer


def serve():
    # A stream on the loopback: the first connection gets the clip, later ones never an answer.
    server = socket.create_server(("127.0.0.1", 0))
    held = []

    def run():
        with server.accept()[0] as first:
            first.sendall(data)
        while True:
            held.append(server.accept()[0])
    threading.Thread(target=run, daemon=True).start()
    return f"tcp://127.0.0.1:{server.getsockname()[1]}"


if case == "load":
    writer = write(data, after=0.3)  # Python code: it runs only while load lets go of the lock
    video.load(fifo)
    step("loaded once its writer came")
    # Its writer gone (it may still hold the FIFO for a moment), the next load has none.
    writer.join(timeout=10)
    main = threading.get_ident()
    threading.Timer(0.3, lambda: signal.pthread_kill(main, signal.SIGINT)).start()
    try:
        video.load(fifo)
    except KeyboardInterrupt:
        step("Ctrl-C ended the wait for a writer")
    video.play()
    pump(lambda: ended)
    step("the first load still plays")
    sys.exit(0)

if case == "stalled":
    gate = threading.Event()
    write(data, gate=gate)
    video.load(fifo)
    video.play()
    step("playing")
    pump(seconds=1.0)  # what was written has played: the decoding side waits for the rest
    video.pause()
    step("pause did not wait for the writer")
    video.play()
    gate.set()
    pump(lambda: ended)
    step(f"ended, {video.stats()['decoded']} frames decoded")
    sys.exit(0)

if case == "seek":
    write(data)
    video.load(fifo)
    try:
        video.seek(0.5)
    except OSError as error:
        step(f"seek raised: {fifo in str(error)} {str(error).split(' ')[:2]}")
    video.play()
    pump(lambda: ended)
    positions = []
    video.bind("<<Position>>", lambda _e: positions.append(video.position()))
    write(data)
    video.stop()  # opens the FIFO again, off this thread
    step("stop did not wait")
    pump(lambda: positions)
    step(f"the first frame again at {positions[0]}, decoded again: "
         f"{video.stats()['decoded'] > 30}")
    sys.exit(0)

if case == "loop":
    video.loop = True
    write(data)
    video.load(fifo)
    video.play()
    pump(lambda: video.stats()["decoded"] >= 30)
    write(data)  # the second round opens the FIFO again
    pump(lambda: video.stats()["decoded"] >= 45)
    step(f"round again, {len(ended)} ended")
    pump(seconds=1.0)  # the third round waits for a writer that never comes
    video.destroy()
    step("destroy did not wait")
    sys.exit(0)

source = serve() if case == "stream" else fifo
if case != "stream":
    write(data)
video.load(source)
video.play()
pump(lambda: ended)
step("ended")
if case == "writer waits":
    write(data)  # already waiting in open(2) when play opens the FIFO again
    time.sleep(0.2)
elif case == "removed":
    os.unlink(fifo)
elif case == "not a video":
    write(b"not a video at all\n" * 500)
video.play()
step("play returned")
if case in ("writer waits", "removed", "not a video"):
    pump(lambda: len(ended) == 2)
    step(f"ended again, {video.stats()['decoded']} frames decoded")
    sys.exit(0)
pump(seconds=0.3)
video.pause()
video.play()
step("pause and play did not wait")
if case == "no writer":
    write(data)
    pump(lambda: len(ended) == 2)
    step(f"ended again once a writer came, {video.stats()['decoded']} frames decoded")
    video.play()
    pump(seconds=0.2)
    video.load(clip)
    step("load did not wait")
    video.play()
    pump(seconds=0.2)
video.destroy()
step("destroy did not wait")
'''


@pytest.fixture(scope="module")
def stream_clip(tmp_path_factory):
    """A transport stream of 30 frames: it plays from a FIFO or a socket."""
    path = tmp_path_factory.mktemp("stream") / "clip.ts"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=64x48:r=30:d=1", "-c:v", "mpeg2video", str(path)], check=True)
    return path


def run_source_case(case, clip, folder):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
    try:
        result = subprocess.run([sys.executable, "-c", SOURCE_SCRIPT, case, str(clip),
                                 str(folder)], capture_output=True, text=True, env=env,
                                timeout=60)
    except subprocess.TimeoutExpired as hung:
        steps = (hung.stdout or b"").decode().strip().splitlines()
        raise AssertionError(f"{case}: hung after {steps[-1] if steps else 'starting'!r}") \
            from None
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout.strip().splitlines()


@pytest.mark.parametrize("case, last", [
    ("writer waits", "ended again, 60 frames decoded"),
    ("removed", "ended again, 30 frames decoded"),
    ("not a video", "ended again, 30 frames decoded"),
    ("no writer", "destroy did not wait"),
    ("stream", "destroy did not wait"),
])
def test_playing_a_finished_fifo_or_stream_again_never_blocks(case, last, stream_clip,
                                                              tmp_path):
    steps = run_source_case(case, stream_clip, tmp_path)
    assert steps[-1] == last, steps


def test_a_fifo_cannot_seek_but_stop_and_loop_open_it_again(stream_clip, tmp_path):
    for case in ("seek", "loop"):
        (tmp_path / case).mkdir()
    assert run_source_case("seek", stream_clip, tmp_path / "seek") == [
        "seek raised: True ['Cannot', 'seek']", "stop did not wait",
        "the first frame again at 0.0, decoded again: True"]
    assert run_source_case("loop", stream_clip, tmp_path / "loop") == [
        "round again, 0 ended", "destroy did not wait"]


def test_pausing_while_a_fifo_writer_stalls_does_not_wait_and_playback_goes_on(stream_clip,
                                                                            tmp_path):
    assert run_source_case("stalled", stream_clip, tmp_path) == [
        "playing", "pause did not wait for the writer", "ended, 30 frames decoded"]


def test_loading_a_fifo_waits_for_its_writer_without_the_lock_and_ctrl_c_ends_it(stream_clip,
                                                                                tmp_path):
    assert run_source_case("load", stream_clip, tmp_path) == [
        "loaded once its writer came", "Ctrl-C ended the wait for a writer",
        "the first load still plays"]


LOGGING_HOST_SCRIPT = r'''
import ctypes, ctypes.util, sys, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

# A host's log callback for FFmpeg that takes the interpreter's lock for every message, as
# PyAV's does; FFmpeg calls it whatever the log level.
avutil = ctypes.CDLL(ctypes.util.find_library("avutil"))
messages = []
@ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
def log(_object, level, _format, _arguments):
    messages.append(level)
avutil.av_log_set_callback(log)
root = tk.Tk()
video = TkinterVideo(root)
video.pack()
for _ in range(40):
    video.load(sys.argv[1])
    video.play()
    end = time.monotonic() + 0.03
    while time.monotonic() < end:
        root.update()
    video.pause()
    video.seek(0.5)
video.destroy()
root.destroy()
print(len(messages))
'''


def test_a_host_log_callback_that_takes_the_lock_does_not_freeze_pause_seek_or_load(tmp_path):
    clip = tmp_path / "clip.avi"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=320x240:r=30:d=4", "-c:v", "mpeg4", "-g", "5", str(clip)],
                   check=True)
    data = bytearray(clip.read_bytes())
    flips = random.Random(1)
    for _ in range(400):  # damaged frames: the decoding threads log all the time
        data[flips.randrange(len(data) // 10, len(data))] ^= 0xFF
    clip.write_bytes(data)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
    try:
        result = subprocess.run([sys.executable, "-c", LOGGING_HOST_SCRIPT, str(clip)],
                                capture_output=True, text=True, env=env, timeout=120)
    except subprocess.TimeoutExpired:
        raise AssertionError("the player froze with the host's log callback") from None
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) > 0  # the callback was called


# -- input that names other sources ------------------------------------------------------------

@pytest.fixture
def web(stream_clip):
    """A web server on the loopback that serves the stream clip at any path and records the
    paths it was asked for."""
    data = stream_clip.read_bytes()
    asked = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            asked.append(self.path)
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *_arguments):
            pass

    # Tk images that earlier tests left in reference cycles go now, on the Tk thread, and not in
    # a collection that one of the server's threads happens to start.
    gc.collect()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server.url = f"http://127.0.0.1:{server.server_address[1]}"
    server.asked = asked
    yield server
    server.shutdown()
    server.server_close()


def m3u8(url):
    return f"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n{url}\n#EXT-X-ENDLIST\n"


def mpd(url):
    return ('<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
            'mediaPresentationDuration="PT1S" minBufferTime="PT1S" '
            'profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"><Period>'
            '<AdaptationSet mimeType="video/mp2t"><Representation id="1" bandwidth="1000">'
            f'<BaseURL>{url}</BaseURL></Representation></AdaptationSet></Period></MPD>\n')


def ffconcat(_url):
    return "ffconcat version 1.0\nfile /etc/passwd\n"


def playlist_refusal(path):
    return (f"Cannot open video: '{path}' is a playlist: it names other sources, which are not "
            "played")


@pytest.mark.parametrize("name, text", [
    ("playlist.m3u8", m3u8), ("playlist.mp4", m3u8), ("playlist.txt", m3u8),
    ("notes.txt", mpd), ("list.ffconcat", ffconcat),
])
def test_a_local_playlist_is_refused_naming_it_and_reaches_no_server(name, text, web, stage,
                                                                     tmp_path):
    path = tmp_path / name
    path.write_text(text(f"{web.url}/clip.ts"))
    video = TkinterVideo(stage)
    with pytest.raises(OSError) as raised:
        video.load(path)
    assert type(raised.value) is OSError
    assert str(raised.value) == playlist_refusal(path)
    assert web.asked == []


def test_a_playlist_that_comes_through_a_fifo_at_replay_reaches_no_server(web, stream_clip,
                                                                         stage, tmp_path):
    fifo = tmp_path / "clip.ts"
    feeders = [Feeder(fifo, stream_clip.read_bytes())]
    video = TkinterVideo(stage)
    video.place(x=0, y=0, width=160, height=120)
    ended = []
    video.bind("<<Ended>>", lambda _e: ended.append(True))
    try:
        video.load(fifo)
        video.play()
        pump(stage, 10, lambda: ended)
        feeders[0].thread.join()
        feeders.append(Feeder(fifo, m3u8(f"{web.url}/clip.ts").encode()))
        video.play()  # opens the FIFO again: a playlist comes
        pump(stage, 10, lambda: len(ended) == 2)
        assert len(ended) == 2 and web.asked == []
    finally:
        video.destroy()
        for feeder in feeders:
            feeder.close()


def udp_ports_bound():
    ports = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        if os.path.exists(table):
            with open(table) as lines:
                ports |= {int(line.split()[1].rsplit(":", 1)[1], 16) for line in list(lines)[1:]}
    return ports


class Watchdog(Exception):
    pass


def test_a_session_description_named_like_a_clip_is_refused_at_once_binding_nothing(stage,
                                                                                    tmp_path):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as free:
        free.bind(("127.0.0.1", 0))
        port = free.getsockname()[1]
    path = tmp_path / "holiday.mp4"
    path.write_text(f"v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=holiday\r\nc=IN IP4 127.0.0.1\r\n"
                    f"t=0 0\r\nm=video {port} RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n")
    bound, done = [], threading.Event()

    def watch():
        while not done.is_set() and not bound:
            if port in udp_ports_bound():
                bound.append(port)
            time.sleep(0.002)

    def bark(_signal, _frame):
        raise Watchdog("load waited for the network")

    # A load that waits for packets answers signals: the watchdog ends it.
    previous = signal.signal(signal.SIGUSR1, bark)
    main = threading.get_ident()
    watchdog = threading.Timer(10, lambda: signal.pthread_kill(main, signal.SIGUSR1))
    watcher = threading.Thread(target=watch)
    watcher.start()
    watchdog.start()
    video = TkinterVideo(stage)
    try:
        with pytest.raises(OSError) as raised:
            video.load(path)
    finally:
        watchdog.cancel()
        done.set()
        watcher.join()
        signal.signal(signal.SIGUSR1, previous)
    assert str(raised.value) == playlist_refusal(path)
    assert bound == []


@pytest.mark.parametrize("source, prefix", [
    ("pipe:0", "pipe:"),
    ("fd:0", "fd:"),
    ("data:video/mp2t;base64,AAAA", "data:"),
    ("concat:{clip}|{clip}", "concat:"),
    ("subfile,,start,0,end,0,:{clip}", "subfile:"),
    ("cache:{clip}", "cache:"),
    ("crypto:{clip}", "crypto:"),
])
def test_a_source_prefix_that_reads_other_input_is_refused_naming_it(source, prefix,
                                                                     stream_clip, stage):
    source = source.format(clip=stream_clip)
    video = TkinterVideo(stage)
    with pytest.raises(OSError) as raised:
        video.load(source)
    assert str(raised.value) == (f"Cannot open video '{source}': '{prefix}' sources are not "
                                 "played: a source is a local file or a network URL")


def test_a_url_given_to_load_still_plays(web, stage):
    video = TkinterVideo(stage)
    video.load(f"{web.url}/clip.ts")
    assert web.asked == ["/clip.ts"] and video.info()["size"] == (64, 48)


# -- sound headers that lie --------------------------------------------------------------------

# (rate, channels) claimed by a WAV header over 8000 Hz mono samples.
SOUND_LIES = [(2**31 - 1, 1), (1_500_000_000, 8), (1, 1), (3, 1), (8000, 65)]
FRAMES = 12


def damage(rate, channels):
    claim = f"{rate} Hz, outside 1000 to 768000 Hz" if not 1000 <= rate <= 768000 else \
        f"{channels} channels, outside 1 to 64"
    return f"the sound stream is damaged: it claims {claim}"


@pytest.fixture(scope="module")
def lying_sound(tmp_path_factory):
    """(rate, channels) -> (a WAV file whose header claims them, the same sound muxed into mkv
    with 12 frames of picture)."""
    folder = tmp_path_factory.mktemp("lying-sound")
    tone, picture = folder / "tone.wav", folder / "picture.mkv"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=r=8000:d=0.5", "-c:a", "pcm_s16le", str(tone)], check=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=64x48:r=25", "-frames:v", str(FRAMES), "-c:v", "mpeg4",
                    str(picture)], check=True)
    header = tone.read_bytes()
    assert header[12:16] == b"fmt "

    def make(rate, channels):
        wav, mkv = folder / f"{rate}-{channels}.wav", folder / f"{rate}-{channels}.mkv"
        if not mkv.exists():
            lie = bytearray(header)
            struct.pack_into("<HIIH", lie, 22, channels, rate,
                             min(rate * 2 * channels, 2**32 - 1), 2 * channels)
            wav.write_bytes(lie)
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(picture), "-i",
                            str(wav), "-map", "0", "-map", "1", "-c", "copy", str(mkv)],
                           check=True)
        return wav, mkv
    return make


LYING_SOUND_SCRIPT = r"""
import json, os, sys, threading, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

root = tk.Tk()
video = TkinterVideo(root)
video.pack()
ended = []
video.bind("<<Ended>>", lambda _e: ended.append(True))
print("loading", flush=True)
video.load(sys.argv[1])
print("loaded", flush=True)
video.play()
end = time.monotonic() + 10
while not ended and time.monotonic() < end:
    root.update()
    time.sleep(0.002)
print(json.dumps(dict(audio=video.info()["audio"], ended=bool(ended), stats=video.stats())),
      flush=True)
watchdog = threading.Timer(10, lambda: (print("destroy blocked", flush=True), os._exit(1)))
watchdog.daemon = True
watchdog.start()
root.destroy()
print("destroyed", flush=True)
"""


def no_more_memory_than_a_player_needs():
    # A ring sized from a claim took 12 GB: a regression fails here instead of swapping. The
    # sanitizers reserve far more address space than they use, so they go unbounded.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


@pytest.mark.parametrize("rate, channels", SOUND_LIES)
def test_sound_that_claims_what_no_device_plays_leaves_the_picture_playing_alone(
        rate, channels, lying_sound):
    _wav, clip = lying_sound(rate, channels)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]))
    try:
        result = subprocess.run([sys.executable, "-c", LYING_SOUND_SCRIPT, str(clip)],
                                capture_output=True, text=True, env=env, timeout=60,
                                preexec_fn=no_more_memory_than_a_player_needs)
    except subprocess.TimeoutExpired as hung:
        steps = (hung.stdout or b"").decode().strip().splitlines()
        raise AssertionError(f"hung after {steps[-1] if steps else 'starting'!r}") from None
    steps = result.stdout.strip().splitlines()
    assert result.returncode == 0 and steps[-1] == "destroyed", result.stdout + result.stderr
    report = json.loads(steps[-2])
    assert report["audio"] == {"rate": rate, "channels": channels, "codec": "pcm_s16le",
                               "device": None, "error": damage(rate, channels)}
    assert report["ended"] and report["stats"]["decoded"] == FRAMES, report


@pytest.mark.parametrize("rate, channels", SOUND_LIES)
def test_sound_alone_that_claims_what_no_device_plays_fails_to_load_naming_why(
        rate, channels, lying_sound, stage):
    wav, _clip = lying_sound(rate, channels)
    video = TkinterVideo(stage)
    with pytest.raises(OSError) as raised:
        video.load(wav)
    assert str(raised.value) == f"Cannot play '{wav}': {damage(rate, channels)}"
