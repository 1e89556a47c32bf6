"""The video component's sound on SDL's real device path: its disk driver writes every sample
that reaches the device into a file, which the tests read.

SDL picks its driver once per process, so each run is a process of its own that plays several
scenes, each into a file of its own (the driver opens the file named when a device opens, at
the load of a clip). The driver paces itself by sleeping, within a few per cent of real time,
and writes silence while paused: the tests judge what the files hold, not how fast they grew.
"""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import tkVideoPlayer

RATE = 48000

SCENES = r'''
import json, os, sys, threading, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

folder = sys.argv[1]
clips = json.loads(sys.argv[2])
scenes = sys.argv[3].split(",")
root = tk.Tk()
root.geometry("200x150+0+0")
report = {}


def pump(seconds, until=lambda: False):
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        root.update()
        time.sleep(0.002)
    return time.monotonic() - start


def player(scene, clip, **options):
    # The device opens at the load: its file is the scene's.
    os.environ["SDL_DISKAUDIOFILE"] = os.path.join(folder, scene + ".raw")
    video = TkinterVideo(root, **options)
    video.place(x=0, y=0, width=200, height=150)
    ended = []
    video.bind("<<Ended>>", lambda _e: ended.append(time.monotonic()))
    video.load(clips[clip])
    return video, ended


def finish(scene, video, **found):
    report[scene] = dict(info=video.info(), stats=video.stats(), **found)
    video.destroy()


def threads():
    return set(os.listdir("/proc/self/task"))


def open_files():
    found = set()
    for fd in os.listdir("/proc/self/fd"):
        try:
            found.add(os.readlink(f"/proc/self/fd/{fd}"))
        except OSError:
            pass
    return found


for scene in scenes:
    if scene == "tone":  # to the end: all of the tone, once
        video, ended = player(scene, "tone")
        start = time.monotonic()
        video.play()
        pump(6, lambda: ended)
        finish(scene, video, took=ended[0] - start if ended else None)
    elif scene == "muted":
        video, ended = player(scene, "tone", muted=True)
        video.play()
        pump(6, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "half":  # set after construction, before playing
        video, ended = player(scene, "tone")
        video.volume = 0.5
        video.play()
        pump(6, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "pause":
        video, ended = player(scene, "tone")
        video.play()
        pump(0.5)
        video.pause()
        pump(1.0)
        video.play()
        pump(6, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "seek":  # 440 Hz for a second, then 880 Hz
        video, ended = player(scene, "two_tones")
        video.play()
        pump(0.3)
        video.seek(1.5)
        pump(6, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "slow device":  # a device that plays at half speed: the pictures follow it
        os.environ["SDL_DISKAUDIODELAY"] = sys.argv[4]
        video, ended = player(scene, "tone")
        del os.environ["SDL_DISKAUDIODELAY"]
        start = time.monotonic()
        video.play()
        pump(1.0)
        halfway = video.position()
        pump(6, lambda: ended)
        finish(scene, video, took=ended[0] - start if ended else None, after_a_second=halfway)
    elif scene == "silent clip":
        video, ended = player(scene, "no_sound")
        start = time.monotonic()
        video.play()
        pump(6, lambda: ended)
        finish(scene, video, took=ended[0] - start if ended else None)
    elif scene == "ramp":  # the counter's clip to its end, unpaused
        video, ended = player(scene, "ramp")
        video.play()
        pump(8, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "ramp paused":  # paused at odd moments: at once, after a callback, mid-block
        video, ended = player(scene, "ramp")
        for playing, paused in [(0.0, 0.05), (0.31, 0.2), (0.013, 0.1), (0.5, 0.0), (0.217, 0.3),
                                (0.004, 0.05), (0.67, 0.15)]:
            video.play()
            pump(playing)
            video.pause()
            pump(paused)
        video.play()
        pump(8, lambda: ended)
        finish(scene, video, ended=bool(ended))
    elif scene == "destroyed":  # while the sound plays: no thread, no open device
        before = threads()
        video, ended = player(scene, "tone")
        video.play()
        pump(0.4)
        path = os.path.join(folder, scene + ".raw")
        playing = path in open_files() and len(threads() - before) > 0
        video.destroy()
        report[scene] = dict(playing=playing, file_open=path in open_files(),
                             threads_left=len(threads() - before))
print(json.dumps(report))
'''


@pytest.fixture(scope="module")
def sound_clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sound_clips")
    sources = {
        # 1.5 s of a 440 Hz tone with 1.5 s of pictures.
        "tone": ["-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=1.5",
                 "-f", "lavfi", "-i", f"sine=f=440:r={RATE}:d=1.5"],
        "two_tones": ["-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=2",
                      "-f", "lavfi", "-i", f"sine=f=440:r={RATE}:d=1",
                      "-f", "lavfi", "-i", f"sine=f=880:r={RATE}:d=1",
                      "-filter_complex", "[1][2]concat=n=2:v=0:a=1[a]", "-map", "0:v",
                      "-map", "[a]"],
        "no_sound": ["-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=1.5"],
    }
    paths = {}
    for name, source in sources.items():
        path = folder / f"{name}.mp4"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *source, "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-b:a", "128k", str(path)], check=True)
        paths[name] = str(path)
    return paths


# The counter's values: 1 to RAMP_TOP over and over, never 0, so that the silence written while
# paused is told apart from every sample of it.
RAMP_TOP = 30000


@pytest.fixture(scope="module")
def ramp_clip(tmp_path_factory):
    """3 s of pictures with a counter as its sound, stored as it is (PCM at the device's rate),
    in blocks of 700 samples that the device's 1024-frame callbacks cut in the middle."""
    folder = tmp_path_factory.mktemp("ramp_clip")
    raw = folder / "ramp.raw"
    (np.arange(3 * RATE) % RAMP_TOP + 1).astype("<i2").tofile(raw)
    path = folder / "ramp.mkv"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=3",
                    "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-i", str(raw),
                    "-af", "asetnsamples=n=700:p=0", "-pix_fmt", "yuv420p",
                    "-c:a", "pcm_s16le", str(path)], check=True)
    return {"ramp": str(path)}


def run_scenes(folder, clips, scenes, driver="disk"):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]),
               SDL_AUDIODRIVER=driver)
    # The disk driver's pause after each callback's worth, in ms: twice the 1024 frames at 48 kHz
    # that the player asks for, for the slow device.
    slow = str(2 * 1024 * 1000 // RATE)
    result = subprocess.run([sys.executable, "-c", SCENES, str(folder), json.dumps(clips),
                             ",".join(scenes), slow], capture_output=True, text=True, env=env,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1])


def samples(folder, scene, info):
    """The first channel of what the device got, as floats in [-1, 1]."""
    data = np.fromfile(folder / f"{scene}.raw", dtype=np.int16)
    channels = info["audio"]["channels"]
    return data[: len(data) // channels * channels].reshape(-1, channels)[:, 0] / 32768.0


def loud(wave, rate, window=0.01):
    """Which windows of `window` seconds hold sound rather than silence."""
    size = int(rate * window)
    blocks = wave[: len(wave) // size * size].reshape(-1, size)
    return np.sqrt((blocks ** 2).mean(axis=1)) > 0.01


def frequency(wave, rate):
    """The tone's frequency by its rising zero crossings."""
    crossings = np.flatnonzero((wave[:-1] < 0) & (wave[1:] >= 0))
    return (len(crossings) - 1) / ((crossings[-1] - crossings[0]) / rate)


def sound_seconds(wave, rate):
    return loud(wave, rate).sum() * 0.01


def sound_of(wave, rate):
    """The samples of the windows that hold sound, in order."""
    size = int(rate * 0.01)
    windows = loud(wave, rate)
    return wave[: len(windows) * size][windows.repeat(size)]


@pytest.fixture(scope="module")
def played(sound_clips, tmp_path_factory):
    folder = tmp_path_factory.mktemp("sound_out")
    scenes = ["tone", "muted", "half", "pause", "seek", "slow device", "silent clip", "destroyed"]
    return folder, run_scenes(folder, sound_clips, scenes)


def test_the_tone_reaches_the_device_once_and_whole(played):
    folder, report = played
    scene = report["tone"]
    audio = scene["info"]["audio"]
    assert audio["device"] and audio["error"] is None and audio["codec"] == "aac"
    rate = audio["rate"]
    wave = samples(folder, "tone", scene["info"])
    assert abs(frequency(sound_of(wave, rate), rate) - 440) < 2
    # 1.5 s of sound, all of it and no more, ending with the pictures.
    assert 1.4 < sound_seconds(wave, rate) < 1.6
    assert scene["took"] is not None and 1.4 < scene["took"] < 2.0
    assert scene["stats"]["decoded"] == 45 and scene["stats"]["presented"] > 40


def test_muted_is_exact_silence_and_half_volume_halves_the_amplitude(played):
    folder, report = played
    muted = np.fromfile(folder / "muted.raw", dtype=np.int16)
    assert report["muted"]["ended"] and len(muted) > RATE and not muted.any()
    rate = report["tone"]["info"]["audio"]["rate"]
    full = samples(folder, "tone", report["tone"]["info"])
    half = samples(folder, "half", report["half"]["info"])
    assert report["half"]["ended"]
    peak = np.percentile(np.abs(sound_of(full, rate)), 99)
    half_peak = np.percentile(np.abs(sound_of(half, rate)), 99)
    assert half_peak / peak == pytest.approx(0.5, abs=0.02)


def test_pause_stops_the_samples_and_play_goes_on_where_it_was(played):
    folder, report = played
    rate = report["pause"]["info"]["audio"]["rate"]
    windows = loud(samples(folder, "pause", report["pause"]["info"]), rate)
    assert report["pause"]["ended"]
    # All of the tone once, with a second of silence in it.
    assert 1.4 < windows.sum() * 0.01 < 1.6
    first, last = np.flatnonzero(windows)[[0, -1]]
    inside = windows[first:last + 1]
    gaps = np.diff(np.flatnonzero(np.diff(np.concatenate([[1], inside, [1]]))))[::2]
    assert max(gaps) * 0.01 > 0.85


def test_a_seek_goes_on_with_the_sound_of_the_new_time(played):
    folder, report = played
    info = report["seek"]["info"]
    rate = info["audio"]["rate"]
    wave = samples(folder, "seek", info)
    windows = loud(wave, rate)
    # 0.3 s of the first tone, then the last 0.5 s of the second.
    assert 0.7 < windows.sum() * 0.01 < 0.9
    sound = sound_of(wave, rate)
    head, tail = sound[: int(rate * 0.25)], sound[-int(rate * 0.4):]
    assert abs(frequency(head, rate) - 440) < 3
    assert abs(frequency(tail, rate) - 880) < 3


def test_the_pictures_follow_what_the_device_has_played(played):
    folder, report = played
    scene = report["slow device"]
    rate = scene["info"]["audio"]["rate"]
    # At half speed the 1.5 s clip takes 3 s, all of its sound played and its pictures shown.
    assert scene["took"] is not None and 2.6 < scene["took"] < 3.6
    assert 0.3 < scene["after_a_second"] < 0.65
    assert 1.4 < sound_seconds(samples(folder, "slow device", scene["info"]), rate) < 1.6
    assert scene["stats"]["presented"] > 40


def test_a_clip_without_sound_plays_at_real_speed(played):
    scene = played[1]["silent clip"]
    assert scene["info"]["audio"] is None
    assert scene["took"] is not None and 1.4 < scene["took"] < 1.8


def test_destruction_while_sound_plays_closes_the_device_and_leaves_no_thread(played):
    scene = played[1]["destroyed"]
    assert scene == {"playing": True, "file_open": False, "threads_left": 0}


def test_without_a_device_the_video_plays_on_its_own_clock(sound_clips, tmp_path):
    report = run_scenes(tmp_path, sound_clips, ["tone"], driver="no-such-driver")
    scene = report["tone"]
    audio = scene["info"]["audio"]
    assert audio["device"] is None and audio["error"], audio
    assert (audio["rate"], audio["channels"], audio["codec"]) == (RATE, 1, "aac")
    assert scene["took"] is not None and 1.4 < scene["took"] < 1.8
    assert scene["stats"]["decoded"] == 45


def test_pauses_neither_repeat_nor_skip_a_sample(ramp_clip, tmp_path):
    report = run_scenes(tmp_path, ramp_clip, ["ramp", "ramp paused"])
    heard = {}
    for scene in ["ramp", "ramp paused"]:
        info = report[scene]["info"]
        assert report[scene]["ended"]
        assert (info["audio"]["rate"], info["audio"]["channels"]) == (RATE, 1)
        data = np.fromfile(tmp_path / f"{scene}.raw", dtype=np.int16)
        heard[scene] = data[data != 0]  # the silence written while paused (or held) removed
    unpaused, paused = heard["ramp"], heard["ramp paused"]
    # The counter plays on by one at each sample: none repeated, none skipped.
    steps = np.diff(paused.astype(np.int64))
    wrong = np.flatnonzero((steps != 1) & (steps != 1 - RAMP_TOP))
    assert not wrong.size, f"jumps at {wrong[:5]}: {steps[wrong[:5]]}"
    assert len(paused) == len(unpaused) and np.array_equal(paused, unpaused)


# Two players on a sound server of the test's own: SDL's pulseaudio driver plays into its null
# sink; what each player's clock takes for its latency, and what the server lists.
ON_A_SERVER = r'''
import json, re, subprocess, sys, time, tkinter as tk
from tkVideoPlayer import TkinterVideo

root = tk.Tk()
videos = [TkinterVideo(root) for _ in range(2)]
for video in videos:
    video.pack()
    video.load(sys.argv[1])
    video.play()
# A new null sink starts at a latency of a second or two, which drains as it plays: the
# figures are compared once it has.
start = time.monotonic()
while time.monotonic() - start < 2.5:
    root.update()
    time.sleep(0.005)
listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
streams = {}
for block in listing.split("\n\n"):
    name = re.search(r'media.name = "([^"]*)"', block)
    found = re.findall(r"(?:Buffer|Sink) Latency: ([0-9.]+) usec", block)
    if name and len(found) == 2:
        streams[name.group(1)] = sum(map(float, found)) / 1e6
print(json.dumps({"sound": [video.timings()["sound"] for video in videos], "streams": streams}))
'''


@pytest.fixture
def sound_server(tmp_path):
    """The environment of a client of a pulseaudio daemon started for the test, or a skip."""
    import shutil
    if shutil.which("pulseaudio") is None or shutil.which("pactl") is None:
        pytest.skip("pulseaudio is not installed (scripts/install-deps.sh installs it)")
    (tmp_path / "client.conf").write_text("autospawn = no\n")
    env = dict(os.environ, XDG_RUNTIME_DIR=str(tmp_path), HOME=str(tmp_path),
               PULSE_SERVER=f"unix:{tmp_path / 'pulse' / 'native'}",
               PULSE_CLIENTCONFIG=str(tmp_path / "client.conf"),
               PULSE_COOKIE=str(tmp_path / "cookie"))
    # Not the sanitizer's: the daemon is none of ours.
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        env.pop(name, None)
    daemon = subprocess.Popen(
        ["pulseaudio", "--daemonize=no", "--system=false", "-n", "--use-pid-file=no",
         "--exit-idle-time=-1", "--realtime=no", "--log-target=stderr",
         "--load=module-null-sink sink_name=test rate=48000 channels=2",
         "--load=module-native-protocol-unix auth-anonymous=1"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(200):
            if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
                break
            assert daemon.poll() is None, daemon.stderr.read().decode()
            subprocess.run(["sleep", "0.05"])
        yield env
    finally:
        daemon.terminate()
        daemon.wait(10)


def test_on_a_sound_server_each_player_takes_the_latency_it_reports(sound_clips, sound_server):
    env = dict(sound_server, PYTHONPATH=os.path.dirname(tkVideoPlayer.__path__[0]),
               SDL_AUDIODRIVER="pulseaudio")
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    result = subprocess.run([sys.executable, "-c", ON_A_SERVER, sound_clips["tone"]],
                            capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    report = json.loads(result.stdout.strip().splitlines()[-1])
    # Two streams of the process, told apart by their names, each with the server's figure.
    assert len(report["streams"]) == 2, report
    for sound in report["sound"]:
        assert sound["driver"] == "pulseaudio" and sound["reported"], sound
        assert 0.001 < sound["latency"] < 0.5, report
        assert sound["callback"] == pytest.approx(1024 / RATE)
    reported = sorted(sound["latency"] for sound in report["sound"])
    listed = sorted(report["streams"].values())
    # The mean of the latest reports against one listing: within the sink's render step.
    assert reported == pytest.approx(listed, abs=0.01)
