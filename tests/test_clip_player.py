"""ClipPlayer: its frame, buttons and player, on a real Tk with clips made by ffmpeg."""

import subprocess
import time
import tkinter as tk
from pathlib import Path

import pytest

import ClipPlayer
import tkVideoPlayer
from conftest import stacking_order, thread_ids


@pytest.fixture(scope="session")
def clip(tmp_path_factory):
    """A clip red for its first second and blue for its second."""
    path = tmp_path_factory.mktemp("clip_player") / "red_blue.mp4"
    subprocess.run([
        "ffmpeg", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "color=c=red:s=160x120:r=30:d=1",
        "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=30:d=1",
        "-filter_complex", "[0][1]concat=n=2:v=1", "-pix_fmt", "yuv420p", str(path),
    ], check=True)
    return path


def make(container, clip, **given):
    args = dict(frame=container, id="clip", width=320, height=240, type="video", pos_x=30,
                pos_y=40, video_link=str(clip), zIndex=1)
    args.update(given)
    return ClipPlayer.ClipPlayer(**args)


def pump(root, seconds, until=lambda: False):
    start = time.monotonic()
    while time.monotonic() - start < seconds and not until():
        root.update()
        time.sleep(0.002)


def colour(player):
    photo = player.snapshot()
    r, g, b = photo.get(photo.width() // 2, photo.height() // 2)
    if r > 200 and g + b < 60:
        return "red"
    if b > 200 and r + g < 60:
        return "blue"
    return (r, g, b)


# -- module and class --------------------------------------------------------------------------

def test_module_binds_utils_tk_the_component_and_the_class_in_order():
    import korvane.shared.utils as utils

    assert [n for n in vars(ClipPlayer) if not n.startswith("__")] == [
        "utils", "tk", "TkinterVideo", "ClipPlayer"]
    assert ClipPlayer.utils is utils and ClipPlayer.tk is tk
    assert ClipPlayer.TkinterVideo is tkVideoPlayer.TkinterVideo
    cls = ClipPlayer.ClipPlayer
    assert cls.__bases__ == (object,)
    assert [n for n in vars(cls) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "load", "pack", "play", "pause", "destroy", "set_zindex"]


def test_arguments_by_position_and_the_interpreters_errors(container, clip):
    player = ClipPlayer.ClipPlayer(container, "c", 100, 80, "video", 0, 0, "x.mp4", 2)
    assert player.rowCol is None
    with pytest.raises(TypeError):
        ClipPlayer.ClipPlayer(container, "c", 100)
    with pytest.raises(TypeError):
        make(container, clip, colour="red")
    with pytest.raises(TypeError):
        player.play(1)


# -- construction ------------------------------------------------------------------------------

def test_members_in_order_and_the_frame_placed(container, clip):
    player = make(container, clip)
    assert list(vars(player)) == [
        "id", "frame", "width", "height", "type", "pos_x", "pos_y", "video_link", "zIndex",
        "player", "rowCol", "video_frame", "play_button", "pause_button"]
    assert player.player is None and player.frame is container
    frame = player.video_frame
    assert isinstance(frame, tk.Frame) and frame.master is container
    assert (int(frame["width"]), int(frame["height"])) == (320, 240)
    info = frame.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("30", "40", "320", "240")
    assert frame.zIndex == 1


@pytest.mark.parametrize("row_col", [(2, 5), (0, 0), [1, 3]])
def test_a_cell_grids_the_frame_column_first(container, clip, row_col):
    frame = make(container, clip, rowCol=row_col).video_frame
    info = frame.grid_info()
    assert (info["column"], info["row"]) == tuple(row_col) and frame.place_info() == {}


@pytest.mark.parametrize("row_col, error", [((3,), IndexError), (7, TypeError)])
def test_a_bad_cell_stops_construction_after_the_frame(container, clip, row_col, error):
    before = set(container.winfo_children())
    with pytest.raises(error):
        make(container, clip, rowCol=row_col)
    (frame,) = set(container.winfo_children()) - before
    assert frame.winfo_manager() == "" and frame.winfo_children() == []
    assert frame.bind("<Destroy>") == ""


def test_buttons_are_made_but_not_laid_out(container, clip):
    player = make(container, clip)
    for button, text in [(player.play_button, "Play"), (player.pause_button, "Pause")]:
        assert button.master is player.video_frame and button["text"] == text
        assert button.winfo_manager() == ""
    assert player.video_frame.bind("<Destroy>") != ""


# -- operations --------------------------------------------------------------------------------

def test_before_load_pack_play_and_pause_do_nothing(container, clip, tk_errors):
    player = make(container, clip)
    assert player.pack() is None and player.play() is None and player.pause() is None
    assert player.video_frame.pack_slaves() == []
    assert not tk_errors


def test_load_and_pack_lay_out_the_player_above_the_buttons(container, clip):
    player = make(container, clip)
    assert player.load() is None
    video = player.player
    assert isinstance(video, tkVideoPlayer.TkinterVideo) and video.master is player.video_frame
    assert video.winfo_manager() == ""
    assert colour(video) == "red"
    player.pack()
    container.update()
    assert player.video_frame.pack_slaves() == [video, player.play_button, player.pause_button]
    info = video.pack_info()
    assert (info["expand"], info["fill"]) == (1, "both")
    assert [player.play_button.pack_info()["side"], player.pause_button.pack_info()["side"]] == [
        "left", "left"]
    assert video.winfo_y() < player.play_button.winfo_y()
    assert player.play_button.winfo_x() < player.pause_button.winfo_x()
    # The picture fills the label above the buttons (inside its border), stretched.
    assert video.winfo_width() == 320
    width, height = (int(video.tk.call("image", size, video["image"]))
                     for size in ("width", "height"))
    assert (width, height) == (video.winfo_width() - 2, video.winfo_height() - 2)
    player.pack()
    assert player.video_frame.pack_slaves() == [video, player.play_button, player.pause_button]


def test_the_buttons_play_and_pause(container, clip, tk_errors):
    player = make(container, clip)
    player.load()
    player.pack()
    player.play_button.invoke()
    pump(container, 1.3)
    player.pause_button.invoke()
    held = player.player.stats()
    pump(container, 0.5)
    assert colour(player.player) == "blue" and player.player.stats() == held
    ended = []
    player.player.bind("<<Ended>>", lambda e: ended.append(e))
    player.play()
    pump(container, 2, lambda: ended)
    assert ended and colour(player.player) == "blue"
    assert not tk_errors


def test_the_link_reaches_the_player_unchanged(container, clip):
    player = make(container, clip, video_link=Path(clip))
    player.load()
    assert colour(player.player) == "red"
    missing = clip.parent / "missing.mp4"
    player = make(container, clip, video_link=missing)
    with pytest.raises(FileNotFoundError) as raised:
        player.load()
    assert raised.value.filename == str(missing)
    assert isinstance(player.player, tkVideoPlayer.TkinterVideo)  # set before its load failed


def test_a_second_load_adds_a_player_and_operations_go_to_it(container, clip):
    player = make(container, clip)
    player.load()
    first = player.player
    player.load()
    second = player.player
    assert second is not first
    assert set(player.video_frame.winfo_children()) >= {first, second}
    player.play()
    pump(container, 0.4)
    player.pause()
    assert first.stats()["presented"] == 1 and second.stats()["presented"] > 5


# -- destruction -------------------------------------------------------------------------------

def test_destroy_without_a_player_removes_only_the_buttons(container, clip):
    player = make(container, clip)
    assert player.destroy() is None
    assert player.video_frame.winfo_exists() and player.video_frame.winfo_children() == []
    assert not player.play_button.winfo_exists() and not player.pause_button.winfo_exists()
    assert player.video_frame.place_info()["width"] == "320"


def test_a_direct_destroy_leaves_the_frame_and_runs_again_with_it(container, clip, tk_errors):
    player = make(container, clip)
    player.load()
    player.pack()
    video = player.player
    player.destroy()
    assert not video.winfo_exists() and player.player is video
    assert player.video_frame.winfo_exists() and player.video_frame.winfo_manager() == "place"
    # The binding runs destroy again with the frame: it removes whatever `player` is then.
    stand_in = tk.Label(container)
    player.player = stand_in
    player.video_frame.destroy()
    container.update()
    assert not stand_in.winfo_exists() and not tk_errors


@pytest.mark.parametrize("destroyed", ["video_frame", "container"])
def test_destroying_the_windows_while_playing_leaves_nothing_running(tk_root, clip, tk_errors,
                                                                   destroyed):
    before = thread_ids()
    holder = tk.Frame(tk_root)
    holder.place(x=0, y=0, width=400, height=300)
    player = make(holder, clip)
    player.load()
    player.pack()
    player.play()
    pump(tk_root, 0.3)
    (player.video_frame if destroyed == "video_frame" else holder).destroy()
    assert thread_ids() <= before
    counts = player.player.stats()
    pump(tk_root, 2.2)
    assert player.player.stats() == counts
    player.destroy()  # the host may call it again: no error
    player.play()
    assert not tk_errors
    if destroyed == "video_frame":
        holder.destroy()


# -- stacking ----------------------------------------------------------------------------------

def test_set_zindex_walks_the_frame_among_its_siblings(container, clip):
    upper = tk.Frame(container)
    upper.place(x=0, y=10, width=50, height=50)
    upper.zIndex = 5
    lower = tk.Frame(container)
    lower.place(x=0, y=200, width=50, height=50)
    lower.zIndex = 3
    player = make(container, clip, pos_y=100, zIndex=4)
    container.update()
    assert player.set_zindex() is None
    # By y: upper, player, lower; then the higher rank 5 goes below the player.
    assert stacking_order(container) == [player.video_frame, upper, lower]
    player.zIndex = 9
    player.set_zindex()
    assert stacking_order(container) == [upper, player.video_frame, lower]
    assert player.video_frame.zIndex == 9
    # The frame's rank counts in a sibling's own walk: 9 is above 0, so it goes below.
    other = make(container, clip, pos_y=150, zIndex=0)
    container.update()
    other.set_zindex()
    assert stacking_order(container) == [other.video_frame, upper, player.video_frame, lower]
