# The picture box: a Qt label showing a picture from the host's resources directory.
import os as os
from collections.abc import Sequence
from typing import Any, ClassVar

from korvane.shared import utils as utils
from PyQt5.QtCore import Qt as Qt
from PyQt5.QtCore import pyqtSignal as pyqtSignal
from PyQt5.QtGui import QMouseEvent
from PyQt5.QtGui import QPixmap as QPixmap
from PyQt5.QtWidgets import QLabel as QLabel
from PyQt5.QtWidgets import QWidget

__version__: str

class ImageTile(QLabel):
    clicked: ClassVar[pyqtSignal]
    id: Any
    back_color: str
    fore_color: str
    pos_x: int
    pos_y: int
    type: Any
    # Plain numbers here, where QWidget has methods of these names.
    width: int  # type: ignore[assignment]
    height: int  # type: ignore[assignment]
    bgImageName: str
    font_color_opacity: float
    zIndex: Any
    rowCol: Sequence[int] | None
    properties: dict[str, Any]
    def __repr__(self) -> str: ...
    def __init__(
        self,
        parent: QWidget | None,
        id: Any,
        back_color: str,
        fore_color: str,
        font_color_opacity: float,
        bgImageName: str,
        pos_x: int,
        pos_y: int,
        type: Any,
        width: int,
        height: int,
        zIndex: Any,
        rowCol: Sequence[int] | None = None,
    ) -> None: ...
    def update_styles(self) -> None: ...
    def update_image(self, image_path: str) -> None: ...
    def mousePressEvent(self, event: QMouseEvent) -> None: ...
    def mouseReleaseEvent(self, event: QMouseEvent) -> None: ...
    def set_property(self, property_name: str, value: Any) -> None: ...
    def get_property(self, property_name: str) -> Any: ...
    def set_zindex(self) -> None: ...
