# The chart: a matplotlib figure drawn into a Tk canvas from chart options given as JSON text.
import json as json
import tkinter
from collections.abc import Sequence
from typing import Any

from korvane.shared import utils as utils
from matplotlib import pyplot  # type: ignore[import]
from matplotlib.backends.backend_tkagg import FigureCanvasTkAgg as FigureCanvasTkAgg  # type: ignore[import]

plt = pyplot

__version__: str

class ChartOptions:
    type: str
    data: Any
    xAxisLabel: str
    yAxisLabel: str
    showXAxisLabel: Any
    showYAxisLabel: Any
    def __init__(
        self,
        type: str,
        data: Any,
        xAxisLabel: str,
        yAxisLabel: str,
        showXAxisLabel: Any,
        showYAxisLabel: Any,
    ) -> None: ...

class PlotPanel:
    frame: tkinter.Misc
    id: Any
    back_color: str
    width: float
    height: float
    type: Any
    pos_x: float
    pos_y: float
    chart_options: ChartOptions
    zIndex: Any
    rowCol: Sequence[int] | None
    fig: Any
    ax: Any
    canvas: FigureCanvasTkAgg
    # Set by the host after construction.
    properties: dict[str, Any]
    def __repr__(self) -> str: ...
    def __init__(
        self,
        frame: tkinter.Misc,
        id: Any,
        back_color: str,
        width: float,
        height: float,
        type: Any,
        pos_x: float,
        pos_y: float,
        chart_options: str,
        zIndex: Any,
        rowCol: Sequence[int] | None = None,
    ) -> None: ...
    def display_chart(self) -> None: ...
    def destroy(self) -> None: ...
    def set_zindex(self) -> None: ...
    def process_set_property(
        self, property_name: str, value: Any, sub_property: Any = None
    ) -> None: ...
    def set_property(self, property_name: str, value: Any) -> None: ...
    def get_property(self, property_name: str) -> Any: ...
