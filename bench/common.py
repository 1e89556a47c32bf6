"""Shared timing helpers for the benchmarks: each figure is a ratio against a peer.

The second half measures what reaches the screen and the sound device, for the video benchmark:
a sound server of the benchmark's own with a null sink, a recording of that sink and a watch on
a few pixels of the X screen, all stamped with the system-wide monotonic clock. The watch runs
in a process of its own (`python3 common.py watch ...`), so that its polling never competes with
the player being measured for the interpreter's lock.
"""

import argparse
import json
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, os.environ.get("KORVANE_PYTHON_DIR", str(ROOT / "build" / "python")))


def arguments(description, options=()):
    """The command line: --quick, and the script's own `options` as (flags, keywords) pairs."""
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="tiny sizes, for a smoke run")
    for flags, keywords in options:
        parser.add_argument(*flags, **keywords)
    return parser.parse_args()


def best_of(function, count, rounds=5):
    """Best time per call in microseconds over `rounds` runs of `count` calls."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(count):
            function()
        best = min(best, (time.perf_counter() - start) / count)
    return best * 1e6


def alternating(ours, peer, count, rounds=7):
    """Best time per call in microseconds of each, their rounds interleaved so that drift in the
    machine or in the X server weighs on both alike."""
    best = {ours: float("inf"), peer: float("inf")}
    for _ in range(rounds):
        for function in (ours, peer):
            start = time.perf_counter()
            for _ in range(count):
                function()
            best[function] = min(best[function], (time.perf_counter() - start) / count)
    return best[ours] * 1e6, best[peer] * 1e6


def report(name, ours, peer, unit="us"):
    """One line per figure, the ratio (peer over ours: above 1 means we are faster) last."""
    print(f"{name:<40} ours {ours:10.2f} {unit}  peer {peer:10.2f} {unit}  ratio {peer / ours:6.2f}")


class PlainContract:
    """The property and stacking contract as a Python developer would write it with tkinter,
    shared by the plain-Python peers."""

    def process_set_property(self, property_name, value, sub_property=None):
        name = f"__{property_name}"
        if sub_property:
            attribute = getattr(self, name, None)
            if isinstance(attribute, dict):
                attribute[sub_property] = value
                return
            raise Exception(f"Sub-property {sub_property} is not supported for property "
                            f"{property_name}")
        if hasattr(self, name):
            setattr(self, name, value)
            return
        raise Exception(f"Property {property_name} is not supported")

    def write_path(self, property_name, value):
        """Writes a path property and calls the hook; false for a plain name."""
        if "/" not in property_name:
            return False
        parent, *path = property_name.split("/")
        level = self.properties[parent]
        for key in path[:-1]:
            level = level[key]
        level[path[-1]] = value
        self.process_set_property(parent, value, path[-1])
        return True

    def read_path(self, property_name):
        parent, *path = property_name.split("/")
        level = self.properties[parent]
        for key in path:
            level = level[key]
        return level

    def set_zindex(self):
        import tkinter as tk

        parent = self.master.nametowidget(self.winfo_parent())
        children = sorted(parent.winfo_children(), key=lambda child: child.winfo_y())
        for child in children:
            tk.Misc.lower(child)
        for child in reversed(children):
            if hasattr(child, "zIndex") and child.zIndex > self.zIndex:
                tk.Misc.lower(child, self)


# What reaches the sound device and the screen ---------------------------------------------------

SINK = "bench"
SINK_RATE = 48000
# A sink renders ahead by the shortest latency any of its streams asks for, its monitor's
# recordings included. Recording with 2 ms keeps the null sink rendering in 2 ms steps, so a
# sample reaches the recording at most that long before its time on the sink's clock.
CAPTURE_LATENCY_MS = 2


def _death_signal():
    """For a child, before exec: ask for SIGTERM when the benchmark dies, so no daemon, player or
    watch outlives a killed run. The function is looked up once, before any fork: a child forked
    from a process with threads must not load anything."""
    import ctypes

    prctl = ctypes.CDLL(None).prctl
    return lambda: prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


die_with_parent = _death_signal()


class SoundServer:
    """A pulseaudio daemon of the benchmark's own, in a temporary runtime folder, with one null
    sink clocked by the monotonic clock. `env` holds what a client (SDL, parec, a player) needs to
    play into that sink; nothing of the user's own sound set-up is read or written."""

    @staticmethod
    def missing():
        """Why no server can run here, or None."""
        for program in ("pulseaudio", "parec", "pactl"):
            if shutil.which(program) is None:
                return f"{program} is not installed (scripts/install-bench-deps.sh installs it)"
        return None

    def __enter__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="korvane-bench-pulse-"))
        (self.folder / "client.conf").write_text("autospawn = no\n")
        self.env = {
            "XDG_RUNTIME_DIR": str(self.folder),
            "PULSE_SERVER": f"unix:{self.folder / 'pulse' / 'native'}",
            "PULSE_SINK": SINK,
            "PULSE_CLIENTCONFIG": str(self.folder / "client.conf"),
            "PULSE_COOKIE": str(self.folder / "cookie"),
            "SDL_AUDIODRIVER": "pulseaudio",
        }
        log = self.folder / "daemon.log"
        with open(log, "w") as output:
            # As root the daemon warns that it is meant for a user session, and runs: it gets a
            # home of its own here so that it writes nothing into root's.
            self.process = subprocess.Popen([
                "pulseaudio", "--daemonize=no", "--system=false", "-n", "--use-pid-file=no",
                "--exit-idle-time=-1", "--disallow-exit", "--disallow-module-loading",
                "--realtime=no", "--log-target=stderr",
                f"--load=module-null-sink sink_name={SINK} rate={SINK_RATE} channels=2 norewinds=1",
                "--load=module-native-protocol-unix auth-anonymous=1",
            ], env=dict(self.client_env(), HOME=str(self.folder)), stdin=subprocess.DEVNULL,
                stdout=output, stderr=output, preexec_fn=die_with_parent)
        deadline = time.monotonic() + 10
        while subprocess.run(["pactl", "info"], env=self.client_env(),
                             capture_output=True).returncode:
            if self.process.poll() is not None or time.monotonic() > deadline:
                text = log.read_text()
                self.__exit__()
                raise RuntimeError(f"the sound server did not start:\n{text}")
            time.sleep(0.05)
        return self

    def client_env(self, **more):
        return dict(os.environ, **self.env, **more)

    def __exit__(self, *_exception):
        end_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def end_process(process, grace=5):
    """Ends a child: asked first, then killed when it has not ended within `grace` seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Watch:
    """Watches `points` of the X screen (root coordinates) from a process of its own and, given a
    SoundServer, records its sink's monitor, until `stop`, which returns a WatchRecord.

    The points are read as one image per poll, at about 2 kHz; each point gives a bit, brightness
    above half, and the bits make the value (point i is bit i). Points on one row are read
    atomically: an image reaches the screen row by row, never half a row."""

    def __init__(self, points, server=None):
        self.folder = Path(tempfile.mkdtemp(prefix="korvane-bench-watch-"))
        config = {"points": [list(map(int, p)) for p in points], "folder": str(self.folder),
                  "capture": server is not None}
        env = server.client_env() if server is not None else dict(os.environ)
        self.process = subprocess.Popen(
            [sys.executable, str(Path(__file__).resolve()), "watch", json.dumps(config)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True,
            preexec_fn=die_with_parent)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        answer = self.process.stdout.readline().strip() if ready else "no answer in 20 s"
        if answer != "ready":
            self.process.kill()
            self.process.wait()
            shutil.rmtree(self.folder, ignore_errors=True)
            raise RuntimeError(f"the screen watch did not start: {answer}")

    def stop(self):
        self.process.stdin.write("stop\n")
        self.process.stdin.close()
        self.process.wait(60)
        try:
            return WatchRecord(self.folder)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


class WatchRecord:
    """What a Watch saw. `screen`: (lo, hi, value) for each change, the change having reached the
    screen between the monotonic times lo and hi. `sound`: a SoundRecord, or None."""

    def __init__(self, folder):
        data = json.loads((folder / "screen.json").read_text())
        self.screen = [tuple(change) for change in data["changes"]]
        self.polls, self.poll_seconds = data["polls"], data["seconds"]
        self.longest_gap = data["gap"]
        self.sink_latency = data.get("sink_latency", [])
        self.sound = None
        if (folder / "sound.raw").exists():
            configured = sorted(rendering for _, rendering in self.sink_latency)
            step = (configured[len(configured) // 2] / 1e6 if configured
                    else CAPTURE_LATENCY_MS / 1000)
            self.sound = SoundRecord(folder, step)

    def onsets(self, value):
        """(estimate, error bound) of each change to `value`, in seconds."""
        return [((lo + hi) / 2, (hi - lo) / 2) for lo, hi, seen in self.screen[1:]
                if seen == value]


class SoundRecord:
    """The monitor's samples, with the monotonic time at which each read of the recording pipe
    returned and the count of samples it completed.

    The time of sample n comes from the lower envelope of (arrival - end / rate) over the reads
    within a second of n: a read can only arrive late (the server, the recorder and the pipe add
    delay, never remove it), and the null sink runs on the monotonic clock, so the earliest reads
    give the sample clock. The sink hands a block to its monitor when it renders it, one render
    step (`step`, what the sink renders for) before the block's end is due, so the step is added:
    a sample's time is then the moment the sink's clock plays it, as the server's own latency
    reports tell a client (the method check in bench/video.py compares the two)."""

    WINDOW = 1.0

    def __init__(self, folder, step):
        import numpy

        self.samples = numpy.fromfile(folder / "sound.raw", dtype="<i2")
        reads = numpy.load(folder / "reads.npy")
        self.arrivals, self.ends = reads[:, 0], reads[:, 1]
        self.offsets = self.arrivals - self.ends / SINK_RATE
        self.step = step

    def _envelope(self, index):
        import numpy

        span = self.WINDOW * SINK_RATE
        low, high = numpy.searchsorted(self.ends, [index - span, index + span])
        if high <= low:
            raise ValueError(f"no read of the recording near sample {index}")
        return self.offsets[low:high].min()

    def time_of(self, index):
        return index / SINK_RATE + self._envelope(index) + self.step

    def clicks(self, threshold=0.3, quiet=0.3):
        """Sample indices where the level first exceeds `threshold` of the loudest sample (a
        player may play softer than the clip) after at least `quiet` seconds below it; none when
        the recording is all but silent."""
        import numpy

        level = numpy.abs(self.samples.astype(numpy.int32))
        peak = int(level.max(initial=0))
        if peak < 0.02 * 32768:
            return []
        loud = numpy.flatnonzero(level > threshold * peak)
        starts = numpy.concatenate(([True], numpy.diff(loud) > quiet * SINK_RATE))
        return [int(i) for i in loud[starts]]

    def stamp_quality(self):
        """(median and 99th percentile of the reads' lateness over the envelope, the sink's clock
        against the monotonic clock in parts per million, the envelope's largest distance from
        a straight line), in seconds. The null sink steps its clock in whole microseconds, so
        it runs some tens of ppm off, as a sound card's crystal does; the window follows that.
        A distance beyond a millisecond would mean that the recording lost samples."""
        import numpy

        step = int(self.WINDOW * SINK_RATE)
        centres = numpy.arange(step, int(self.ends[-1]) - step + 1, step)
        lows = numpy.array([self._envelope(i) for i in centres])
        late = [self.offsets[k] - self._envelope(self.ends[k])
                for k in range(0, len(self.ends), max(1, len(self.ends) // 2000))]
        ppm = distance = 0.0
        if len(lows) >= 2:
            slope, intercept = numpy.polyfit(centres / SINK_RATE, lows, 1)
            ppm = -slope * 1e6
            distance = float(numpy.abs(lows - (slope * centres / SINK_RATE + intercept)).max())
        return float(numpy.median(late)), float(numpy.percentile(late, 99)), ppm, distance


class KnownClicks:
    """Clicks played into the sound server through libpulse's simple API, each with the time at
    which it reaches the sink by the stream's latency as the server reports it: the known side of
    the method check. A thread writes 2.5 ms blocks, silence but for a click every 1.2 to 1.8 s,
    and puts each click's time into `times`."""

    BLOCK = 120  # samples

    def __init__(self, server, count, click):
        import ctypes

        class SampleSpec(ctypes.Structure):
            _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32),
                        ("channels", ctypes.c_uint8)]

        class BufferAttributes(ctypes.Structure):
            _fields_ = [(name, ctypes.c_uint32)
                        for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]

        self.library = pulse = ctypes.CDLL("libpulse-simple.so.0")
        pulse.pa_simple_new.restype = ctypes.c_void_p
        pulse.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.POINTER(SampleSpec), ctypes.c_void_p,
                                        ctypes.POINTER(BufferAttributes),
                                        ctypes.POINTER(ctypes.c_int)]
        pulse.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_int)]
        pulse.pa_simple_get_latency.restype = ctypes.c_uint64
        pulse.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        pulse.pa_simple_drain.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        pulse.pa_simple_free.argtypes = [ctypes.c_void_p]
        unset = 0xFFFFFFFF
        self.error = ctypes.c_int(0)
        self.stream = pulse.pa_simple_new(
            server.env["PULSE_SERVER"].encode(), b"korvane-bench", 1, SINK.encode(),
            b"known clicks", ctypes.byref(SampleSpec(3, SINK_RATE, 1)), None,  # 3: s16le
            ctypes.byref(BufferAttributes(unset, SINK_RATE * 2 // 100, unset, unset, unset)),
            ctypes.byref(self.error))
        if not self.stream:
            raise RuntimeError(f"libpulse refused the stream (error {self.error.value})")
        self.count, self.click = count, click
        self.times = queue.Queue()
        self.thread = threading.Thread(target=self._play)
        self.thread.start()

    def _play(self):
        import math
        import random

        pulse, error = self.library, self.error
        silence = bytes(2 * self.BLOCK)
        length = round(self.click * SINK_RATE)
        # 3 kHz from phase 0, as in the clip, then silence to a whole number of blocks.
        samples = [round(0.8 * 32767 * math.sin(2 * math.pi * 3000 * n / SINK_RATE))
                   for n in range(length)]
        samples += [0] * (-len(samples) % self.BLOCK)
        click = b"".join(value.to_bytes(2, "little", signed=True) for value in samples)
        chooser = random.Random(5)
        for _ in range(self.count):
            # The first gap also fills the stream's buffer, so the latency read is steady.
            for _ in range(chooser.randint(480, 720)):
                pulse.pa_simple_write(self.stream, silence, len(silence), error)
            latency = pulse.pa_simple_get_latency(self.stream, error)
            now = time.monotonic()
            pulse.pa_simple_write(self.stream, click, len(click), error)
            self.times.put(now + latency / 1e6)
        for _ in range(200):
            pulse.pa_simple_write(self.stream, silence, len(silence), error)
        pulse.pa_simple_drain(self.stream, error)
        self.times.put(None)

    def close(self):
        self.thread.join()
        self.library.pa_simple_free(self.stream)


def _watch(config):
    """The watch process: polls the screen on the main thread, reads the recording on another,
    takes commands on stdin ("stop")."""
    import ctypes

    import numpy

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetSubImage.restype = ctypes.POINTER(XImage)
    x11.XGetSubImage.argtypes = x11.XGetImage.argtypes + [ctypes.POINTER(XImage), ctypes.c_int,
                                                         ctypes.c_int]
    z_pixmap, all_planes = 2, (1 << 64) - 1

    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the X display", flush=True)
        return
    root = x11.XDefaultRootWindow(display)
    points = config["points"]
    left, top = min(x for x, _ in points), min(y for _, y in points)
    width = max(x for x, _ in points) - left + 1
    height = max(y for _, y in points) - top + 1
    image = x11.XGetImage(display, root, left, top, width, height, all_planes, z_pixmap)
    if not image or image.contents.bits_per_pixel != 32:
        print("the screen is not 32 bits per pixel", flush=True)
        return
    pitch = image.contents.bytes_per_line
    data = image.contents.data
    offsets = [(y - top) * pitch + (x - left) * 4 for x, y in points]

    folder = Path(config["folder"])
    stopping = threading.Event()
    sound = {"chunks": [], "reads": [], "latency": []}
    first_read = threading.Event()

    def record():
        parec = subprocess.Popen([
            "parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", f"--rate={SINK_RATE}",
            "--channels=1", f"--latency-msec={CAPTURE_LATENCY_MS}",
        ], stdout=subprocess.PIPE, preexec_fn=die_with_parent)
        descriptor, total = parec.stdout.fileno(), 0
        while not stopping.is_set():
            chunk = os.read(descriptor, 1 << 16)
            arrival = time.monotonic()
            if not chunk:
                break
            sound["chunks"].append(chunk)
            total += len(chunk)
            sound["reads"].append((arrival, total // 2))
            first_read.set()
        parec.terminate()
        parec.wait()

    def sink_latency():
        # What the sink reports while the player plays: its latency and the one it renders for.
        while not stopping.wait(5):
            text = subprocess.run(["pactl", "list", "sinks"], capture_output=True,
                                  text=True).stdout
            for line in text.splitlines():
                if line.strip().startswith("Latency:"):
                    numbers = [int(word) for word in line.replace(",", " ").split()
                               if word.isdigit()]
                    sound["latency"].append(numbers)

    def commands():
        for line in sys.stdin:
            if line.strip() == "stop":
                break
        stopping.set()

    helpers = [threading.Thread(target=commands, daemon=True)]
    if config["capture"]:
        helpers += [threading.Thread(target=record), threading.Thread(target=sink_latency)]
    for helper in helpers:
        helper.start()
    if config["capture"] and not first_read.wait(10):
        print("the recording gave nothing in 10 s", flush=True)
        os._exit(1)

    changes, last, before_last = [], None, None
    polls, gap, started = 0, 0.0, time.monotonic()
    while not stopping.is_set():
        before = time.monotonic()
        x11.XGetSubImage(display, root, left, top, width, height, all_planes, z_pixmap, image,
                         0, 0)
        after = time.monotonic()
        value = 0
        for bit, offset in enumerate(offsets):
            if data[offset] + data[offset + 1] + data[offset + 2] > 384:
                value |= 1 << bit
        if value != last:
            changes.append((before if before_last is None else before_last, after, value))
            last = value
        if before_last is not None:
            gap = max(gap, before - before_last)
        before_last = before
        polls += 1
        if polls == 1:
            print("ready", flush=True)
        time.sleep(0.0003)
    seconds = time.monotonic() - started
    for helper in helpers[1:]:
        helper.join()
    result = {"changes": changes, "polls": polls, "seconds": seconds, "gap": gap,
              "sink_latency": sound["latency"]}
    (folder / "screen.json").write_text(json.dumps(result))
    if config["capture"]:
        (folder / "sound.raw").write_bytes(b"".join(sound["chunks"]))
        numpy.save(folder / "reads.npy", numpy.array(sound["reads"], dtype=float))


if __name__ == "__main__" and sys.argv[1:2] == ["watch"]:
    _watch(json.loads(sys.argv[2]))
