"""The C++ sources of the plug-ins and the video component reach the interpreter through pybind11
and the helpers of common/ alone: no file outside common/ calls the raw C API (Py..., _Py...)."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
FOLDERS = ["rail_slider", "busy_spinner", "plot_panel", "image_tile", "swatch_picker",
           "clip_player", "video", "tests/unit"]  # tests/unit: method_probe is a module too
SOURCES = sorted(path for folder in FOLDERS for pattern in ("*.cpp", "*.hpp", "*.h")
                 for path in (ROOT / folder).glob(pattern))

# Comments and literals (raw strings first: a Tcl script or a docstring may read like a call).
NOT_CODE = re.compile(r'R"(?P<delimiter>[^(\s]*)\(.*?\)(?P=delimiter)"'
                      r'|"(?:\\.|[^"\\\n])*"'
                      r"|'(?:\\.|[^'\\\n])*'"
                      r"|//[^\n]*"
                      r"|/\*.*?\*/", re.DOTALL)
# A call of a function of the C API; macros such as PYBIND11_MODULE are no such call.
C_API_CALL = re.compile(r"(?<![A-Za-z0-9])_?Py\w+\s*\(")


def c_api_calls(text):
    """The C API calls in C++ source text, with their line numbers."""
    code = NOT_CODE.sub(lambda match: "\n" * match.group(0).count("\n"), text)
    return [(number, call.group(0)) for number, line in enumerate(code.splitlines(), 1)
            for call in C_API_CALL.finditer(line)]


@pytest.mark.parametrize("text, calls", [
    ("PyObject* o = PyLong_FromLong(1);", [(1, "PyLong_FromLong(")]),
    ("x = _PyObject_LookupAttr (a, b, &c);", [(1, "_PyObject_LookupAttr (")]),
    ("// PyErr_Clear() in a comment\n/* PyErr_Clear()\n */ Py_INCREF(o);", [(3, "Py_INCREF(")]),
    ('doc("Py_DECREF(x)"); s = R"tcl(PyExc(1))tcl"; PYBIND11_MODULE(m, n) {}', []),
    ("korvane::Number(v); PyExc_TypeError; toPyThing(v);", []),
])
def test_the_scan_finds_calls_and_only_calls(text, calls):
    assert c_api_calls(text) == calls


def test_every_plug_in_folder_is_scanned():
    folders = {path.parent.relative_to(ROOT).as_posix() for path in SOURCES}
    assert folders == set(FOLDERS)


@pytest.mark.parametrize("path", SOURCES, ids=lambda path: path.relative_to(ROOT).as_posix())
def test_no_source_outside_common_calls_the_c_api(path):
    assert c_api_calls(path.read_text()) == []
