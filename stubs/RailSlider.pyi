# The track bar: a horizontal slider drawn on a Tk canvas.
import tkinter
from collections.abc import Sequence
from typing import Any

from korvane.shared import utils as utils

tk = tkinter

__version__: str

class RailSlider(tkinter.Canvas):
    id: Any
    width: float
    height: float
    minimum: float
    maximum: float
    step: float
    value: float
    pointer_radius: int
    line_height: int
    rowCol: Sequence[int] | None
    pos_x: float
    pos_y: float
    thumb: int
    # Set by the host after construction, or through set_property.
    properties: dict[str, Any]
    type: Any
    zIndex: Any
    def __repr__(self) -> str: ...
    def __init__(
        self,
        frame: tkinter.Misc,
        id: Any,
        back_color: str,
        fore_color: str,
        text_font: Any,
        width: float,
        height: float,
        type: Any,
        pos_x: float,
        pos_y: float,
        minimum: float,
        maximum: float,
        step: float,
        zIndex: Any,
        rowCol: Sequence[int] | None = None,
    ) -> None: ...
    def draw_track_and_thumb(self, line_color: str, pointer_color: str) -> None: ...
    def calculate_thumb_x(self, value: float) -> float: ...
    def click(self, event: tkinter.Event[Any]) -> None: ...
    def drag(self, event: tkinter.Event[Any]) -> None: ...
    def move_thumb(self, x: float) -> None: ...
    def set(self, value: float) -> None: ...
    def update_progress(self, value: float) -> None: ...
    def step_progress(self) -> None: ...
    def process_set_property(
        self, property_name: str, value: Any, sub_property: Any = None
    ) -> None: ...
    def set_property(self, property_name: str, value: Any) -> None: ...
    def get_property(self, property_name: str) -> Any: ...
    def set_zindex(self) -> None: ...
