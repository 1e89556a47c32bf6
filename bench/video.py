"""ClipPlayer against a video player in plain Python, playing the same clips in one run.

The peer is how Python Tk players are usually written: a thread decodes with PyAV, scales each
picture with Pillow and hands it over a small queue; the Tk thread shows it at its time through
ImageTk.PhotoImage.paste. It never skips a picture, so when it cannot keep up it plays slower.
Both play 10 s clips (1080p at 30 fps, 720p at 120 fps, 2160p at 60 fps) in a 1280 by 720 widget
with its two buttons, and each line gives one figure for both, ratio last (above 1: ClipPlayer
does better).

    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/video.py [--quick]

The clips are made once with the ffmpeg command and kept in the system's temporary folder.
"""

import queue
import subprocess
import tempfile
import threading
import time
import tkinter as tk
from pathlib import Path

from common import arguments

import av
from PIL import Image, ImageTk

import ClipPlayer

CLIPS = [("1080p30", 1920, 1080, 30), ("720p120", 1280, 720, 120), ("2160p60", 3840, 2160, 60)]
QUICK_CLIPS = [("180p30", 320, 180, 30), ("90p120", 160, 90, 120), ("360p60", 640, 360, 60)]


def make_clip(width, height, rate, seconds):
    folder = Path(tempfile.gettempdir()) / "korvane-bench-video"
    folder.mkdir(exist_ok=True)
    path = folder / f"testsrc_{width}x{height}_{rate}fps_{seconds}s.mp4"
    if not path.exists():
        part = path.with_suffix(".part.mp4")
        subprocess.run([
            "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi",
            "-i", f"testsrc2=size={width}x{height}:rate={rate}:duration={seconds}",
            "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", str(part),
        ], check=True)
        part.rename(path)
    return path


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


def play_ours(root, path, width, height, limit):
    host = layout(root, width, height)
    player = ClipPlayer.ClipPlayer(host, "clip", width, height, "video", 0, 0, str(path), 1)
    player.load()
    player.pack()
    root.update()
    player.player.bind("<<Ended>>", lambda _e: root.quit())
    started = run_loop(root, limit)
    player.play()
    root.mainloop()
    wall, cpu, tk_cpu = finish(root, started)
    counts = player.player.stats()
    host.destroy()
    return dict(wall=wall, cpu=cpu, tk_cpu=tk_cpu, presented=counts["presented"],
                dropped=counts["dropped"])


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


def main():
    args = arguments(__doc__)
    clips = QUICK_CLIPS if args.quick else CLIPS
    seconds = 1 if args.quick else 10
    width, height = (320, 200) if args.quick else (1280, 720)

    root = tk.Tk()
    root.geometry(f"{width + 20}x{height + 20}+0+0")
    root.update()
    goals = []
    for name, clip_width, clip_height, rate in clips:
        path = make_clip(clip_width, clip_height, rate, seconds)
        frames = rate * seconds
        ours = play_ours(root, path, width, height, limit=seconds * 8)
        peer = play_peer(root, path, width, height, limit=seconds * 8)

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
        ours_per = ours["cpu"] / max(ours["presented"], 1) * 1000
        peer_per = peer["cpu"] / max(peer["presented"], 1) * 1000
        line(f"{name} CPU ms per presented frame", f"{ours_per:.2f}", f"{peer_per:.2f}",
             peer_per / max(ours_per, 1e-9))
        goals.append((f"{name} at real speed (within 2%)", abs(ours_speed - 1) <= 0.02))
        goals.append((f"{name} CPU per presented frame at most half the peer's",
                      ours_per * 2 <= peer_per))
        share = {30: 0.99, 120: 0.95}.get(rate)
        if share is not None:
            goals.append((f"{name} at least {share:.0%} of the frames presented",
                          ours["presented"] >= share * frames))
    root.destroy()
    if not args.quick:
        for goal, met in goals:
            print(f"goal: {goal}: {'met' if met else 'NOT met'}")


if __name__ == "__main__":
    main()
