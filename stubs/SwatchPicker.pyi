# The colour swatch: a Tk frame that opens the colour dialog on the host's request.
import tkinter
from tkinter import colorchooser as colorchooser
from typing import Any

from korvane.shared import utils as utils

tk = tkinter

__version__: str

class SwatchPicker(tkinter.Frame):
    id: Any
    back_color: str
    type: Any
    zIndex: Any
    frame: tkinter.Misc
    # The last geometry display_color_picker was given; absent until given.
    pos_x: float
    pos_y: float
    width: float
    height: float
    # Set by the host after construction.
    properties: dict[str, Any]
    def __repr__(self) -> str: ...
    def __init__(
        self, frame: tkinter.Misc, id: Any, back_color: str, type: Any, zIndex: Any
    ) -> None: ...
    def place(self, **options: Any) -> None: ...  # type: ignore[override]
    def display_color_picker(
        self,
        pos_x: float | None = None,
        pos_y: float | None = None,
        width: float | None = None,
        height: float | None = None,
    ) -> None: ...
    def trigger_color_picker(self) -> None: ...
    def choose_color(self) -> None: ...
    def set_parent_color(self, color: str) -> None: ...
    def set_zindex(self) -> None: ...
    def set_property(self, property_name: str, value: Any) -> None: ...
    def get_property(self, property_name: str) -> Any: ...
    def process_set_property(
        self, property_name: str, value: Any, sub_property: Any = None
    ) -> None: ...
