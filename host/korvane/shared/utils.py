"""Host utilities the widget plug-ins call: colour conversion and the resources directory."""

import os
import re

RESOURCES_DIR: str = os.environ.get("KORVANE_RESOURCES_DIR") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources"
)

_HEX = re.compile(r"#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})")
_FUNCTION = re.compile(r"(rgba?)\(\s*([^()]*?)\s*\)", re.IGNORECASE)
_NAME = re.compile(r"[A-Za-z][A-Za-z0-9 ]*")
_NUMBER = r"[+-]?(?:\d+(?:\.\d*)?|\.\d+)"


def _parse(color: object) -> tuple[int, int, int, float] | str:
    """(r, g, b, a) with channels 0..255 and a from 0 to 1; a name for a Tk colour name."""
    if not isinstance(color, str):
        raise ValueError(f"Invalid colour: {color!r}")
    text = color.strip()
    match = _HEX.fullmatch(text)
    if match:
        digits = match.group(1)
        if len(digits) == 3:
            digits = "".join(d * 2 for d in digits)
        r, g, b = (int(digits[i : i + 2], 16) for i in (0, 2, 4))
        a = int(digits[6:8], 16) / 255 if len(digits) == 8 else 1.0
        return r, g, b, a
    match = _FUNCTION.fullmatch(text)
    if match:
        kind = match.group(1).lower()
        parts = [p.strip() for p in match.group(2).split(",")]
        if len(parts) == len(kind) and all(re.fullmatch(_NUMBER, p) for p in parts):
            channels = [float(p) for p in parts[:3]]
            alpha = float(parts[3]) if kind == "rgba" else 1.0
            if all(0 <= c <= 255 for c in channels) and 0 <= alpha <= 1:
                r, g, b = (round(c) for c in channels)
                return r, g, b, alpha
    elif _NAME.fullmatch(text):
        return text
    raise ValueError(f"Invalid colour: {color!r}")


def rgba_to_rgb(color: str) -> str:
    """A colour as "#rrggbb" (alpha dropped), which Tk accepts for bg and fill; Tk colour names
    pass through unchanged."""
    parsed = _parse(color)
    if isinstance(parsed, str):
        return parsed
    r, g, b, _ = parsed
    return f"#{r:02x}{g:02x}{b:02x}"


def color_to_rgba(color: str) -> str:
    """A colour as "rgba(r, g, b, a)" with a from 0 to 255, as Qt style sheets read it; Tk colour
    names pass through unchanged, Qt knows the same names."""
    parsed = _parse(color)
    if isinstance(parsed, str):
        return parsed
    r, g, b, a = parsed
    return f"rgba({r}, {g}, {b}, {round(a * 255)})"
