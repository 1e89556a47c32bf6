"""ImageTile against the same tile written in plain Python with PyQt5, and against a bare QLabel
doing the same work, in one run."""

import contextlib
import io
import os
import tempfile

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import time  # noqa: E402

from common import arguments, report  # noqa: E402

from PyQt5 import sip  # noqa: E402
from PyQt5.QtCore import QEvent, QPointF, Qt, pyqtSignal  # noqa: E402
from PyQt5.QtGui import QColor, QImage, QLinearGradient, QMouseEvent, QPainter, QPixmap  # noqa: E402
from PyQt5.QtWidgets import QApplication, QLabel, QWidget  # noqa: E402

import ImageTile  # noqa: E402
from korvane.shared import utils  # noqa: E402


class PlainImageTile(QLabel):
    """The tile as a Python developer would write it with PyQt5."""

    clicked = pyqtSignal()

    def __init__(self, parent, id, back_color, fore_color, font_color_opacity, bgImageName, pos_x,
                 pos_y, type, width, height, zIndex, rowCol=None):
        super().__init__(parent)
        self.id = id
        self.back_color = utils.color_to_rgba(back_color)
        self.fore_color = utils.color_to_rgba(fore_color)
        self.pos_x = pos_x
        self.pos_y = pos_y
        self.type = type
        self.width = width
        self.height = height
        self.bgImageName = bgImageName
        self.font_color_opacity = font_color_opacity
        self.zIndex = zIndex
        self.rowCol = rowCol
        self.properties = {
            "id": self.id, "width": width, "height": height, "backColor": back_color,
            "posX": pos_x, "posY": pos_y,
            "image": {"enabled": False, "imageName": "", "imageAlign": "", "width": width,
                      "height": height},
            "background": False, "bgImageName": bgImageName,
        }
        self.setFixedSize(width, height)
        self.setGeometry(pos_x, pos_y, width, height)
        self.setAutoFillBackground(True)
        self.setStyleSheet(f"background-color: {self.back_color};border: 0px solid black;")
        self.update_image(bgImageName)

    def update_styles(self):
        self.setStyleSheet("")
        self.setStyleSheet(
            f"background-color: {self.properties['backColor']};border: 0px solid black;")

    def update_image(self, image_path):
        full_image_path = os.path.join(utils.RESOURCES_DIR, image_path)
        pixmap = QPixmap(full_image_path)
        if pixmap.isNull():
            print("Error: Could not load image from " + full_image_path)
            return
        self.setPixmap(pixmap)
        self.setScaledContents(True)

    def mousePressEvent(self, event):
        if event.button() == Qt.LeftButton:
            self.setFocus()

    def mouseReleaseEvent(self, event):
        if not self.rect().contains(event.pos()):
            return
        if event.button() == Qt.LeftButton and self.hasFocus():
            self.clicked.emit()
        super().mouseReleaseEvent(event)

    def set_property(self, property_name, value):
        keys = property_name.split("/")
        level = self.properties
        for key in keys[:-1]:
            if key not in level:
                level[key] = {}
            level = level[key]
        level[keys[-1]] = value
        self.update_styles()
        if property_name in ("width", "height"):
            self.setFixedSize(self.properties["width"], self.properties["height"])
        elif property_name in ("posX", "posY"):
            self.move(self.properties["posX"], self.properties["posY"])
        elif property_name == "zIndex":
            self.setStyleSheet(self.styleSheet() + f"z-index: {value};")
        elif property_name == "bgImageName":
            self.update_image(value)

    def get_property(self, property_name):
        value = self.properties
        try:
            for key in property_name.split("/"):
                value = value[key]
        except KeyError:
            raise KeyError(f"Property '{property_name}' not found in properties.")
        return value

    def set_zindex(self):
        parent = self.parentWidget()
        if parent is None:
            return
        children = sorted((c for c in parent.children() if isinstance(c, QWidget)),
                          key=lambda c: c.y())
        for child in children:
            child.lower()
        for child in reversed(children):
            if hasattr(child, "zIndex") and child.zIndex > self.zIndex:
                child.stackUnder(self)


def bare_label(parent, back_color, name, pos_x, pos_y, width, height):
    """What the tile does at construction, on a QLabel with no class of its own."""
    label = QLabel(parent)
    label.setFixedSize(width, height)
    label.setGeometry(pos_x, pos_y, width, height)
    label.setAutoFillBackground(True)
    label.setStyleSheet(f"background-color: {utils.color_to_rgba(back_color)};"
                        "border: 0px solid black;")
    pixmap = QPixmap(os.path.join(utils.RESOURCES_DIR, name))
    if not pixmap.isNull():
        label.setPixmap(pixmap)
        label.setScaledContents(True)
    return label


def contest(functions, count, rounds):
    """Best time per call in microseconds of each function, the rounds taken in turns so that
    caches and clocks treat every contender alike."""
    best = [float("inf")] * len(functions)
    for _ in range(rounds):
        for i, function in enumerate(functions):
            start = time.perf_counter()
            for _ in range(count):
                function()
            best[i] = min(best[i], (time.perf_counter() - start) / count)
    return [b * 1e6 for b in best]


def photo(path, width, height):
    image = QImage(width, height, QImage.Format_RGB32)
    painter = QPainter(image)
    gradient = QLinearGradient(0, 0, width, height)
    gradient.setColorAt(0, QColor("#204080"))
    gradient.setColorAt(1, QColor("#f0a020"))
    painter.fillRect(image.rect(), gradient)
    painter.end()
    assert image.save(path, quality=90)


def main():
    args = arguments(__doc__)
    app = QApplication.instance() or QApplication([])
    big = (40, 30) if args.quick else (4000, 3000)
    count = 20 if args.quick else 2000
    rounds = 2 if args.quick else 5
    siblings = 3 if args.quick else 30
    folder = tempfile.TemporaryDirectory()
    utils.RESOURCES_DIR = folder.name
    photo(os.path.join(folder.name, "photo.jpg"), *big)

    window = QWidget()
    window.resize(600, 400)
    window.show()
    window.activateWindow()
    canvas = QPixmap(320, 240)

    def tile_args(cls, name):
        return lambda: cls(window, "t", "#336699", "#ffffff", 1, name, 10, 10, "image", 320, 240, 5)

    def shown(make):
        def run():
            widget = make()
            widget.render(canvas)  # paints the picture scaled over the tile
            sip.delete(widget)
        return run

    big_name = f"photo.jpg {big[0]}x{big[1]}"
    ours_big, peer_big, bare_big = contest(
        [shown(tile_args(ImageTile.ImageTile, "photo.jpg")),
         shown(tile_args(PlainImageTile, "photo.jpg")),
         shown(lambda: bare_label(window, "#336699", "photo.jpg", 10, 10, 320, 240))],
        1 if args.quick else 2, rounds + 1)
    app.processEvents()
    report(f"construct + paint, {big_name} (plain class)", ours_big / 1e3, peer_big / 1e3, "ms")
    report(f"construct + paint, {big_name} (bare QLabel)", ours_big / 1e3, bare_big / 1e3, "ms")

    with contextlib.redirect_stdout(io.StringIO()):
        ours_missing, peer_missing = contest(
            [shown(tile_args(ImageTile.ImageTile, "missing.png")),
             shown(tile_args(PlainImageTile, "missing.png"))], count // 10, rounds)
    app.processEvents()
    report("construct + paint, missing picture", ours_missing, peer_missing)

    ours = ImageTile.ImageTile(window, "t", "#336699", "#fff", 1, "photo.jpg", 0, 0, "i", 80, 60, 5)
    peer = PlainImageTile(window, "t", "#336699", "#fff", 1, "photo.jpg", 0, 0, "i", 80, 60, 5)
    for i in range(siblings):
        sibling = QWidget(window)
        sibling.move(0, (i * 7) % 50)
        sibling.zIndex = i % 9

    def figure(name, make_call, calls=count):
        report(name, *contest([make_call(ours), make_call(peer)], calls, rounds))

    press = QMouseEvent(QEvent.MouseButtonPress, QPointF(5, 5), Qt.LeftButton, Qt.LeftButton,
                        Qt.NoModifier)
    release = QMouseEvent(QEvent.MouseButtonRelease, QPointF(5, 5), Qt.LeftButton, Qt.NoButton,
                          Qt.NoModifier)

    def clicking(tile):
        def click():
            QApplication.sendEvent(tile, press)
            QApplication.sendEvent(tile, release)
        return click

    def missing(tile):
        def read():
            try:
                tile.get_property("image/missing")
            except KeyError:
                pass
        return read

    figure("press + release (Qt dispatch)", clicking)
    figure("set_property image/imageName", lambda t: lambda: t.set_property("image/imageName", "x"))
    figure("get_property image/enabled", lambda t: lambda: t.get_property("image/enabled"))
    figure("get_property missing key", missing)
    figure(f"set_zindex ({siblings + 2} sibling widgets)", lambda t: t.set_zindex, 2 if args.quick else 20)
    window.deleteLater()
    app.processEvents()
    folder.cleanup()


if __name__ == "__main__":
    main()
