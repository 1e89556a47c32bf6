"""ClipPlayer against a video player in plain Python and against native players, in one run.

The peer is how Python Tk players are usually written: a thread decodes with PyAV, scales each
picture with Pillow and hands it over a small queue; the Tk thread shows it at its time through
ImageTk.PhotoImage.paste. It never skips a picture, so when it cannot keep up it plays slower.
Both play 10 s clips (1080p at 30 fps, 720p at 120 fps, 2160p at 60 fps) in a 1280 by 720 player
with its two buttons, and 1080p at 60 fps in a 1920 by 1080 one; each line gives one figure for
both, ratio last (above 1: ClipPlayer does better). The Tk thread's time is its CPU time
(time.thread_time), per frame presented.

On the same clips, the bars to beat: mpv with its software X11 output (--vo=x11, which scales
with FFmpeg's scaler and puts from X shared memory) into the same X server, in a window of the
player's size, without sound; and the ffmpeg command decoding the clip and scaling it to the size
ClipPlayer shows it at, in the screen's pixel layout (bgr0, bilinear, the codec threads matched
to ours), with no display at all: the cost of decoding and scaling alone. Their CPU is that of
their process (wait4), against ours (the whole process, time.process_time).

Sync: a 66 s clip of black frames with a white flash and a 5 ms click at the same instants (42 of
them, 1.2 to 1.8 s apart) is played into a sound server of the benchmark's own (pulseaudio with a
null sink, through SDL's pulseaudio driver) by ClipPlayer and by ffplay (and mpv when installed).
A watch process polls the middle row of the picture on the X screen at about 2 kHz and records
the sink's monitor with parec; both are stamped with the monotonic clock, so each instant gives
click minus flash as a user would see and hear it. A flash is placed between the poll that saw
it and the one before (the bound is printed); a click by the sample clock of the recording, the
lower envelope of its reads' arrival times, plus the sink's render step (common.SoundRecord).
A method check comes first: Tk paints flashes and libpulse plays clicks at times known from the
stream's own latency report, and the same watch reads them back (within a millisecond here).
The figures: worst |click - flash|, mean, and drift (the offset's slope, per 60 s).

Events: the first clip played by ClipPlayer, three times each, alternating: without handlers,
with Tcl handlers counting "<<FrameGenerated>>" and "<<SecondChanged>>" (the cost of delivering
them), and with handlers bound through tkinter, as a Python application binds them (tkinter
parses each event's fields and calls Python: that is the application's cost, on top). The lines
give the median Tk-thread time per presented frame with the handlers ("ours") and without them
(in the "peer" column).

Seek: on a 1080p clip with a key frame every 2 s, seeks to random times while paused, from the
call until the frame of the target shows on the screen (a bar code of the frame number, read by
the same watch) and until "<<Position>>"; the peer seeks with PyAV and pastes the frame.

Scrub: a seek bar dragged at constant speed across a paused 10 s 1080p30 clip of the same bar
code (a key frame every 2 s): 60 events a second for 3 s, one seek() each, to the middle of frames
evenly from the first to the last, each event due at its own time from the drag's start (Tk's
after), then the release. The PyAV peer gets a seek per event too and works through them in turn,
as such a player does, finishing long after the release. The watch gives the distinct frames that
reached the screen during the drag, the time from the last event to its frame, and the backward
steps among the frames shown; ours' position() must answer the newest target after the release.

First: from load() to the first frame on the screen, a 1080p clip in a 960 by 540 box (so that
mpv's window of that size fits beside it): ours (a TkinterVideo already mapped), the peer (open
with PyAV, decode the first frame, scale it with Pillow, paste it into the label's photo) and
mpv, started beforehand idle with its window open and told to load over its JSON IPC socket (the
time counts from sending the command). The watch reads points that the first frame paints bright over the black background;
five rounds each, alternating, median and worst.

    bash scripts/install-bench-deps.sh     # the sound server for the sync lines, and mpv
    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/video.py [--quick] [--only ...]
        [--plot FILE.png]

The clips are made once with the ffmpeg command and kept in the system's temporary folder.
--quick plays tiny clips, skips the sync part (it needs the sound server), seeks three times,
drags for 1 s and loads the first picture once each.
--plot draws the clips' figures of this very run into FILE.png (matplotlib, Agg): CPU per
presented frame of ClipPlayer, the PyAV peer, mpv and the ffmpeg command, and the Tk thread's
time per presented frame of ClipPlayer and the peer, on each clip, titled with the date, the
core count and the load average when the run began and ended.
"""

import contextlib
import math
import os
import queue
import random
import shutil
import statistics
import subprocess
import tempfile
import threading
import time
import tkinter as tk
from pathlib import Path

from common import (SINK_RATE, KnownClicks, SoundServer, Watch, arguments,
                    die_with_parent, end_process)

import av
from PIL import Image, ImageTk

import ClipPlayer

# Name, clip width, height and rate, and the size of the player (its frame, buttons included).
CLIPS = [("1080p30", 1920, 1080, 30, (1280, 720)), ("720p120", 1280, 720, 120, (1280, 720)),
         ("2160p60", 3840, 2160, 60, (1280, 720)), ("1080p60", 1920, 1080, 60, (1920, 1080))]
QUICK_CLIPS = [("180p30", 320, 180, 30, (320, 200)), ("90p120", 160, 90, 120, (320, 200)),
               ("360p60", 640, 360, 60, (320, 200)), ("180p60", 320, 180, 60, (480, 300))]
# Tk-thread time per presented frame at most, by the player's width.
TK_THREAD_MS = {1280: 1.0, 1920: 2.0}
# Process CPU at most this share of mpv's, for these clips; of the ffmpeg command's decoding and
# scaling alone for those (where decoding and scaling are most of the cost).
MPV_SHARE = {"1080p30": 0.8, "720p120": 0.7, "1080p60": 0.8}
FFMPEG_SHARE = {"2160p60": 1.05}


def clip_folder():
    folder = Path(tempfile.gettempdir()) / "korvane-bench-video"
    folder.mkdir(exist_ok=True)
    return folder


def ffmpeg_clip(path, *arguments):
    """Makes `path` with ffmpeg once; a run cut short leaves no half-made clip under the name."""
    if not path.exists():
        # A name of its own per process: two benchmark runs may make the same clip at once.
        part = path.with_suffix(f".part{os.getpid()}" + path.suffix)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *arguments, str(part)], check=True)
        part.rename(path)
    return path


def make_clip(width, height, rate, seconds):
    path = clip_folder() / f"testsrc_{width}x{height}_{rate}fps_{seconds}s.mp4"
    return ffmpeg_clip(path, "-f", "lavfi",
                       "-i", f"testsrc2=size={width}x{height}:rate={rate}:duration={seconds}",
                       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p")


def fit(box_width, box_height, width, height):
    scale = min(box_width / width, box_height / height)
    return max(1, round(width * scale)), max(1, round(height * scale))


class PeerPlayer(tk.Label):
    """A label playing a video with PyAV, Pillow and ImageTk."""

    def __init__(self, master, on_end):
        super().__init__(master)
        self.on_end = on_end
        self.frames = queue.Queue(maxsize=3)
        self.stopping = threading.Event()
        self.decoded = self.presented = 0

    def load(self, path):
        self.container = av.open(str(path))
        self.stream = self.container.streams.video[0]
        self.stream.thread_type = "AUTO"
        self.interval = 1 / float(self.stream.average_rate)

    def play(self):
        self.size = fit(self.winfo_width() - 2, self.winfo_height() - 2,
                        self.stream.codec_context.width, self.stream.codec_context.height)
        self.photo = ImageTk.PhotoImage("RGB", self.size)
        self.configure(image=self.photo)
        self.start = time.monotonic()
        self.thread = threading.Thread(target=self.decode)
        self.thread.start()
        self.after(1, self.next_frame)

    def decode(self):
        time_base = float(self.stream.time_base)
        first = None
        for frame in self.container.decode(self.stream):
            self.decoded += 1
            if first is None:
                first = frame.pts
            picture = frame.to_image().resize(self.size, Image.BILINEAR)
            if not self.put(((frame.pts - first) * time_base, picture)):
                return
        self.put(None)

    def put(self, item):
        while not self.stopping.is_set():
            try:
                self.frames.put(item, timeout=0.05)
                return True
            except queue.Full:
                pass
        return False

    def next_frame(self):
        try:
            item = self.frames.get_nowait()
        except queue.Empty:
            self.after(1, self.next_frame)
            return
        if item is None:
            left = self.start + self.last + self.interval - time.monotonic()
            self.after(max(1, int(left * 1000)), self.on_end)
            return
        position, picture = item
        self.last = position
        delay = self.start + position - time.monotonic()
        self.after(max(1, int(delay * 1000)), self.show, picture)

    def show(self, picture):
        self.photo.paste(picture)
        self.presented += 1
        self.next_frame()

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.container.close()


def layout(root, width, height):
    """A frame of the widget's size, as ClipPlayer lays it out: picture above two buttons."""
    root.geometry(f"{max(width, 340)}x{max(height, 220)}+0+0")
    frame = tk.Frame(root, width=width, height=height)
    frame.place(x=0, y=0, width=width, height=height)
    return frame


def run_loop(root, seconds):
    """Runs the event loop until something calls root.quit, at most `seconds`; wall and CPU."""
    guard = root.after(int(seconds * 1000), root.quit)
    wall, cpu, tk_cpu = time.perf_counter(), time.process_time(), time.thread_time()
    return wall, cpu, tk_cpu, guard


def finish(root, started):
    wall, cpu, tk_cpu, guard = started
    root.after_cancel(guard)
    return (time.perf_counter() - wall, time.process_time() - cpu, time.thread_time() - tk_cpu)


def play_ours(root, path, width, height, limit, bound=(), through=None):
    """Plays the clip in ClipPlayer; the events named in `bound` get a handler that counts them:
    a Tcl one, or through tkinter's bind when `through` is "tkinter", as an application's."""
    host = layout(root, width, height)
    player = ClipPlayer.ClipPlayer(host, "clip", width, height, "video", 0, 0, str(path), 1)
    player.load()
    player.pack()
    root.update()
    player.player.bind("<<Ended>>", lambda _e: root.quit())
    told = dict.fromkeys(bound, 0)
    for name in bound:
        if through == "tkinter":
            player.player.bind(name, lambda _e, name=name: told.__setitem__(name, told[name] + 1))
        else:
            player.player.tk.eval(f"set ::told({name}) 0")
            player.player.tk.eval(f"bind {player.player._w} {name} {{incr ::told({name})}}")
    started = run_loop(root, limit)
    player.play()
    root.mainloop()
    wall, cpu, tk_cpu = finish(root, started)
    video = player.player
    counts = video.stats()
    picture = tuple(int(video.tk.call("image", side, video["image"]))
                    for side in ("width", "height"))
    presentation = video.info().get("presentation", "?")
    host.destroy()
    for name in told if through != "tkinter" else ():
        told[name] = int(root.tk.eval(f"set ::told({name})"))
        root.tk.eval(f"unset ::told({name})")
    return dict(wall=wall, cpu=cpu, tk_cpu=tk_cpu, presented=counts["presented"],
                dropped=counts["dropped"], picture=picture, presentation=presentation, told=told)


def play_peer(root, path, width, height, limit):
    host = layout(root, width, height)
    peer = PeerPlayer(host, root.quit)
    peer.pack(expand=True, fill="both")
    tk.Button(host, text="Play", command=peer.play).pack(side=tk.LEFT)
    tk.Button(host, text="Pause").pack(side=tk.LEFT)
    peer.load(path)
    root.update()
    started = run_loop(root, limit)
    peer.play()
    root.mainloop()
    wall, cpu, tk_cpu = finish(root, started)
    peer.stop()
    host.destroy()
    return dict(wall=wall, cpu=cpu, tk_cpu=tk_cpu, presented=peer.presented, dropped=0)


def line(name, ours, peer, ratio, unit=""):
    ratio_text = "   n/a" if ratio is None else f"{ratio:6.2f}"
    print(f"{name:<38} ours {ours:>10}{unit}  peer {peer:>10}{unit}  ratio {ratio_text}")


# mpv tells its drops through a script of its own, at its end.
MPV_DROPS = """
local seen = {}
for _, name in ipairs({"frame-drop-count", "decoder-frame-drop-count"}) do
    mp.observe_property(name, "number", function(_, value) if value then seen[name] = value end end)
end
mp.register_event("shutdown", function()
    io.stderr:write(string.format("drops %d %d\\n", seen["frame-drop-count"] or 0,
                                  seen["decoder-frame-drop-count"] or 0))
end)
"""


def child_cpu(command, limit):
    """Runs `command`; its wall time, the CPU seconds of its process (user and system, its threads
    included, from wait4) and its standard error, or why it failed, as a string."""
    # A sanitizer runtime preloaded into this interpreter is not the peer's.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=env,
                               preexec_fn=die_with_parent)
    killer = threading.Timer(limit, process.kill)
    killer.start()
    try:
        errors = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
    finally:
        killer.cancel()
        process.returncode = 0  # reaped by wait4
    wall = time.perf_counter() - start
    if status:
        return f"failed: {command[0]} ended with status {status}: {errors[-300:]}"
    return dict(wall=wall, cpu=usage.ru_utime + usage.ru_stime, errors=errors)


def play_mpv(root, path, width, height, seconds):
    """mpv playing the clip in a window of the player's size at the screen's top left corner,
    through its software X11 output into the same X server, without sound."""
    if shutil.which("mpv") is None:
        return "mpv is not installed (scripts/install-bench-deps.sh installs it)"
    with tempfile.TemporaryDirectory(prefix="korvane-bench-mpv-") as folder:
        script = Path(folder) / "drops.lua"
        script.write_text(MPV_DROPS)
        root.withdraw()
        root.update()
        try:
            result = child_cpu([
                "mpv", "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no", "--no-audio",
                "--no-border", "--no-osc", f"--geometry={width}x{height}+0+0",
                f"--script={script}", str(path)], seconds * 8)
        finally:
            root.deiconify()
            root.update()
    if isinstance(result, dict):
        drops = [line.split()[1:] for line in result["errors"].splitlines()
                 if line.startswith("drops ")]
        result["dropped"] = sum(map(int, drops[-1])) if drops else None
    return result


def decoding_threads(width, height):
    """The codec threads the component opens a clip of this size with (geometry.hpp's
    opened_threads: twice the playing rule's where that is more than one, at most the cores)."""
    cores = os.cpu_count() or 1
    playing = max(1, min(cores, -(-width * height // (960 * 540))))
    return playing if playing == 1 else min(2 * playing, cores)


def ffmpeg_decode_scale(path, picture, threads, seconds):
    """The ffmpeg command decoding the clip and scaling it to the picture's size in the screen's
    pixel layout, as fast as it can, with no display: the work of decoding and scaling alone."""
    width, height = picture
    return child_cpu([
        "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", str(threads), "-i", str(path),
        "-vf", f"scale={width}:{height}:flags=bilinear", "-pix_fmt", "bgr0", "-f", "null", "-"],
        seconds * 8)


def run_clips(root, quick, figures):
    """Real speed, frames presented and CPU of ClipPlayer, the PyAV peer, mpv and the ffmpeg
    command on each clip. Each clip's per-frame figures are added to `figures`, for the plot."""
    clips = QUICK_CLIPS if quick else CLIPS
    seconds = 1 if quick else 10
    goals = []
    for base, clip_width, clip_height, rate, (width, height) in clips:
        name = base if (width, height) == (1280, 720) or quick else f"{base}@{width}x{height}"
        path = make_clip(clip_width, clip_height, rate, seconds)
        frames = rate * seconds
        ours = play_ours(root, path, width, height, limit=seconds * 8)
        peer = play_peer(root, path, width, height, limit=seconds * 8)
        mpv = play_mpv(root, path, width, height, seconds)
        ffmpeg = ffmpeg_decode_scale(path, ours["picture"],
                                     decoding_threads(clip_width, clip_height), seconds)
        print(f"  {name}: ours shows {ours['picture'][0]}x{ours['picture'][1]} "
              f"({ours['presentation']})")

        ours_speed, peer_speed = ours["wall"] / seconds, peer["wall"] / seconds
        line(f"{name} wall time / clip length", f"{ours_speed:.3f}", f"{peer_speed:.3f}",
             peer_speed / ours_speed)
        line(f"{name} frames presented of {frames}", ours["presented"], peer["presented"],
             ours["presented"] / max(peer["presented"], 1))
        line(f"{name} frames dropped", ours["dropped"], peer["dropped"], None)
        line(f"{name} CPU s, process", f"{ours['cpu']:.2f}", f"{peer['cpu']:.2f}",
             peer["cpu"] / max(ours["cpu"], 1e-9))
        line(f"{name} CPU s, Tk thread", f"{ours['tk_cpu']:.2f}", f"{peer['tk_cpu']:.2f}",
             peer["tk_cpu"] / max(ours["tk_cpu"], 1e-9))
        ours_tk = ours["tk_cpu"] / max(ours["presented"], 1) * 1000
        peer_tk = peer["tk_cpu"] / max(peer["presented"], 1) * 1000
        line(f"{name} Tk thread ms per presented frame", f"{ours_tk:.2f}", f"{peer_tk:.2f}",
             peer_tk / max(ours_tk, 1e-9))
        ours_per = ours["cpu"] / max(ours["presented"], 1) * 1000
        peer_per = peer["cpu"] / max(peer["presented"], 1) * 1000
        line(f"{name} CPU ms per presented frame", f"{ours_per:.2f}", f"{peer_per:.2f}",
             peer_per / max(ours_per, 1e-9))
        figures.append(clip_figures(f"{base} clip\n{width}x{height} player", frames, ours, peer,
                                    mpv, ffmpeg))
        if isinstance(mpv, dict):
            line(f"{name} CPU s, process, vs mpv --vo=x11", f"{ours['cpu']:.2f}",
                 f"{mpv['cpu']:.2f}", mpv["cpu"] / max(ours["cpu"], 1e-9))
            line(f"{name} wall time / clip length, vs mpv", f"{ours_speed:.3f}",
                 f"{mpv['wall'] / seconds:.3f}", None)
            line(f"{name} frames dropped, vs mpv", ours["dropped"],
                 "?" if mpv["dropped"] is None else mpv["dropped"], None)
        else:
            print(f"{name} vs mpv: {mpv}")
        if isinstance(ffmpeg, dict):
            line(f"{name} CPU s, vs ffmpeg decoding and scaling", f"{ours['cpu']:.2f}",
                 f"{ffmpeg['cpu']:.2f}", ffmpeg["cpu"] / max(ours["cpu"], 1e-9))
        else:
            print(f"{name} vs the ffmpeg command: {ffmpeg}")

        goals.append((f"{name} at real speed (within 2%)", abs(ours_speed - 1) <= 0.02))
        goals.append((f"{name} at least 99% of the frames presented",
                      ours["presented"] >= 0.99 * frames))
        most = TK_THREAD_MS.get(width)
        figures[-1]["tk_goal"] = most
        if most is not None:
            goals.append((f"{name} Tk thread at most {most:g} ms per presented frame",
                          ours_tk <= most))
        goals.append((f"{name} CPU per presented frame at most half the PyAV peer's",
                       ours_per * 2 <= peer_per))
        if base in MPV_SHARE:
            share = MPV_SHARE[base]
            goals.append((f"{name} process CPU at most {share:g} times mpv's",
                          isinstance(mpv, dict) and ours["cpu"] <= share * mpv["cpu"]))
        if base in FFMPEG_SHARE:
            share = FFMPEG_SHARE[base]
            goals.append((f"{name} process CPU at most {share:g} times the ffmpeg command's "
                          "decoding and scaling", isinstance(ffmpeg, dict)
                          and ours["cpu"] <= share * ffmpeg["cpu"]))
    return goals


def clip_figures(name, frames, ours, peer, mpv, ffmpeg):
    """Milliseconds per frame of one clip; None where a player gave no figure. mpv presents the
    clip's frames less those it dropped; the ffmpeg command presents none, so its CPU is per
    frame decoded and scaled."""
    def per_frame(seconds, count):
        return seconds / max(count, 1) * 1000

    mpv_cpu = None
    if isinstance(mpv, dict) and mpv["dropped"] is not None:
        mpv_cpu = per_frame(mpv["cpu"], frames - mpv["dropped"])
    return {"name": name,
            "cpu": {"ClipPlayer": per_frame(ours["cpu"], ours["presented"]),
                    "PyAV + ImageTk": per_frame(peer["cpu"], peer["presented"]),
                    "mpv --vo=x11": mpv_cpu,
                    "ffmpeg decode + scale": (per_frame(ffmpeg["cpu"], frames)
                                              if isinstance(ffmpeg, dict) else None)},
            "tk": {"ClipPlayer": per_frame(ours["tk_cpu"], ours["presented"]),
                   "PyAV + ImageTk": per_frame(peer["tk_cpu"], peer["presented"])}}


def plot_clips(path, figures, started):
    """Two panels of grouped bars, one group per clip: process CPU per presented frame of every
    player, and the Tk thread's time per presented frame of the two Tk players with its goal."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    colours = {"ClipPlayer": "#e08a00", "PyAV + ImageTk": "#4a78b0",
               "mpv --vo=x11": "#6a9a5a", "ffmpeg decode + scale": "#9a9a9a"}
    figure = Figure(figsize=(11, 5), dpi=100)
    FigureCanvasAgg(figure)
    panels = (("cpu", "CPU ms per presented frame (whole process)", "%.1f"),
              ("tk", "Tk-thread ms per presented frame", "%.2f"))
    for index, (key, title, label) in enumerate(panels, start=1):
        axes = figure.add_subplot(1, 2, index)
        players = [p for p in colours if any(f[key].get(p) is not None for f in figures)]
        width = 0.8 / len(players)
        for rank, player in enumerate(players):
            xs = [i + (rank - (len(players) - 1) / 2) * width for i in range(len(figures))]
            values = [f[key].get(player) for f in figures]
            shown = [(x, v) for x, v in zip(xs, values) if v is not None]
            bars = axes.bar([x for x, _ in shown], [v for _, v in shown], width,
                            label=player, color=colours[player])
            axes.bar_label(bars, fmt=label, fontsize=7, padding=1)
        if key == "tk":
            for i, clip in enumerate(figures):
                goal = clip.get("tk_goal")
                if goal is not None:
                    axes.hlines(goal, i - 0.45, i + 0.45, colors="#c03030", linestyles="dashed",
                                label="goal" if i == 0 else None)
        axes.set_xticks(range(len(figures)), [f["name"] for f in figures], fontsize=8)
        axes.set_title(title, fontsize=10)
        axes.set_ylabel("ms")
        axes.margins(y=0.15)
        axes.legend(fontsize=8)
    date, cores, load = started
    figure.suptitle(f"bench/video.py, {date}, {cores} cores, load average {load:.1f} at the start "
                    f"and {os.getloadavg()[0]:.1f} at the end (lower is better)", fontsize=11)
    figure.text(0.01, 0.01, "mpv: its CPU over the frames it did not drop. ffmpeg: decoding and "
                "scaling to ClipPlayer's picture size alone, per frame, with no display. "
                "Tk thread: its CPU time (time.thread_time).", fontsize=8)
    figure.tight_layout(rect=(0, 0.03, 1, 1))
    figure.savefig(path)
    print(f"plot: {path}")


# Sync: a flash and a click at the same instants ------------------------------------------------

SYNC_SECONDS = 66
SYNC_SIZE = (1280, 720)
SYNC_RATE = 30
CLICK = 0.005  # seconds
FLASH_FRAMES = 3  # so that one dropped frame cannot hide a flash
ALL_WHITE = 0b111  # the three points of sync_points
# Goals: the worst |click - flash|, the mean's distance from 0, the drift per 60 s.
SYNC_WORST_MS, SYNC_MEAN_MS, SYNC_DRIFT_MS = 5, 2, 2


def sync_frames(seconds):
    """Frame numbers of the flashes: from 1 s on, 36 to 54 frames (1.2 to 1.8 s) apart, fixed by
    a seed, so that a player one flash ahead or behind cannot look in sync."""
    chooser = random.Random(13)
    frames, frame = [], SYNC_RATE
    while frame < (seconds - 2) * SYNC_RATE:
        frames.append(frame)
        frame += chooser.randint(36, 54)
    return frames


def make_sync_clip(seconds):
    """Black 720p at 30 fps with white frames, and AAC sound that is silent but for a 3 kHz click
    starting on the first sample of each white frame. 3 kHz fits a whole number of periods in a
    frame (100), so each click starts at phase 0 and its onset is its first loud sample."""
    frames = sync_frames(seconds)
    per_frame = SINK_RATE // SYNC_RATE
    click = round(CLICK * SINK_RATE)
    white = "+".join(f"between(n,{f},{f + FLASH_FRAMES - 1})" for f in frames)
    loud = "+".join(f"between(n,{f * per_frame},{f * per_frame + click - 1})" for f in frames)
    width, height = SYNC_SIZE
    path = clip_folder() / f"sync_{width}x{height}_{SYNC_RATE}fps_{seconds}s.mp4"
    ffmpeg_clip(
        path, "-f", "lavfi",
        "-i", f"color=c=black:s={width}x{height}:r={SYNC_RATE}:d={seconds},format=yuv420p,"
              f"drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='{white}'",
        "-f", "lavfi",
        "-i", f"aevalsrc=exprs='0.8*sin(2*PI*3000*t)*({loud})':s={SINK_RATE}:d={seconds}",
        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "192k", "-shortest")
    return path, [f / SYNC_RATE for f in frames]


def sync_points(x, y, width, height):
    """Three points on the middle row of a picture at (x, y) on the screen."""
    return [(x + width * k // 4, y + height // 2) for k in (1, 2, 3)]


def external_player(command, server, seconds):
    """Plays with a native player at the screen's top left corner; a record, or why none."""
    width, height = SYNC_SIZE
    watch = Watch(sync_points(0, 0, width, height), server)
    try:
        result = subprocess.run(command, env=server.client_env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=seconds + 60,
                                preexec_fn=die_with_parent)
    except subprocess.TimeoutExpired:
        return f"failed: {command[0]} did not end within {seconds + 60} s"
    finally:
        record = watch.stop()
    if result.returncode:
        return f"failed: {command[0]} exited with {result.returncode}: {result.stderr[-300:]}"
    return record


def sync_ffplay(server, path, seconds):
    if shutil.which("ffplay") is None:
        return "skipped: ffplay is not installed"
    width, height = SYNC_SIZE
    return external_player([
        "ffplay", "-v", "error", "-nostats", "-autoexit", "-noborder", "-left", "0", "-top", "0",
        "-x", str(width), "-y", str(height), str(path)], server, seconds)


def sync_mpv(server, path, seconds):
    if shutil.which("mpv") is None:
        return "skipped: mpv is not installed"
    width, height = SYNC_SIZE
    return external_player([
        "mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", "--hwdec=no",
        "--no-border", "--no-osc", f"--geometry={width}x{height}+0+0", str(path)],
        server, seconds)


def loaded_info(video, root):
    """The component's info() once its clip is open, or why there is none. A Tk widget answers
    info() with its packing (tkinter's alias of pack_info) when the component has none."""
    deadline = time.monotonic() + 10
    while True:
        try:
            info = video.info()
        except Exception as error:  # noqa: BLE001 - reported as the line's reason
            if time.monotonic() > deadline:
                return f"skipped: info() failed: {error!r}"
        else:
            if not isinstance(info, dict) or "duration" not in info:
                return "skipped: the component has no info() of its own, so it plays no sound"
            if info["duration"]:
                return info
            if time.monotonic() > deadline:
                return "skipped: info() gave no duration in 10 s"
        root.update()
        time.sleep(0.02)


def sync_ours(root, server, path, seconds):
    width, height = SYNC_SIZE
    host = layout(root, width, height)
    try:
        player = ClipPlayer.ClipPlayer(host, "sync", width, height, "video", 0, 0, str(path), 1)
        player.load()
        player.pack()
        root.update()
        video = player.player
        info = loaded_info(video, root)
        if isinstance(info, str):
            return info
        audio = info.get("audio")
        if audio is None:
            return "skipped: the component plays no sound (info() has no audio)"
        if audio.get("error"):
            return f"skipped: the component's sound failed: {audio['error']}"
        watch = Watch(sync_points(video.winfo_rootx(), video.winfo_rooty(), video.winfo_width(),
                                  video.winfo_height()), server)
        video.bind("<<Ended>>", lambda _event: root.quit())
        guard = root.after(int((seconds + 60) * 1000), root.quit)
        try:
            player.play()
            root.mainloop()
        finally:
            root.after_cancel(guard)
            record = watch.stop()
        record.device = audio.get("device")
        record.timings = video.timings() if hasattr(video, "timings") else None
        return record
    finally:
        host.destroy()


def method_check(root, server, count=8):
    """Flashes painted by Tk and clicks played through libpulse at times known here, read back by
    the same watch: what the method reads minus what was made, per instant."""
    width, height = SYNC_SIZE
    panel = tk.Frame(root, width=width, height=height, bg="black")
    panel.place(x=0, y=0)
    root.update()
    watch = Watch(sync_points(panel.winfo_rootx(), panel.winfo_rooty(), width, height), server)
    clicks = KnownClicks(server, count, CLICK)
    made = []  # (click, flash) times

    def poll():
        try:
            click = clicks.times.get_nowait()
        except queue.Empty:
            root.after(2, poll)
            return
        if click is None:
            root.quit()
            return
        root.after(max(0, int((click - time.monotonic()) * 1000) - 3), flash, click)
        root.after(2, poll)

    def flash(click):
        while time.monotonic() < click:
            pass
        before = time.monotonic()
        panel.configure(bg="white")
        panel.update_idletasks()
        root.winfo_pointerxy()  # a round trip: the server has drawn when it answers
        made.append((click, (before + time.monotonic()) / 2))
        root.after(100, panel.configure, {"bg": "black"})

    guard = root.after(count * 2500 + 10000, root.quit)
    root.after(2, poll)
    try:
        root.mainloop()
    finally:
        root.after_cancel(guard)
        clicks.close()
        record = watch.stop()
        panel.destroy()
    flashes = [t for t, _ in record.onsets(ALL_WHITE)]
    heard = [record.sound.time_of(i) for i in record.sound.clicks()]
    errors = []
    for click, shown in made:
        seen, read = nearest(flashes, shown, 0.05), nearest(heard, click, 0.05)
        if seen is not None and read is not None:
            errors.append(((seen - shown) * 1000, (read - click) * 1000,
                           ((read - seen) - (click - shown)) * 1000))
    return {"count": count, "errors": errors}


def describe_check(check):
    errors = check["errors"]
    print(f"  method check: {len(errors)} of {check['count']} known instants read back")
    if not errors:
        return
    print("  method check: click - flash read minus made, per instant, ms: "
          + " ".join(f"{e:.1f}" for _, _, e in errors))
    print(f"  method check: flash read {statistics.median(e for e, _, _ in errors):.2f} ms after "
          f"it was drawn, click read {statistics.median(e for _, e, _ in errors):.2f} ms after "
          f"the stream's latency put it (medians)")


def nearest(times, target, within):
    best = min(times, key=lambda t: abs(t - target), default=None)
    return best if best is not None and abs(best - target) <= within else None


def sync_figures(record, instants):
    """Pairs each instant's flash on the screen with its click in the recording."""
    flashes = record.onsets(ALL_WHITE)
    flash_times = [t for t, _ in flashes]
    clicks = [record.sound.time_of(i) for i in record.sound.clicks()]
    # Where the clip's time 0 fell: the shift that lines up the most flashes with the instants.
    candidates = [f - i for f in flash_times[:3] for i in instants[:5]]
    shift = max(candidates, default=0.0,
                key=lambda c: sum(nearest(flash_times, i + c, 0.1) is not None for i in instants))
    pairs, bound, heard = [], 0.0, []
    for instant in instants:
        flash = nearest(flash_times, instant + shift, 0.25)
        if flash is None:
            continue
        shift = flash - instant  # follows a player that runs a little fast or slow
        click = nearest(clicks, flash, 0.6)
        if click is not None:
            pairs.append((flash, click - flash))
            heard.append((instant, flash, click))
            bound = max(bound, flashes[flash_times.index(flash)][1])
    offsets = [offset * 1000 for _, offset in pairs]
    figures = {"count": len(instants), "matched": len(pairs), "offsets": offsets,
               "screen_bound": bound * 1000, "poll_rate": record.polls / record.poll_seconds,
               "poll_gap": record.longest_gap * 1000, "sink_latency": record.sink_latency,
               "stamps": record.sound.stamp_quality(), "device": getattr(record, "device", None),
               "flashes": len(flashes), "clicks": len(clicks)}
    if offsets:
        figures["worst"] = max(abs(o) for o in offsets)
        figures["mean"] = statistics.fmean(offsets)
    if len(pairs) >= 2:
        first = pairs[0][0]
        slope = statistics.linear_regression([f - first for f, _ in pairs], offsets).slope
        figures["drift"] = slope * 60
    timings = getattr(record, "timings", None)
    if timings:
        figures["budget"] = sync_budget(timings, heard)
    return figures


# The steps of a flash and its click, each from the time the player's clock had the flash due.
BUDGET_STEPS = (
    ("timer asked", "the Tk timer asked for, after the due time (whole milliseconds)"),
    ("timer fired", "the timer's service, after the time it was asked for"),
    ("put sent", "the put to the X server sent, after the Tk thread showed the picture"),
    ("put read", "the server's completion event, after the put was sent"),
    ("on screen", "the flash seen by the watch, after the put was sent"),
    ("flash", "the flash seen, after its due time: the picture's whole way"),
    ("click", "the click heard in the recording, after the flash's due time: the sound's way "
              "against the audio clock's estimate of what is heard"),
)


def sync_budget(timings, heard):
    """Per paired instant, where the time of its flash and its click went, from the component's
    own log of the pictures it showed (position, due, asked, shown, put, done) and the watch;
    medians and the worst in ms, with how the component's sound clock places what is heard."""
    frames = timings["frames"]
    steps = {name: [] for name, _ in BUDGET_STEPS}
    for instant, flash, click in heard:
        shown = min(frames, key=lambda f: abs(f[0] - instant), default=None)
        if shown is None or abs(shown[0] - instant) > 0.001:
            continue
        _, due, asked, at, put, done = shown
        if asked is not None:
            steps["timer asked"].append(asked - due)
            steps["timer fired"].append(at - asked)
        if put is not None:
            steps["put sent"].append(put - at)
            steps["on screen"].append(flash - put)
            if done is not None:
                steps["put read"].append(done - put)
        steps["flash"].append(flash - due)
        steps["click"].append(click - due)
    return {"steps": {name: (statistics.median(values) * 1000, max(values, key=abs) * 1000)
                      for name, values in steps.items() if values},
            "paired": len(heard), "sound": timings.get("sound")}


def describe_budget(budget):
    print(f"  budget (ours): from each flash's due time on its player's clock, median and the "
          f"farthest, ms, over {budget['paired']} instants:")
    for name, text in BUDGET_STEPS:
        if name in budget["steps"]:
            median, farthest = budget["steps"][name]
            print(f"    {name:12} {median:+7.2f} {farthest:+7.2f}  {text}")
    sound = budget["sound"]
    if sound:
        source = ("reported by the sound server" if sound["reported"]
                  else "the driver's buffering as modelled")
        print(f"    sound: SDL driver {sound['driver']}, {sound['callback'] * 1000:.2f} ms a "
              f"callback (the device buffer as the driver sizes it), a callback's first sample "
              f"heard {sound['latency'] * 1000:.2f} ms after its hand-over ({source})")
    print("    click - flash = click - flash's due time - (flash - due time)")


def describe_sync(name, figures):
    if isinstance(figures, str):
        print(f"  {name}: {figures}")
        return
    late_median, late_99, ppm, distance = figures["stamps"]
    latency = figures["sink_latency"]
    sink = (f"sink latency up to {max(l[0] for l in latency) / 1000:.1f} ms, rendering for "
            f"{max(l[1] for l in latency) / 1000:.1f} ms" if latency else "sink latency unread")
    device = f", device {figures['device']}" if figures["device"] else ""
    print(f"  {name}: {figures['matched']} of {figures['count']} instants paired "
          f"({figures['flashes']} flashes, {figures['clicks']} clicks){device}")
    print(f"  {name}: click - flash per instant, ms: "
          + " ".join(f"{o:.1f}" for o in figures["offsets"]))
    print(f"  {name}: screen stamps within {figures['screen_bound']:.2f} ms (polls at "
          f"{figures['poll_rate']:.0f} Hz, longest gap {figures['poll_gap']:.1f} ms); sound "
          f"reads late over their envelope by {late_median * 1000:.2f} ms median, "
          f"{late_99 * 1000:.2f} ms at the 99th percentile; sink clock {ppm:+.0f} ppm, "
          f"{distance * 1000:.2f} ms off a straight line; {sink}")


def sync_lines(ours, peers):
    """One line per figure and peer, ratio last; the peers' figures stand even without ours."""
    measured = isinstance(ours, dict)
    for peer_name, peer in peers.items():
        if not isinstance(peer, dict):
            continue
        for label, key, better in (("worst |click-flash| ms", "worst", True),
                                   ("mean click-flash ms", "mean", False),
                                   ("drift ms per 60 s", "drift", True)):
            ours_value = ours.get(key) if measured else None
            peer_value = peer.get(key)
            ratio = None
            if better and ours_value is not None and peer_value is not None:
                ratio = abs(peer_value) / max(abs(ours_value), 0.01)
            line(f"sync {label}, {peer_name}",
                 "skipped" if not measured else format_ms(ours_value), format_ms(peer_value),
                 ratio)
        line(f"sync instants paired of {peer['count']}, {peer_name}",
             ours["matched"] if measured else "skipped", peer["matched"],
             ours["matched"] / max(peer["matched"], 1) if measured else None)


def format_ms(value):
    return "n/a" if value is None else f"{value:.1f}"


def run_sync(root, server, reason):
    if server is None:
        print(f"sync: skipped: {reason}")
        return []
    path, instants = make_sync_clip(SYNC_SECONDS)
    check = method_check(root, server)
    peers = {}
    root.withdraw()  # the native players take the screen's top left corner
    root.update()
    for name, play in (("ffplay", sync_ffplay), ("mpv", sync_mpv)):
        record = play(server, path, SYNC_SECONDS)
        peers[name] = record if isinstance(record, str) else sync_figures(record, instants)
    root.deiconify()
    root.update()
    record = sync_ours(root, server, path, SYNC_SECONDS)
    ours = record if isinstance(record, str) else sync_figures(record, instants)
    sync_lines(ours, peers)
    describe_check(check)
    describe_sync("ours", ours)
    if isinstance(ours, dict) and "budget" in ours:
        describe_budget(ours["budget"])
    for name, figures in peers.items():
        describe_sync(name, figures)
    if not isinstance(ours, dict):
        return [(f"click within {SYNC_WORST_MS} ms of the flash on every instant (not measured)",
                 False)]
    every = ours["matched"] == ours["count"] and ours.get("worst", 1e9) <= SYNC_WORST_MS
    return [(f"click within {SYNC_WORST_MS} ms of the flash on every instant", every),
            (f"mean click - flash within {SYNC_MEAN_MS} ms",
             abs(ours.get("mean", 1e9)) <= SYNC_MEAN_MS),
            (f"drift under {SYNC_DRIFT_MS} ms over 60 s", abs(ours.get("drift", 1e9)) < SYNC_DRIFT_MS)]


# Seek: the time from seek() to its frame on the screen --------------------------------------------

SEEK_CLIP = (1920, 1080, 30, 20)
QUICK_SEEK_CLIP = (320, 180, 30, 4)
KEY_FRAME_SECONDS = 2
# Goals: ours' median and worst time to the frame on screen at most these shares of the peer's.
SEEK_MEDIAN_SHARE, SEEK_WORST_SHARE = 0.6, 0.7
BITS = 10  # frame numbers up to 1023


def barcode(width):
    """A filter drawing the frame number in BITS boxes across the top of the picture, white for
    a set bit, and the centres of the boxes (bit 0 first) in the clip's pixels."""
    box = width // 16
    pitch = box * 3 // 2
    filters, centres = [], []
    for bit in range(BITS):
        x, y = box // 2 + bit * pitch, box // 2
        filters.append(f"drawbox=x={x}:y={y}:w={box}:h={box}:color=black:t=fill")
        filters.append(f"drawbox=x={x}:y={y}:w={box}:h={box}:color=white:t=fill:"
                       f"enable='eq(mod(floor(n/{1 << bit}),2),1)'")
        centres.append((x + box // 2, y + box // 2))
    return ",".join(filters), centres


def make_seek_clip(width, height, rate, seconds):
    drawing, centres = barcode(width)
    path = clip_folder() / f"seek_{width}x{height}_{rate}fps_{seconds}s_gop{rate * 2}.mp4"
    ffmpeg_clip(path, "-f", "lavfi",
                "-i", f"testsrc2=size={width}x{height}:rate={rate}:duration={seconds},{drawing}",
                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                "-g", str(rate * KEY_FRAME_SECONDS), "-keyint_min", str(rate * KEY_FRAME_SECONDS),
                "-sc_threshold", "0")
    return path, centres


def barcode_points(widget, clip_width, clip_height, centres):
    """Where the boxes' centres are on the screen, for a picture fitted into `widget` and centred
    in it as both players show it."""
    width, height = widget.winfo_width(), widget.winfo_height()
    shown_width, shown_height = fit(width - 2, height - 2, clip_width, clip_height)
    left = widget.winfo_rootx() + (width - shown_width) / 2
    top = widget.winfo_rooty() + (height - shown_height) / 2
    scale = shown_width / clip_width
    return [(round(left + x * scale), round(top + y * scale)) for x, y in centres]


def seek_targets(count, frames, rate):
    """Times in the middle of random frames, each frame other than the one before."""
    chooser = random.Random(7)
    chosen = []
    while len(chosen) < count:
        frame = chooser.randrange(frames)
        if not chosen or frame != chosen[-1]:
            chosen.append(frame)
    return [(frame, (frame + 0.5) / rate) for frame in chosen]


class PeerSeeker(tk.Label):
    """Seeking as a Python Tk player does it: a worker seeks the PyAV container to the key frame
    before the target, decodes forward to the target's frame and scales it with Pillow; the Tk
    thread polls for the result, pastes it and generates <<Position>>."""

    def __init__(self, master, path):
        super().__init__(master)
        self.container = av.open(str(path))
        self.stream = self.container.streams.video[0]
        self.stream.thread_type = "AUTO"
        self.interval = 1 / float(self.stream.average_rate)
        self.requests, self.results = queue.Queue(), queue.Queue()

    def start(self):
        self.size = fit(self.winfo_width() - 2, self.winfo_height() - 2,
                        self.stream.codec_context.width, self.stream.codec_context.height)
        self.photo = ImageTk.PhotoImage("RGB", self.size)
        self.configure(image=self.photo)
        self.worker = threading.Thread(target=self.work)
        self.worker.start()
        self.after(1, self.poll)

    def seek(self, seconds):
        self.requests.put(seconds)

    def work(self):
        time_base = self.stream.time_base
        while (target := self.requests.get()) is not None:
            self.container.seek(int(target / time_base), stream=self.stream, backward=True)
            frame = None
            for frame in self.container.decode(self.stream):
                if frame.time > target - self.interval:
                    break
            if frame is not None:
                self.results.put(frame.to_image().resize(self.size, Image.BILINEAR))

    def poll(self):
        try:
            picture = self.results.get_nowait()
        except queue.Empty:
            pass
        else:
            self.photo.paste(picture)
            self.event_generate("<<Position>>", when="tail")
        self.after(1, self.poll)

    def close(self):
        self.requests.put(None)
        self.worker.join()
        self.container.close()


def drive_seeks(root, video, targets):
    """Seeks to each target once the frame of the one before showed ("<<Position>>", then 250 ms
    for the screen) or 3 s passed; the monotonic times of the calls and of the events."""
    calls, events = [], []
    pending = {"timeout": None}

    def next_seek():
        if len(calls) == len(targets):
            root.quit()
            return
        events.append(None)
        calls.append(time.monotonic())
        video.seek(targets[len(calls) - 1][1])
        pending["timeout"] = root.after(3000, next_seek)

    def position(_event):
        if pending["timeout"] is None or events[-1] is not None:
            return
        events[-1] = time.monotonic()
        root.after_cancel(pending["timeout"])
        pending["timeout"] = root.after(250, next_seek)

    video.bind("<<Position>>", position)
    guard = root.after(len(targets) * 4000 + 5000, root.quit)
    root.after(300, next_seek)
    root.mainloop()
    root.after_cancel(guard)
    if pending["timeout"] is not None:
        root.after_cancel(pending["timeout"])
    return calls, events


def seek_figures(record, targets, calls, events):
    """Milliseconds from each call to its frame on the screen and to its event."""
    screen, event = [], []
    ends = calls[1:] + [float("inf")]
    for (frame, _), call, end, seen in zip(targets, calls, ends, events):
        shown = [(lo + hi) / 2 for lo, hi, value in record.screen
                 if value == frame and call < hi and lo < end]
        screen.append((max(shown[0], call) - call) * 1000 if shown else None)
        event.append(None if seen is None else (seen - call) * 1000)
    return {"screen": screen, "event": event}


def paused_player(root, host, name, path, box):
    """ClipPlayer's player in `host`, its clip loaded, played for 300 ms and paused; or why
    there is none."""
    player = ClipPlayer.ClipPlayer(host, name, *box, "video", 0, 0, str(path), 1)
    player.load()
    player.pack()
    root.update()
    video = player.player
    if not hasattr(video, "seek"):
        return "skipped: the component has no seek()"
    info = loaded_info(video, root)
    if isinstance(info, str):
        return info
    player.play()
    root.after(300, root.quit)
    root.mainloop()
    video.pause()
    return video


def seek_ours(root, path, size, centres, targets, box):
    host = layout(root, *box)
    try:
        video = paused_player(root, host, "seek", path, box)
        if isinstance(video, str):
            return video
        root.update()
        watch = Watch(barcode_points(video, *size, centres))
        try:
            calls, events = drive_seeks(root, video, targets)
        finally:
            record = watch.stop()
        return seek_figures(record, targets, calls, events)
    finally:
        host.destroy()


def seek_peer(root, path, size, centres, targets, box):
    host = layout(root, *box)
    peer = PeerSeeker(host, path)
    try:
        peer.pack(expand=True, fill="both")
        tk.Button(host, text="Play").pack(side=tk.LEFT)
        tk.Button(host, text="Pause").pack(side=tk.LEFT)
        root.update()
        peer.start()
        peer.seek(0)
        root.after(300, root.quit)
        root.mainloop()
        watch = Watch(barcode_points(peer, *size, centres))
        try:
            calls, events = drive_seeks(root, peer, targets)
        finally:
            record = watch.stop()
        return seek_figures(record, targets, calls, events)
    finally:
        peer.close()
        host.destroy()


def run_seek(root, quick):
    width, height, rate, seconds = QUICK_SEEK_CLIP if quick else SEEK_CLIP
    box = (320, 200) if quick else (1280, 720)
    path, centres = make_seek_clip(width, height, rate, seconds)
    targets = seek_targets(3 if quick else 20, rate * seconds, rate)
    ours = seek_ours(root, path, (width, height), centres, targets, box)
    peer = seek_peer(root, path, (width, height), centres, targets, box)
    name = f"seek {height}p"
    for label, key in (("frame on screen", "screen"), ("<<Position>>", "event")):
        peer_times = [t for t in peer[key] if t is not None]
        ours_times = [t for t in ours[key] if t is not None] if isinstance(ours, dict) else []
        for figure, pick in (("median", statistics.median), ("worst", max)):
            ours_value = pick(ours_times) if ours_times else None
            peer_value = pick(peer_times) if peer_times else None
            ratio = (peer_value / max(ours_value, 0.01)
                     if ours_value is not None and peer_value is not None else None)
            line(f"{name} {figure} ms, {label}",
                 format_ms(ours_value) if isinstance(ours, dict) else "skipped",
                 format_ms(peer_value), ratio)
        seen = sum(t is not None for t in ours[key]) if isinstance(ours, dict) else None
        line(f"{name} {'frames shown' if key == 'screen' else 'events'} of {len(targets)}",
             "skipped" if seen is None else seen, len(peer_times),
             None if seen is None else seen / max(len(peer_times), 1))
    if not isinstance(ours, dict):
        print(f"  ours: {ours}")
        return [(f"{name}: the frame of every seek on the screen within 150 ms (not measured)",
                 False)]
    shown = [t for t in ours["screen"] if t is not None]
    peer_shown = [t for t in peer["screen"] if t is not None]
    goals = [(f"{name}: the frame of every seek on the screen within 150 ms",
              len(shown) == len(targets) and max(shown) <= 150)]
    for figure, pick, share in (("median", statistics.median, SEEK_MEDIAN_SHARE),
                                ("worst", max, SEEK_WORST_SHARE)):
        goals.append((f"{name}: {figure} time to the frame on screen at most {share:g} times the "
                      "PyAV peer's", bool(shown and peer_shown and len(shown) == len(targets))
                      and pick(shown) <= share * pick(peer_shown)))
    return goals


def run_image(root, quick):
    """current_img() of a paused 1280 by 720 picture: the time of one call (the picture read back
    from the screen's layout and handed to Pillow as an RGB image)."""
    from tkVideoPlayer import TkinterVideo
    width, height = (320, 180) if quick else (1280, 720)
    path = make_clip(width, height, 30, 1)
    host = layout(root, width, height)
    video = TkinterVideo(host, scaled=False)
    video.pack()
    video.load(path)
    root.update()
    video.current_img()  # Pillow imported here, outside the figure
    times = []
    for _ in range(10 if quick else 200):
        start = time.perf_counter()
        video.current_img()
        times.append((time.perf_counter() - start) * 1000)
    host.destroy()
    median = statistics.median(times)
    print(f"current_img() at {width}x{height}: median {median:.2f} ms, "
          f"worst {max(times):.2f} ms of {len(times)} calls")
    return [(f"current_img() at {width}x{height} under 2 ms a call (median)", median < 2.0)]


# What an application binds to follow playback, at this much more Tk-thread time per frame.
FOLLOWED = ("<<FrameGenerated>>", "<<SecondChanged>>")
FOLLOWED_MS = 0.05
# Rounds of the three kinds: a play's Tk-thread time varies by some hundredths of a millisecond
# a frame, the size of the difference measured.
EVENTS_ROUNDS = 6


def run_events(root, quick):
    """The Tk thread's time per presented frame of ClipPlayer on the first clip: without
    handlers, with Tcl handlers for the per-frame and per-second events (what delivering them
    costs), and with handlers bound through tkinter (what an application's Python handler adds
    on top: tkinter's own argument parsing and the call). The plays alternate, each round
    starting one kind later, so that no kind always follows the same one; the median of each
    kind counts."""
    base, clip_width, clip_height, rate, (width, height) = (QUICK_CLIPS if quick else CLIPS)[0]
    seconds = 1 if quick else 10
    path = make_clip(clip_width, clip_height, rate, seconds)
    kinds = {"none": ((), None), "Tcl": (FOLLOWED, None), "tkinter": (FOLLOWED, "tkinter")}
    runs = {kind: [] for kind in kinds}
    told = {}
    order = list(kinds.items())
    for round_ in range(1 if quick else EVENTS_ROUNDS):
        for kind, (bound, through) in order[round_ % 3:] + order[:round_ % 3]:
            ours = play_ours(root, path, width, height, seconds * 8, bound, through)
            runs[kind].append(ours["tk_cpu"] / max(ours["presented"], 1) * 1000)
            told[kind] = ours["told"]
    per_frame = {kind: statistics.median(times) for kind, times in runs.items()}
    without = per_frame["none"]
    for kind in ("Tcl", "tkinter"):
        line(f"{base} Tk ms/frame, bound in {kind}", f"{per_frame[kind]:.3f}",
             f"{without:.3f}", without / max(per_frame[kind], 1e-9))
    for kind, times in runs.items():
        print(f"  {base}, {kind}: {' '.join(f'{t:.3f}' for t in times)} ms per frame; "
              f"told {told[kind]}")
    most = TK_THREAD_MS.get(width)
    goals = [(f"{base} Tk thread with {' and '.join(FOLLOWED)} bound at most {FOLLOWED_MS:g} ms "
              "more per frame than without", per_frame["Tcl"] - without <= FOLLOWED_MS)]
    if most is not None:
        goals.append((f"{base} Tk thread with the events bound through tkinter at most {most:g} "
                      "ms per presented frame", per_frame["tkinter"] <= most))
    return goals


# Scrub: a seek bar dragged across a paused clip ------------------------------------------------

SCRUB_CLIP = (1920, 1080, 30, 10)
SCRUB_EVENTS_PER_SECOND = 60
SCRUB_SECONDS, QUICK_SCRUB_SECONDS = 3, 1
SCRUB_FRAMES_AT_LEAST = 20
SCRUB_LAST_MS = 100


def scrub_targets(frames, rate, count):
    """Evenly from the first frame to the last, each time the middle of its frame."""
    chosen = [round(index * (frames - 1) / (count - 1)) for index in range(count)]
    return [(frame, (frame + 0.5) / rate) for frame in chosen]


def drive_scrub(root, video, targets, settled, limit):
    """One seek() per event of the drag, each at its own due time counted from the drag's start,
    so a late event makes the following ones no later; after the last (the release), waits for
    `settled(time of the last call)` and half a second for the screen, at most `limit` seconds.
    The monotonic times of the calls, the most ms any event came after its due time, and
    position() right after the release."""
    calls, answers = [], {}
    start = time.monotonic() + 0.2

    def due(index):
        return start + index / SCRUB_EVENTS_PER_SECOND

    def wait_in_ms(index):
        return max(0, round((due(index) - time.monotonic()) * 1000))

    def event():
        index = len(calls)
        calls.append(time.monotonic())
        video.seek(targets[index][1])
        if index + 1 < len(targets):
            root.after(wait_in_ms(index + 1), event)
            return
        if hasattr(video, "position"):
            answers["released"] = video.position()
        root.after(20, wait)

    def wait():
        if settled(calls[-1]) or time.monotonic() - calls[-1] > limit:
            root.after(500, root.quit)
        else:
            root.after(20, wait)

    guard = root.after(int((len(targets) / SCRUB_EVENTS_PER_SECOND + limit + 5) * 1000), root.quit)
    root.after(wait_in_ms(0), event)
    root.mainloop()
    root.after_cancel(guard)
    late = max(call - due(index) for index, call in enumerate(calls)) * 1000 if calls else None
    return calls, late, answers.get("released")


def scrub_figures(record, targets, calls, frames):
    """From what the watch saw: the distinct frames that reached the screen between the first and
    the last event, ms from the last event to its frame, the backward steps among the frames
    shown from the first event on, and the values that are no frame of the clip."""
    first, last = calls[0], calls[-1]
    readable = [change for change in record.screen if change[2] < frames]
    during = {value for lo, hi, value in readable if hi > first and lo < last}
    before = [value for _, hi, value in readable if hi <= first]
    shown = before[-1:] + [value for _, hi, value in readable if hi > first]
    backwards = sum(later < earlier for earlier, later in zip(shown, shown[1:]))
    final = targets[-1][0]
    arrivals = [(lo + hi) / 2 for lo, hi, value in readable if value == final and hi > last]
    to_last = (max(arrivals[0], last) - last) * 1000 if arrivals else None
    return {"distinct": len(during), "to_last": to_last, "backwards": backwards,
            "unreadable": len(record.screen) - len(readable), "shown": len(shown)}


def scrub_ours(root, path, size, centres, targets, box, frames):
    host = layout(root, *box)
    try:
        video = paused_player(root, host, "scrub", path, box)
        if isinstance(video, str):
            return video
        # The drag starts from its first target, shown.
        video.seek(targets[0][1])
        root.after(500, root.quit)
        root.mainloop()
        positions = []
        video.bind("<<Position>>", lambda _e: positions.append(time.monotonic()))
        watch = Watch(barcode_points(video, *size, centres))
        try:
            calls, late, released = drive_scrub(
                root, video, targets, lambda last: bool(positions) and positions[-1] > last, 3)
        finally:
            record = watch.stop()
        figures = scrub_figures(record, targets, calls, frames)
        figures.update(late=late, released=released, settled=video.position(),
                       events=len(positions))
        return figures
    finally:
        host.destroy()


def scrub_peer(root, path, size, centres, targets, box, frames):
    host = layout(root, *box)
    peer = PeerSeeker(host, path)
    try:
        peer.pack(expand=True, fill="both")
        tk.Button(host, text="Play").pack(side=tk.LEFT)
        tk.Button(host, text="Pause").pack(side=tk.LEFT)
        root.update()
        peer.start()
        peer.seek(targets[0][1])
        root.after(500, root.quit)
        root.mainloop()
        pasted = []
        peer.bind("<<Position>>", lambda _e: pasted.append(time.monotonic()))
        watch = Watch(barcode_points(peer, *size, centres))
        try:
            # The worker seeks once per event, so it may finish long after the release.
            calls, late, _ = drive_scrub(root, peer, targets,
                                         lambda _last: len(pasted) >= len(targets), 60)
        finally:
            record = watch.stop()
        figures = scrub_figures(record, targets, calls, frames)
        figures.update(late=late, released=None, settled=None, events=len(pasted),
                       finished=(pasted[-1] - calls[-1]) * 1000 if pasted else None)
        return figures
    finally:
        peer.close()
        host.destroy()


def run_scrub(root, quick):
    width, height, rate, seconds = QUICK_SEEK_CLIP if quick else SCRUB_CLIP
    box = (320, 200) if quick else (1280, 720)
    path, centres = make_seek_clip(width, height, rate, seconds)
    drag = QUICK_SCRUB_SECONDS if quick else SCRUB_SECONDS
    count = drag * SCRUB_EVENTS_PER_SECOND
    frames = rate * seconds
    targets = scrub_targets(frames, rate, count)
    ours = scrub_ours(root, path, (width, height), centres, targets, box, frames)
    peer = scrub_peer(root, path, (width, height), centres, targets, box, frames)
    name = f"scrub {height}p, {count} seeks in {drag} s"
    if not isinstance(ours, dict):
        print(f"{name}: ours {ours}")
        return [(f"{name}: (not measured)", False)]

    def ms(figures, key):
        return format_ms(figures[key])

    line(f"{name}, distinct frames shown", ours["distinct"], peer["distinct"],
         ours["distinct"] / max(peer["distinct"], 1))
    line(f"{name}, ms last event to its frame", ms(ours, "to_last"), ms(peer, "to_last"),
         None if None in (ours["to_last"], peer["to_last"])
         else peer["to_last"] / max(ours["to_last"], 0.01))
    line(f"{name}, backward steps shown", ours["backwards"], peer["backwards"], None)
    line(f"{name}, events late at most ms", ms(ours, "late"), ms(peer, "late"), None)
    final_frame, final_time = targets[-1]
    line(f"{name}, position() released / shown", f"{ours['released']:.4f}/{ours['settled']:.4f}",
         "n/a", None)
    print(f"  {name}: newest target {final_time:.4f} s (frame {final_frame}); <<Position>> "
          f"ours {ours['events']}, peer {peer['events']}; peer's last paste "
          f"{format_ms(peer['finished'])} ms after the release; changes seen ours "
          f"{ours['shown']} ({ours['unreadable']} unreadable), peer {peer['shown']} "
          f"({peer['unreadable']} unreadable)")
    answers = (abs(ours["released"] - final_time) < 1e-6
               and math.floor(ours["settled"] * rate + 1e-3) == final_frame)
    return [
        (f"{name}: at least {SCRUB_FRAMES_AT_LEAST} distinct frames on the screen during the "
         "drag, and more than the PyAV peer",
         ours["distinct"] >= SCRUB_FRAMES_AT_LEAST and ours["distinct"] > peer["distinct"]),
        (f"{name}: the last event's frame on the screen within {SCRUB_LAST_MS} ms",
         ours["to_last"] is not None and ours["to_last"] <= SCRUB_LAST_MS),
        (f"{name}: the frames shown only move forward (0 steps back)", ours["backwards"] == 0),
        (f"{name}: position() answers the newest target after the release (its time, then its "
         "frame's)", answers),
    ]

# First picture: from load() to the first frame on the screen ---------------------------------------

FIRST_BOX, QUICK_FIRST_BOX = (960, 540), (320, 200)
FIRST_ROUNDS = 5
MPV_IPC_SECONDS = 10


def bright_points(path, count=4):
    """Points on one row of the clip's first frame (so that the watch reads them at once) that
    are bright all around them, so that any scaling keeps them above half: the first frame
    shows them all set over the players' black background. In the clip's pixels. On testsrc2
    these are on its yellow, magenta and cyan bars, some 510 of the 765 where the watch's half
    is 384."""
    import numpy

    with av.open(str(path)) as container:
        frame = next(container.decode(video=0))
    picture = frame.to_ndarray(format="rgb24").astype(numpy.int32).sum(axis=2)
    height, width = picture.shape
    reach = max(2, width // 80)
    step = max(1, width // 96)
    best = []
    for y in range(height // 4, height - reach, step):
        row = [x for x in range(reach, width - reach, step)
               if picture[y - reach:y + reach + 1, x - reach:x + reach + 1].min() > 450]
        if len(row) > len(best):
            best = [(x, y) for x in row]
    if len(best) < count:
        raise RuntimeError(f"the first frame of {path} has no row of {count} bright points")
    return [best[round(i * (len(best) - 1) / (count - 1))] for i in range(count)]


def fitted_points(left, top, width, height, clip_size, points):
    """Where clip pixels are on the screen for a picture fitted into the box and centred."""
    shown_width, shown_height = fit(width, height, *clip_size)
    scale = shown_width / clip_size[0]
    return [(round(left + (width - shown_width) / 2 + x * scale),
             round(top + (height - shown_height) / 2 + y * scale)) for x, y in points]


def first_screen_time(record, start, value):
    """Ms from `start` to the first change to `value` the watch saw, or why there is none."""
    if not record.screen or record.screen[0][2] != 0:
        return "the points were not black before"
    seen = [(lo + hi) / 2 for lo, hi, shown in record.screen if shown == value and hi > start]
    return (max(seen[0], start) - start) * 1000 if seen else "no first frame seen"


def timed_first(root, points, value, action, wait):
    """Starts the watch, calls `action` on the Tk thread and lets the loop run `wait` seconds."""
    watch = Watch(points)
    try:
        root.update()
        start = time.monotonic()
        action()
        root.after(int(wait * 1000), root.quit)
        root.mainloop()
    finally:
        record = watch.stop()
    return first_screen_time(record, start, value)


def first_ours(root, host, path, box, clip_size, points, wait):
    from tkVideoPlayer import TkinterVideo

    video = TkinterVideo(host, scaled=True, keep_aspect=True, bg="black")
    video.place(x=0, y=0, width=box[0], height=box[1])
    root.update()
    try:
        screen = barcode_points(video, *clip_size, points)
        return timed_first(root, screen, (1 << len(points)) - 1, lambda: video.load(path), wait)
    finally:
        video.destroy()


def first_peer(root, host, path, box, clip_size, points, wait):
    """The first frame as a Python player shows it: open, decode, scale, paste."""
    label = tk.Label(host, bg="black")
    label.place(x=0, y=0, width=box[0], height=box[1])
    root.update()
    held = {}

    def load():
        container = av.open(str(path))
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        frame = next(container.decode(stream))
        size = fit(label.winfo_width() - 2, label.winfo_height() - 2,
                   stream.codec_context.width, stream.codec_context.height)
        held["photo"] = photo = ImageTk.PhotoImage("RGB", size)
        photo.paste(frame.to_image().resize(size, Image.BILINEAR))
        label.configure(image=photo)
        held["container"] = container

    try:
        screen = barcode_points(label, *clip_size, points)
        return timed_first(root, screen, (1 << len(points)) - 1, load, wait)
    finally:
        if "container" in held:
            held["container"].close()
        label.destroy()


class IdleMpv:
    """mpv waiting with its window open and paused, told what to load over its JSON IPC socket."""

    def __init__(self, folder, left, top, width, height):
        import socket

        self.socket_path = str(Path(folder) / "mpv.socket")
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self.process = subprocess.Popen([
            "mpv", "--idle", "--force-window", f"--input-ipc-server={self.socket_path}",
            "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no", "--no-border", "--no-osc",
            "--ao=null", "--pause", f"--geometry={width}x{height}+{left}+{top}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, preexec_fn=die_with_parent)
        deadline = time.monotonic() + MPV_IPC_SECONDS
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.connection.connect(self.socket_path)
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("mpv opened no IPC socket")
                time.sleep(0.05)

    def send(self, *command):
        import json

        self.connection.sendall((json.dumps({"command": list(command)}) + "\n").encode())

    def close(self):
        self.connection.close()
        end_process(self.process)


def first_mpv(root, mpv, path, points, wait):
    if mpv.process.poll() is not None:
        return f"mpv ended with status {mpv.process.returncode}"
    try:
        return timed_first(root, points, (1 << len(points)) - 1,
                           lambda: mpv.send("loadfile", str(path)), wait)
    finally:
        # Back to its empty black window for the next round.
        with contextlib.suppress(OSError):
            mpv.send("stop")
        root.after(int(wait * 500), root.quit)
        root.mainloop()


def run_first(root, quick):
    width, height, rate, seconds = QUICK_SEEK_CLIP if quick else SEEK_CLIP
    box = QUICK_FIRST_BOX if quick else FIRST_BOX
    rounds = 1 if quick else FIRST_ROUNDS
    wait = 0.7 if quick else 1.5
    path, _ = make_seek_clip(width, height, rate, seconds)
    points = bright_points(path)
    # The players' box at the screen's top left corner, mpv's window beside it: none covers
    # another, so each shows its own black until its first frame.
    geometry = root.geometry()
    root.geometry(f"{box[0]}x{box[1]}+0+0")
    host = tk.Frame(root, width=box[0], height=box[1], bg="black")
    host.place(x=0, y=0, width=box[0], height=box[1])
    root.update()
    times = {"ours": [], "peer": [], "mpv": []}
    failures = {}
    mpv, folder = None, None
    if shutil.which("mpv") is None:
        failures["mpv"] = "mpv is not installed (scripts/install-bench-deps.sh installs it)"
    else:
        folder = tempfile.mkdtemp(prefix="korvane-bench-mpv-")
        try:
            mpv = IdleMpv(folder, box[0], 0, *box)
        except RuntimeError as error:
            failures["mpv"] = str(error)
    mpv_points = fitted_points(box[0], 0, *box, (width, height), points)
    try:
        if mpv is not None:
            root.after(int(wait * 1000), root.quit)  # its window up and drawn
            root.mainloop()
        for _round in range(rounds):
            for name in times:
                if name == "ours":
                    result = first_ours(root, host, path, box, (width, height), points, wait)
                elif name == "peer":
                    result = first_peer(root, host, path, box, (width, height), points, wait)
                elif mpv is not None:
                    result = first_mpv(root, mpv, path, mpv_points, wait)
                else:
                    continue
                if isinstance(result, str):
                    failures.setdefault(name, result)
                else:
                    times[name].append(result)
    finally:
        if mpv is not None:
            mpv.close()
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
        host.destroy()
        root.geometry(geometry)
        root.update()
    name = f"first picture {height}p in {box[0]}x{box[1]}"
    medians = {key: statistics.median(values) if values else None
               for key, values in times.items()}
    for figure, pick in (("median", statistics.median), ("worst", max)):
        ours = pick(times["ours"]) if times["ours"] else None
        for peer in ("peer", "mpv"):
            other = pick(times[peer]) if times[peer] else None
            label = f"{name} {figure} ms" + (", vs mpv" if peer == "mpv" else "")
            if peer == "mpv" and mpv is None:
                print(f"{label}: skipped: {failures['mpv']}")
                continue
            line(label, format_ms(ours), format_ms(other),
                 None if None in (ours, other) else other / max(ours, 0.01))
    for key, values in times.items():
        measured = f"{' '.join(f'{t:.1f}' for t in values)} ms" if values else "no figure"
        print(f"  {name}, {key}: {measured}" + (f"; {failures[key]}" if key in failures else ""))
    ours = medians["ours"]
    others = [medians[key] for key in ("peer", "mpv") if key != "mpv" or mpv is not None]
    return [(f"{name}: ours the fastest of the three, by the median"
             + (" (mpv skipped)" if mpv is None else ""),
             ours is not None and len(times["ours"]) == rounds
             and all(other is None or ours < other for other in others))]


PARTS = ("clips", "sync", "seek", "image", "events", "scrub", "first")


def main():
    args = arguments(__doc__, [(("--only",), dict(
        action="append", choices=PARTS,
        help="run this part only (may be given more than once): the three clips, the sync "
             "of sound and pictures, the seeks, current_img(), the events an application follows, a seek bar's "
             "drag, the first picture after load()")),
        (("--plot",), dict(metavar="FILE.png", help="draw the clips' figures of this run"))])
    parts = args.only or PARTS
    if args.plot and "clips" not in parts:
        raise SystemExit("--plot draws the clips' figures: run the clips part too")
    started = (time.strftime("%Y-%m-%d"), os.cpu_count(), os.getloadavg()[0])
    goals, figures = [], []
    with contextlib.ExitStack() as cleanup:
        server, reason = None, None
        if "sync" in parts:
            reason = "the quick mode has no sound server" if args.quick else SoundServer.missing()
            if reason is None:
                try:
                    server = cleanup.enter_context(SoundServer())
                except RuntimeError as error:
                    reason = str(error)
            if server is not None:
                # Before any player opens a device: SDL reads its driver once, at its start.
                os.environ.update(server.env)
        root = tk.Tk()
        root.geometry(f"{1300 if not args.quick else 340}x{740 if not args.quick else 220}+0+0")
        root.update()
        if "clips" in parts:
            goals += run_clips(root, args.quick, figures)
        if "sync" in parts:
            goals += run_sync(root, server, reason)
        if "seek" in parts:
            goals += run_seek(root, args.quick)
        if "image" in parts:
            goals += run_image(root, args.quick)
        if "events" in parts:
            goals += run_events(root, args.quick)
        if "scrub" in parts:
            goals += run_scrub(root, args.quick)
        if "first" in parts:
            goals += run_first(root, args.quick)
        root.destroy()
    if args.plot:
        plot_clips(args.plot, figures, started)
    if not args.quick:
        for goal, met in goals:
            print(f"goal: {goal}: {'met' if met else 'NOT met'}")


if __name__ == "__main__":
    main()
