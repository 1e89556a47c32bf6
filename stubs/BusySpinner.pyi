# The busy spinner: a Tk canvas redrawn on a timer in one of four styles.
import tkinter
from collections.abc import Sequence
from typing import Any

from korvane.shared import utils as utils

tk = tkinter

__version__: str

class BaseLoader(tkinter.Canvas):
    rowCol: Sequence[int] | None
    delay: int
    angle: int
    after_id: str | None
    # Set by the widget before it starts the spinner.
    pos_x: float
    pos_y: float
    width: float
    height: float
    zIndex: Any
    def __init__(self, frame: tkinter.Misc, delay: int = 100, **options: Any) -> None: ...
    def update_spinner(self) -> None: ...
    def draw_loader(self) -> None: ...
    def start(self) -> None: ...
    def stop(self) -> None: ...

class RingLoader(BaseLoader):
    def draw_loader(self) -> None: ...

class DualRingLoader(BaseLoader):
    def draw_loader(self) -> None: ...

class FacebookLoader(BaseLoader):
    def draw_loader(self) -> None: ...

class CircleLoader(BaseLoader):
    def draw_loader(self) -> None: ...

def create_loader(
    frame: tkinter.Misc,
    loader_type: str,
    width: float,
    height: float,
    rowCol: Sequence[int] | None,
    delay: int = 100,
) -> BaseLoader: ...

class BusySpinner:
    frame: tkinter.Misc
    loader: BaseLoader
    # Set by the host after construction.
    properties: dict[str, Any]
    def __repr__(self) -> str: ...
    def __init__(
        self,
        frame: tkinter.Misc,
        id: Any,
        image_path: Any,
        type: Any,
        pos_x: float,
        pos_y: float,
        width: float,
        height: float,
        loader_type: str,
        zIndex: Any,
        rowCol: Sequence[int] | None = None,
    ) -> None: ...
    def place(self, **options: Any) -> None: ...
    def set_zindex(self) -> None: ...
    def process_set_property(
        self, property_name: str, value: Any, sub_property: Any = None
    ) -> None: ...
    def set_property(self, property_name: str, value: Any) -> None: ...
    def get_property(self, property_name: str) -> Any: ...
