# The video player: a Tk frame holding the video label and "Play" and "Pause" buttons.
import tkinter
from collections.abc import Sequence
from typing import Any

from korvane.shared import utils as utils
from tkVideoPlayer import TkinterVideo as TkinterVideo

tk = tkinter

__version__: str

class ClipPlayer:
    id: Any
    frame: tkinter.Misc
    width: float
    height: float
    type: Any
    pos_x: float
    pos_y: float
    video_link: Any
    zIndex: Any
    # None until load().
    player: TkinterVideo | None
    rowCol: Sequence[int] | None
    video_frame: tkinter.Frame
    play_button: tkinter.Button
    pause_button: tkinter.Button
    def __repr__(self) -> str: ...
    def __init__(
        self,
        frame: tkinter.Misc,
        id: Any,
        width: float,
        height: float,
        type: Any,
        pos_x: float,
        pos_y: float,
        video_link: Any,
        zIndex: Any,
        rowCol: Sequence[int] | None = None,
    ) -> None: ...
    def load(self) -> None: ...
    def pack(self) -> None: ...
    def play(self) -> None: ...
    def pause(self) -> None: ...
    def destroy(self, event: tkinter.Event[Any] | None = None) -> None: ...
    def set_zindex(self) -> None: ...
