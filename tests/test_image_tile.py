"""ImageTile on a real QApplication: pictures written by the tests, real mouse input."""
import contextlib
import io
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import textwrap
import zlib

import pytest
from PyQt5.QtCore import QEvent, QPoint, QPointF, QSize, Qt, QTimer, pyqtSignal
from PyQt5.QtGui import (QColor, QImage, QImageReader, QLinearGradient, QMouseEvent, QPainter,
                         QPen, QPixmap)
from PyQt5.QtTest import QTest
from PyQt5.QtWidgets import QApplication, QLabel, QLineEdit, QWidget

import ImageTile
from korvane.shared import utils

RED, GREEN, BLUE, YELLOW = (QColor(c) for c in ("#ff0000", "#00ff00", "#0000ff", "#ffff00"))


def picture(path, width, height, colours):
    """Writes a picture of four quadrants (top left, top right, bottom left, bottom right)."""
    image = QImage(width, height, QImage.Format_RGB32)
    for y in range(height):
        for x in range(width):
            image.setPixelColor(x, y, colours[(y >= height // 2) * 2 + (x >= width // 2)])
    assert image.save(str(path))


@pytest.fixture
def resources(qapp, tmp_path, monkeypatch):
    folder = tmp_path / "resources"
    folder.mkdir()
    picture(folder / "quads.png", 40, 30, (RED, GREEN, BLUE, YELLOW))
    picture(folder / "blue.png", 8, 8, (BLUE,) * 4)
    (folder / "notes.png").write_text("not a picture")
    monkeypatch.setattr(utils, "RESOURCES_DIR", str(folder))
    return folder


class Window(QWidget):
    """A host window that records the mouse events its children leave to it."""

    def __init__(self):
        super().__init__()
        self.log = []

    def mousePressEvent(self, event):
        self.log.append("window press")

    def mouseReleaseEvent(self, event):
        self.log.append("window release")


@pytest.fixture
def window(qtbot, resources):
    host = Window()
    host.resize(400, 300)
    qtbot.addWidget(host)
    host.show()
    qtbot.waitExposed(host)
    host.activateWindow()
    assert QTest.qWaitForWindowActive(host)
    return host


def make(parent, **given):
    args = dict(
        parent=parent, id="tile", back_color="#ff0000", fore_color="rgba(0, 0, 255, 0.5)",
        font_color_opacity=0.8, bgImageName="quads.png", pos_x=10, pos_y=20, type="image",
        width=100, height=50, zIndex=1,
    )
    args.update(given)
    return ImageTile.ImageTile(**args)


def sheet(colour):
    return f"background-color: {colour};border: 0px solid black;"


def pixels(tile, *points):
    image = tile.grab().toImage()
    return [image.pixelColor(x, y) for x, y in points]


CORNERS = [(0, 0), (99, 0), (0, 49), (99, 49)]


# -- module and class --------------------------------------------------------------------------

def test_module_binds_its_names_and_a_sip_class():
    names = [n for n in vars(ImageTile) if not n.startswith("__")]
    assert names == ["utils", "os", "QLabel", "QPixmap", "Qt", "pyqtSignal", "ImageTile"]
    assert ImageTile.utils is utils
    cls = ImageTile.ImageTile
    assert cls.__bases__ == (QLabel,) and type(cls) is type(QLabel)
    assert isinstance(vars(cls)["clicked"], pyqtSignal)
    members = [n for n in vars(cls) if not n.startswith("__") or n == "__init__"]
    assert members == [
        "clicked", "__init__", "update_styles", "update_image", "mousePressEvent",
        "mouseReleaseEvent", "set_property", "get_property", "set_zindex",
    ]


def test_arguments_by_position_or_keyword_and_the_interpreters_errors(window):
    tile = ImageTile.ImageTile(window, "t", "#000", "#fff", 1, "", 0, 0, "image", 10, 10, 0)
    assert tile.rowCol is None
    assert make(window, rowCol=(1, 2)).rowCol == (1, 2)
    with pytest.raises(TypeError, match="missing 10 required"):
        ImageTile.ImageTile(window, "t")
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        make(window, colour="red")

@pytest.mark.parametrize("parent", [42, "a text"])
def test_a_parent_that_is_no_widget_is_refused(window, parent):
    with pytest.raises(TypeError, match="argument 'parent' has unexpected type"):
        make(parent)


def test_without_a_qapplication_construction_raises_instead_of_aborting():
    code = ("import ImageTile\n"
            "try:\n"
            "    ImageTile.ImageTile(None, 't', '#000', '#fff', 1, '', 0, 0, 'i', 10, 10, 0)\n"
            "except RuntimeError as error:\n"
            "    print('refused:', error)\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ImageTile.__file__))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("refused: ImageTile needs a QApplication")


# -- construction ------------------------------------------------------------------------------

def test_construction_stores_sizes_places_styles_and_shows_the_picture_scaled(window):
    opacity, kind = object(), object()
    tile = make(window, font_color_opacity=opacity, type=kind)
    assert (tile.id, tile.back_color, tile.fore_color) == (
        "tile", "rgba(255, 0, 0, 255)", "rgba(0, 0, 255, 128)")
    assert tile.font_color_opacity is opacity and tile.type is kind
    assert (tile.pos_x, tile.pos_y, tile.width, tile.height, tile.zIndex) == (10, 20, 100, 50, 1)
    assert tile.bgImageName == "quads.png"
    assert list(tile.properties.items()) == [
        ("id", "tile"), ("width", 100), ("height", 50), ("backColor", "#ff0000"),
        ("posX", 10), ("posY", 20),
        ("image", {"enabled": False, "imageName": "", "imageAlign": "", "width": 100,
                   "height": 50}),
        ("background", False), ("bgImageName", "quads.png"),
    ]
    assert list(tile.properties["image"]) == ["enabled", "imageName", "imageAlign", "width",
                                              "height"]
    assert tile.parentWidget() is window
    assert tile.minimumSize() == tile.maximumSize() == tile.size()
    assert (tile.geometry().x(), tile.geometry().y(), tile.size().width(),
            tile.size().height()) == (10, 20, 100, 50)
    assert tile.autoFillBackground()
    assert tile.styleSheet() == sheet("rgba(255, 0, 0, 255)")
    assert tile.hasScaledContents() and tile.pixmap().size().width() == 40
    assert not tile.isVisible()  # showing it is the host's matter
    # Stretched over the whole tile, width and height independently.
    assert pixels(tile, *CORNERS) == [RED, GREEN, BLUE, YELLOW]


def test_without_a_parent_the_tile_is_a_top_level_label(resources, qtbot):
    tile = make(None)
    qtbot.addWidget(tile)
    assert tile.parentWidget() is None and tile.isWindow()


@pytest.mark.parametrize("bad", ["back_color", "fore_color"])
def test_a_colour_error_stops_construction_after_the_earlier_members(window, bad):
    tile = ImageTile.ImageTile.__new__(ImageTile.ImageTile)
    args = dict(parent=window, id="tile", back_color="#ff0000", fore_color="#00ff00",
                font_color_opacity=1, bgImageName="quads.png", pos_x=10, pos_y=20,
                type="image", width=100, height=50, zIndex=1)
    args[bad] = "no such colour!"
    with pytest.raises(ValueError, match="Invalid colour"):
        tile.__init__(**args)
    assert tile.id == "tile" and tile.parentWidget() is window
    assert hasattr(tile, "back_color") == (bad == "fore_color")
    assert not hasattr(tile, "fore_color") and not hasattr(tile, "properties")
    assert tile.styleSheet() == "" and tile.pixmap() is None
    assert tile.maximumSize() != tile.minimumSize()


# -- pictures ----------------------------------------------------------------------------------

@pytest.mark.parametrize("name, shown", [("", ""), ("missing.png", "missing.png"),
                                          ("notes.png", "notes.png")])
def test_an_unloadable_picture_is_reported_on_stdout_and_changes_nothing(
        window, resources, capsys, name, shown):
    tile = make(window, bgImageName=name)
    expected = f"Error: Could not load image from {resources}{os.sep}{shown}\n"
    assert capsys.readouterr().out == expected
    assert tile.pixmap() is None and tile.properties["bgImageName"] == name

    loaded = make(window)
    assert capsys.readouterr().out == ""
    assert loaded.update_image(name) is None
    assert capsys.readouterr().out == expected
    loaded.show()
    assert pixels(loaded, *CORNERS) == [RED, GREEN, BLUE, YELLOW]


ANSWER_READERS = textwrap.dedent("""
    import os, select, sys
    opened = False
    while not select.select([sys.stdin], [], [], 0.02)[0]:
        try:
            os.close(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK))
            opened = True
        except OSError:  # ENXIO: no reader has it open
            pass
    print(opened)
""")


class FifoGuard:
    """A FIFO with no writer, and a process that answers any reader that opens it (with an end
    of file), so that a load that opens it returns and the test can tell that it did. A process:
    the blocked reader holds the interpreter's lock."""

    def __init__(self, path):
        os.mkfifo(path)
        self.process = subprocess.Popen([sys.executable, "-c", ANSWER_READERS, str(path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop(self):
        out, _ = self.process.communicate("", timeout=30)
        return out.strip() == "True"


@pytest.mark.parametrize("kind", ["fifo", "fifo found by suffix", "directory", "device"])
def test_a_picture_that_is_no_plain_file_is_never_opened(window, resources, capsys, kind):
    name = {"fifo": "pipe.png", "fifo found by suffix": "pipe", "directory": "folder.png",
            "device": os.devnull}[kind]
    guard = None
    if kind.startswith("fifo"):
        guard = FifoGuard(resources / "pipe.png")
    elif kind == "directory":
        (resources / "folder.png").mkdir()
    shown = os.path.join(resources, name)
    try:
        tile = make(window, bgImageName=name)
        assert capsys.readouterr().out == f"Error: Could not load image from {shown}\n"
        tile = make(window)
        tile.set_property("bgImageName", name)
        assert capsys.readouterr().out == f"Error: Could not load image from {shown}\n"
    finally:
        opened = guard.stop() if guard else False
    assert not opened
    tile.show()
    assert pixels(tile, *CORNERS) == [RED, GREEN, BLUE, YELLOW]


def test_qt_resource_paths_still_go_to_qt(window, monkeypatch, capsys):
    monkeypatch.setattr(utils, "RESOURCES_DIR", ":/qt-project.org/styles/commonstyle/images")
    tile = make(window, bgImageName="up-16.png")
    assert capsys.readouterr().out == "" and tile.pixmap() is not None
    tile.update_image("none.png")
    assert capsys.readouterr().out == \
        "Error: Could not load image from :/qt-project.org/styles/commonstyle/images/none.png\n"


def test_the_line_follows_a_redirected_sys_stdout(window):
    tile = make(window)
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        tile.update_image("nothing.png")
    assert buffer.getvalue().startswith("Error: Could not load image from ")


def test_resources_dir_is_read_at_each_call_and_joined_like_os_path_join(
        window, resources, tmp_path, monkeypatch, capsys):
    tile = make(window)
    other = tmp_path / "other"
    other.mkdir()
    picture(other / "quads.png", 20, 20, (BLUE, BLUE, GREEN, GREEN))
    monkeypatch.setattr(utils, "RESOURCES_DIR", str(other) + "/")
    tile.update_image("quads.png")
    tile.show()
    assert pixels(tile, *CORNERS) == [BLUE, BLUE, GREEN, GREEN]
    tile.update_image("gone.png")
    assert capsys.readouterr().out == f"Error: Could not load image from {other}/gone.png\n"
    # An absolute name replaces the directory; path-like names are joined as well.
    tile.update_image(str(resources / "quads.png"))
    assert pixels(tile, *CORNERS) == [RED, GREEN, BLUE, YELLOW]
    tile.update_image(pathlib.PurePosixPath("quads.png"))
    assert pixels(tile, *CORNERS) == [BLUE, BLUE, GREEN, GREEN]
    monkeypatch.setattr(utils, "RESOURCES_DIR", pathlib.Path(resources))
    tile.update_image("blue.png")
    assert pixels(tile, (50, 25)) == [BLUE]
    assert tile.properties["bgImageName"] == tile.bgImageName == "quads.png"
    with pytest.raises(TypeError):
        tile.update_image(7)


def test_a_rewritten_file_is_read_again(window, tmp_path):
    path = tmp_path / "changing.png"
    picture(path, 8, 8, (BLUE,) * 4)
    tile = make(window, bgImageName=str(path))
    tile.show()
    picture(path, 8, 8, (GREEN,) * 4)  # the same size, most likely within the same second
    tile.update_image(str(path))
    assert pixels(tile, (50, 25)) == [GREEN]


# -- large pictures ----------------------------------------------------------------------------

def png_declaring(path, width, height):
    """A valid black PNG of one bit per pixel: some ten kilobytes of file per hundred megapixels,
    four bytes a pixel once decoded."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    row = bytes(1 + (width + 7) // 8)  # filter type 0, then the row's bits
    packer = zlib.compressobj(9)
    blocks, rest = divmod(height, 1000)
    data = b"".join([packer.compress(row * 1000) for _ in range(blocks)]
                    + [packer.compress(row * rest), packer.flush()])
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
                     + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def large(qapp, tmp_path_factory):
    """A photograph far larger than a tile, in two formats, and a picture bomb."""
    folder = tmp_path_factory.mktemp("large")
    image = QImage(1600, 1200, QImage.Format_RGB32)
    painter = QPainter(image)
    gradient = QLinearGradient(0, 0, 1600, 1200)
    gradient.setColorAt(0, QColor("#204080"))
    gradient.setColorAt(1, QColor("#f0a020"))
    painter.fillRect(image.rect(), gradient)
    painter.fillRect(0, 0, 800, 600, RED)
    painter.setPen(QPen(QColor("#ffffff"), 16))
    painter.drawLine(0, 1200, 1600, 0)
    painter.end()
    assert image.save(str(folder / "photo.jpg"), quality=90)
    assert image.save(str(folder / "photo.png"))
    png_declaring(folder / "bomb.png", 20000, 20000)
    return folder


def old_look(parent, path, width, height):
    """A label showing the whole picture stretched over itself, as the tile once kept it."""
    label = QLabel(parent)
    label.setFixedSize(width, height)
    label.setPixmap(QPixmap(path))
    label.setScaledContents(True)
    label.show()
    return label


def look_alike(a, b):
    """Whether two widgets show the same pixels within what scaling by another route changes:
    a channel at an edge may differ by a few steps, the picture as a whole by less than one."""
    first, second = a.grab().toImage(), b.grab().toImage()
    assert first.size() == second.size()
    steps = [abs(x - y)
             for row in range(first.height()) for column in range(first.width())
             for x, y in zip(first.pixelColor(column, row).getRgb()[:3],
                             second.pixelColor(column, row).getRgb()[:3])]
    return max(steps) <= 32 and sum(steps) / len(steps) < 1


def test_a_picture_declaring_too_many_pixels_is_refused(window, large, capsys):
    bomb = str(large / "bomb.png")
    assert QImageReader(bomb).size() == QSize(20000, 20000)  # 1.6 GB as a pixmap
    line = f"Error: Could not load image from {bomb}\n"
    assert make(window, bgImageName=bomb).pixmap() is None
    assert capsys.readouterr().out == line
    tile = make(window)
    for load in (tile.update_image, lambda name: tile.set_property("bgImageName", name)):
        load(bomb)
        assert capsys.readouterr().out == line
        assert tile.pixmap().size() == QSize(40, 30)


@pytest.mark.parametrize("name", ["photo.jpg", "photo.png"])
@pytest.mark.parametrize("size, kept", [((100, 50), (100, 50)), ((60, 1500), (60, 1200))],
                         ids=["smaller both ways", "taller than the picture"])
def test_a_large_picture_is_kept_at_the_size_the_tile_shows(window, large, name, size, kept):
    path = str(large / name)
    tile = make(window, bgImageName=path, width=size[0], height=size[1])
    tile.show()
    assert tile.pixmap().size() == QSize(*kept) and tile.hasScaledContents()
    assert look_alike(tile, old_look(window, path, *size))


def test_a_tile_that_grows_reads_its_picture_again(window, large, tmp_path, capsys):
    path = str(shutil.copy(large / "photo.jpg", tmp_path))
    # The first decodes the file, the second finds the pixmap decoded for its size in the cache.
    for tile in [make(window, bgImageName=path) for _ in range(2)]:
        tile.show()
        tile.set_property("width", 300)
        tile.set_property("height", 200)
        assert tile.pixmap().size() == QSize(300, 200)
        assert look_alike(tile, old_look(window, path, 300, 200))
        tile.set_property("width", 120)  # shrinking keeps the detail read already
        assert tile.pixmap().size() == QSize(300, 200)
        tile.set_property("image/width", 900)  # only the tile's own size counts
        assert tile.pixmap().size() == QSize(300, 200)
    assert capsys.readouterr().out == ""


def test_growing_keeps_a_pixmap_set_by_the_host_and_a_picture_whose_file_is_gone(
        window, resources, large, tmp_path, capsys):
    copy = tmp_path / "copy.jpg"
    shutil.copy(large / "photo.jpg", copy)
    gone = make(window, bgImageName=str(copy))
    copy.unlink()
    gone.set_property("width", 300)
    assert gone.pixmap().size() == QSize(100, 50)
    hosted = make(window, bgImageName=str(large / "photo.jpg"))
    hosted.setPixmap(QPixmap(str(resources / "blue.png")))
    hosted.set_property("width", 300)
    assert hosted.pixmap().size() == QSize(8, 8)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("kept", [True, False], ids=["tile kept by Qt", "tile deleted with it"])
def test_after_the_qapplication_is_gone_pictures_raise_instead_of_aborting(large, kept):
    photo = str(large / "photo.jpg")
    code = textwrap.dedent(f"""\
        import gc
        from PyQt5 import sip
        from PyQt5.QtWidgets import QApplication, QWidget
        import ImageTile
        app = QApplication([])
        parent = QWidget()
        if {kept}:
            sip.transferto(parent, None)  # owned by Qt, the widgets outlive the application
        tile = ImageTile.ImageTile(parent, "t", "#000", "#fff", 1, {photo!r}, 0, 0, "i", 100, 50,
                                   0)
        del app
        gc.collect()
        print("deleted:", sip.isdeleted(tile))
        for load in (tile.update_image, lambda name: tile.set_property("bgImageName", name)):
            try:
                load({photo!r})
            except RuntimeError as error:
                print("refused:", error)
        if {kept}:
            tile.set_property("width", 300)  # past the decoded picture: no reading without Qt
            print("width:", tile.minimumWidth())
        """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ImageTile.__file__))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == f"deleted: {not kept}"
    assert lines[1] == "refused: ImageTile needs a QApplication to load a picture"
    assert lines[2].startswith("refused: ")
    assert lines[3:] == (["width: 300"] if kept else [])


@pytest.mark.parametrize("directory, name", [
    (None, "odd\udc80.png"),
    ("/no/such\udcff", "quads.png"),
    (None, "/no/such/\ud800.png"),
])
def test_names_with_lone_surrogates_are_missing_pictures(window, monkeypatch, directory, name):
    tile = make(window)
    if directory is not None:
        monkeypatch.setattr(utils, "RESOURCES_DIR", directory)
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        tile.update_image(name)
        tile.set_property("bgImageName", name)
    line = "Error: Could not load image from " + os.path.join(utils.RESOURCES_DIR, name) + "\n"
    assert buffer.getvalue() == line * 2
    assert tile.pixmap().size() == QSize(40, 30)


# -- mouse -------------------------------------------------------------------------------------

def shown_tile(window, **given):
    tile = make(window, **given)
    tile.show()
    tile.clicked.connect(lambda: window.log.append("clicked"))
    return tile


def on_tile(tile, x, y):
    """A point given in the tile's coordinates, in its window's coordinates."""
    return tile.mapTo(tile.window(), QPoint(x, y))


BUTTONS = {"left": Qt.LeftButton, "right": Qt.RightButton, "middle": Qt.MiddleButton}


@pytest.mark.parametrize(
    "button, release_at, log",
    [
        ("left", (5, 5), ["clicked", "window release"]),
        ("left", (99, 49), ["clicked", "window release"]),  # the last column and row
        ("left", (100, 5), []),  # x = width is outside: no signal, no base handling
        ("left", (5, 50), []),
        ("left", (-40, -50), []),  # off the window: Qt still delivers it to the tile
        ("right", (5, 5), ["window release"]),
        ("middle", (99, 49), ["window release"]),
    ],
)
def test_press_and_release_through_the_window(window, button, release_at, log):
    tile = shown_tile(window)
    handle = window.windowHandle()
    QTest.mousePress(handle, BUTTONS[button], Qt.NoModifier, on_tile(tile, 5, 5))
    assert tile.hasFocus() == (button == "left")
    QTest.mouseRelease(handle, BUTTONS[button], Qt.NoModifier, on_tile(tile, *release_at))
    # The label's own handling leaves the release to the window; presses never reach it.
    assert window.log == log


def test_no_click_when_focus_moved_away_before_the_release(window):
    tile = shown_tile(window)
    other = QLineEdit(window)
    other.move(200, 200)
    other.show()
    handle = window.windowHandle()
    QTest.mousePress(handle, Qt.LeftButton, Qt.NoModifier, on_tile(tile, 5, 5))
    other.setFocus()
    assert not tile.hasFocus()
    QTest.mouseRelease(handle, Qt.LeftButton, Qt.NoModifier, on_tile(tile, 5, 5))
    assert window.log == ["window release"]


def test_a_double_click_reports_two_clicks(window):
    tile = shown_tile(window)
    QTest.mouseDClick(window.windowHandle(), Qt.LeftButton, Qt.NoModifier, on_tile(tile, 50, 25))
    assert window.log == ["clicked", "window release"] * 2


def test_the_double_click_event_reaches_the_press_handler(window):
    tile = shown_tile(window)
    other = QLineEdit(window)
    other.show()
    other.setFocus()
    event = QMouseEvent(QEvent.MouseButtonDblClick, QPointF(5, 5), Qt.LeftButton,
                        Qt.LeftButton, Qt.NoModifier)
    QApplication.sendEvent(tile, event)
    assert tile.hasFocus()


# -- properties --------------------------------------------------------------------------------

@pytest.fixture
def tile(window):
    widget = make(window)
    widget.show()
    return widget


def test_every_write_restyles_from_the_raw_back_color(tile):
    assert tile.styleSheet() == sheet("rgba(255, 0, 0, 255)")
    assert tile.set_property("background", True) is None
    assert tile.styleSheet() == sheet("#ff0000")
    tile.set_property("zIndex", 5)
    assert tile.styleSheet() == sheet("#ff0000") + "z-index: 5;"
    assert tile.properties["zIndex"] == 5 and tile.zIndex == 1
    tile.set_property("image/enabled", True)
    assert tile.styleSheet() == sheet("#ff0000")  # the declaration is gone again
    tile.properties["backColor"] = 12
    tile.update_styles()
    assert tile.styleSheet() == sheet("12")


def test_back_color_is_shown_as_given(window):
    tile = make(window, bgImageName="missing.png")
    tile.show()
    tile.set_property("backColor", "#00ff00")
    assert tile.styleSheet() == sheet("#00ff00") and tile.back_color == "rgba(255, 0, 0, 255)"
    assert pixels(tile, (0, 0), (99, 49)) == [GREEN, GREEN]


@pytest.mark.parametrize(
    "name, value, size, position",
    [("width", 300, (300, 50), (10, 20)), ("height", 80, (100, 80), (10, 20)),
     ("posX", 40, (100, 50), (40, 20)), ("posY", 7, (100, 50), (10, 7)),
     ("image/width", 300, (100, 50), (10, 20))],
)
def test_geometry_names_act_on_the_label_but_never_on_the_members(tile, name, value, size,
                                                                   position):
    tile.set_property(name, value)
    assert tile.get_property(name) == value and tile.styleSheet() == sheet("#ff0000")
    assert (tile.minimumWidth(), tile.minimumHeight()) == size
    assert (tile.maximumWidth(), tile.maximumHeight()) == size
    assert (tile.x(), tile.y()) == position
    assert (tile.width, tile.height, tile.pos_x, tile.pos_y) == (100, 50, 10, 20)
    assert tile.properties["image"]["width"] == (value if name == "image/width" else 100)


LIMIT = "ImageTile: width and height are at most 32767, got "


@pytest.mark.parametrize("name, value", [("width", 20_000_000), ("height", 32768),
                                         ("width", 2**70), ("height", "40000 as text")])
def test_a_size_beyond_x_coordinates_is_stored_then_refused(tile, name, value):
    if isinstance(value, str):  # an integer of another type, as Qt's arguments take it
        value = IndexOnly(40000)
    with pytest.raises(ValueError) as raised:
        tile.set_property(name, value)
    assert str(raised.value) == LIMIT + str(value)
    assert tile.get_property(name) is value and tile.styleSheet() == sheet("#ff0000")
    assert (tile.minimumWidth(), tile.minimumHeight()) == (100, 50)
    assert (tile.maximumWidth(), tile.maximumHeight()) == (100, 50)
    tile.repaint()
    # The stored length stays refused until it is written back within the bound.
    other = "height" if name == "width" else "width"
    with pytest.raises(ValueError, match=LIMIT):
        tile.set_property(other, 60)
    tile.set_property(name, 32767)
    size = {"width": (32767, 60), "height": (60, 32767)}[name]
    assert (tile.maximumWidth(), tile.maximumHeight()) == size


class IndexOnly:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __str__(self):
        return f"IndexOnly({self.value})"


@pytest.mark.parametrize("size", [(40000, 50), (100, 1 << 40)])
def test_the_constructor_refuses_a_size_beyond_x_coordinates_before_building(
        window, capsys, size):
    width, height = size
    with pytest.raises(ValueError) as raised:
        make(window, width=width, height=height)
    assert str(raised.value) == LIMIT + str(max(size))
    assert capsys.readouterr().out == ""  # no picture was loaded
    assert not [c for c in window.children() if isinstance(c, ImageTile.ImageTile)]


def test_positions_are_not_bounded(tile):
    tile.set_property("posX", 100_000)
    tile.set_property("posY", -50_000)
    assert (tile.x(), tile.y()) == (100_000, -50_000)


def test_bg_image_name_loads_while_the_image_entry_only_stores(tile, capsys):
    tile.set_property("image/imageName", "blue.png")
    assert pixels(tile, *CORNERS) == [RED, GREEN, BLUE, YELLOW]
    tile.set_property("bgImageName", "blue.png")
    assert pixels(tile, *CORNERS) == [BLUE] * 4 and tile.styleSheet() == sheet("#ff0000")
    assert tile.bgImageName == "quads.png" and tile.properties["bgImageName"] == "blue.png"
    tile.set_property("bgImageName", "missing.png")
    assert capsys.readouterr().out.startswith("Error: Could not load image from ")
    assert pixels(tile, *CORNERS) == [BLUE] * 4


def test_paths_create_their_levels_and_id_is_an_ordinary_name(tile):
    tile.set_property("a/b/c", 1)
    tile.set_property("", 2)
    tile.set_property("id", "other")
    assert tile.properties["a"] == {"b": {"c": 1}} and tile.properties[""] == 2
    assert tile.get_property("id") == "other" and tile.id == "tile"


def test_names_that_are_not_plain_text_take_the_same_routes(tile):
    class Name(str):
        pass

    tile.set_property(Name("width"), 120)
    assert tile.minimumWidth() == 120 and tile.properties["width"] == 120
    tile.set_property("odd\udc80/key", 1)
    assert tile.get_property(Name("odd\udc80/key")) == 1
    assert tile.get_property(Name("image/enabled")) is False
    with pytest.raises(KeyError, match="Property 'image/nope' not found"):
        tile.get_property(Name("image/nope"))


def test_failed_writes_keep_earlier_effects(tile):
    with pytest.raises(TypeError):
        tile.set_property("posX/", 1)  # into a number
    with pytest.raises(TypeError):
        tile.set_property("id/x", 1)  # into a text
    tile.properties["list"] = [1]
    with pytest.raises(TypeError):
        tile.set_property("list/x/y", 1)
    with pytest.raises(AttributeError):
        tile.set_property(5, 1)
    assert tile.styleSheet() == sheet("rgba(255, 0, 0, 255)")
    with pytest.raises(TypeError):
        tile.set_property("width", "wide")  # stored and restyled, then Qt refuses it
    assert tile.properties["width"] == "wide" and tile.styleSheet() == sheet("#ff0000")


@pytest.mark.parametrize(
    "name, expected",
    [("image/enabled", False), ("width", 100), ("id", "tile"), ("background", False)],
)
def test_get_property_reads_the_store(tile, name, expected):
    value = tile.get_property(name)
    assert value == expected and type(value) is type(expected)


def test_get_property_returns_the_live_entry(tile):
    tile.get_property("image")["enabled"] = True
    assert tile.properties["image"]["enabled"] is True


@pytest.mark.parametrize("name", ["zIndex", "", "image/missing", "a/b", "image/"])
def test_a_missing_key_is_the_tiles_key_error(tile, name):
    with pytest.raises(KeyError) as raised:
        tile.get_property(name)
    assert raised.value.args == (f"Property '{name}' not found in properties.",)
    assert isinstance(raised.value.__context__, KeyError)


@pytest.mark.parametrize("name, error", [("width/x", TypeError), ("id/x", TypeError),
                                         (3, AttributeError)])
def test_other_read_failures_are_not_translated(tile, name, error):
    with pytest.raises(error) as raised:
        tile.get_property(name)
    assert "not found in properties" not in str(raised.value)


# -- stacking ----------------------------------------------------------------------------------

def top_to_bottom(parent):
    return [c.objectName() for c in reversed(parent.children()) if isinstance(c, QWidget)]


def sibling(parent, name, y, rank=None):
    widget = QWidget(parent)
    widget.setObjectName(name)
    widget.move(0, y)
    if rank is not None:
        widget.zIndex = rank
    return widget


@pytest.mark.parametrize(
    "tile_at, siblings, order",
    [
        ((20, 1), [], ["W"]),
        ((20, 1), [("K", 10, None), ("M", 30, None)], ["K", "W", "M"]),
        ((20, 1), [("P", 10, 5), ("Q", 30, 3)], ["W", "P", "Q"]),
        ((20, 1), [("E", 10, 1), ("F", 30, 0)], ["E", "W", "F"]),  # equal or lower ranks stay
        # Equal y keeps Qt's order, the tile's place in it included.
        ((20, 1), [("A", 20, 9), ("B", 20, None), ("C", 20, None)], ["W", "A", "B", "C"]),
    ],
)
def test_set_zindex_restacks_the_sibling_widgets(window, tile_at, siblings, order):
    host = QWidget(window)
    QTimer(host)  # a child that is no widget takes no part
    y, rank = tile_at
    for name, sib_y, sib_rank in siblings[:1]:
        sibling(host, name, sib_y, sib_rank)
    tile = make(host, pos_y=y, zIndex=rank)
    tile.setObjectName("W")
    for name, sib_y, sib_rank in siblings[1:]:
        sibling(host, name, sib_y, sib_rank)
    assert tile.set_zindex() is None
    assert top_to_bottom(host) == order


def test_set_zindex_without_a_parent_does_nothing(resources, qtbot):
    tile = make(None, zIndex="not comparable")
    qtbot.addWidget(tile)
    assert tile.set_zindex() is None


@pytest.mark.parametrize("tile_rank, error", [(1, TypeError), (None, AttributeError)])
def test_set_zindex_failures_keep_the_lowering(window, tile_rank, error):
    host = QWidget(window)
    tile = make(host, pos_y=5)
    tile.setObjectName("W")
    sibling(host, "low", 40, "x")
    sibling(host, "high", 0)
    if tile_rank is None:
        del tile.zIndex
    with pytest.raises(error):
        tile.set_zindex()
    assert top_to_bottom(host) == ["high", "W", "low"]


class Whimsical:
    """A y whose `<` answers from a fixed random table: no order at all, as a broken key has."""

    def __init__(self, number, table):
        self.number, self.table = number, table

    def __lt__(self, other):
        if self.table is None:
            raise ArithmeticError("no order here")
        return self.table[self.number, other.number]


class PlacedAt(QWidget):
    def __init__(self, parent, key):
        super().__init__(parent)
        self.key = key

    def y(self):
        return self.key


def test_set_zindex_sorts_as_the_interpreter_does_whatever_the_keys_answer(window):
    rng = random.Random(7)
    count = 40
    table = {(a, b): rng.random() < 0.5 for a in range(count + 1) for b in range(count + 1)}
    keys = [Whimsical(n, table) for n in range(count + 1)]
    host = QWidget(window)
    for n, key in enumerate(keys[:-1]):
        PlacedAt(host, key).setObjectName(str(n))
    tile = make(host, pos_y=0)
    tile.setObjectName(str(count))
    tile.y = lambda: keys[-1]
    tile.set_zindex()
    expected = sorted(range(count + 1), key=keys.__getitem__)
    assert top_to_bottom(host) == [str(n) for n in expected]


def test_set_zindex_passes_on_an_error_of_the_comparison(window):
    host = QWidget(window)
    PlacedAt(host, Whimsical(0, None))
    PlacedAt(host, Whimsical(1, None))
    make(host, pos_y=0)
    tile = make(host, pos_y=0)
    with pytest.raises(ArithmeticError, match="no order here"):
        tile.set_zindex()
