"""Random and mutated chart documents through PlotPanel, and the bare-boolean scanner on its own
under libFuzzer: a chart or a documented error, never a crash."""

import json
import os
import random
import shutil
import subprocess
import time
import traceback
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
KINDS = ["line", "bar", "pie", "scatter", "histogram"]
SCALARS = [0, 1, -3, 2.5, 1e300, -1e-300, "", "x", "True", None, True, False]


def valid_data(rng, kind):
    n = rng.randint(0, 6)
    if kind == "pie":
        return [{"value": rng.randint(1, 9), "label": "w"} for _ in range(n)]
    if kind == "scatter":
        return [{"x": rng.uniform(-5, 5), "y": rng.randint(0, 9)} for _ in range(n)]
    return [rng.uniform(-9, 9) for _ in range(n)]


def random_value(rng, depth=0):
    roll = rng.random()
    if depth < 3 and roll < 0.2:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    if depth < 3 and roll < 0.35:
        keys = ["value", "x", "y", "type", "data", "é", ""]
        return {rng.choice(keys): random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))}
    return rng.choice(SCALARS)


def document(rng):
    """A valid document, then a few of: a key dropped, a value replaced, text mutated."""
    kind = rng.choice(KINDS + ["donut", 3, None])
    doc = {"type": kind, "data": valid_data(rng, kind if isinstance(kind, str) else "line"),
           "xAxisLabel": "x", "yAxisLabel": "y", "showXAxisLabel": True, "showYAxisLabel": False}
    for _ in range(rng.choice([0, 0, 1, 2, 3])):
        action = rng.random()
        key = rng.choice(sorted(doc)) if doc else "type"
        if action < 0.15:
            doc.pop(key, None)
        elif action < 0.6:
            doc[key] = random_value(rng)
        elif isinstance(doc.get("data"), list) and doc["data"]:
            doc["data"][rng.randrange(len(doc["data"]))] = random_value(rng)
    text = json.dumps(doc)
    if rng.random() < 0.3:  # the host's own spelling of booleans
        text = text.replace("true", "True").replace("false", "False")
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        at = rng.randrange(len(text) + 1)
        text = text[:at] + rng.choice(['"', "\\", "{", "]", ",", "True", "x", "\x00", "é"]) + \
            text[at + rng.randint(0, 2):]
    return text


def documented(error):
    """KeyError, ValueError (JSON's decode error among them), TypeError, AttributeError, or any
    error the charting library (or the array library under it) raises itself."""
    if isinstance(error, (KeyError, ValueError, TypeError, AttributeError)):
        return True
    frames = traceback.extract_tb(error.__traceback__)
    return bool(frames) and any(part in frames[-1].filename for part in ("/matplotlib/", "/numpy/"))


def test_random_documents_give_a_chart_or_a_documented_error(container, fuzz_budget, tk_errors):
    import PlotPanel

    rng = random.Random(20261222)
    seconds, least = fuzz_budget
    least = min(least, 60)  # a chart costs tens of milliseconds
    start, outcomes = time.monotonic(), {}
    while sum(outcomes.values()) < least or time.monotonic() - start < seconds:
        text = document(rng)
        try:
            chart = PlotPanel.PlotPanel(container, "c", "#ffffff", 120, 90, "chart", 0, 0, text, 1)
        except Exception as error:
            assert documented(error), (text, repr(error))
            outcomes[type(error).__name__] = outcomes.get(type(error).__name__, 0) + 1
        else:
            chart.destroy()
            outcomes["chart"] = outcomes.get("chart", 0) + 1
        container.update()
    print(outcomes)
    assert outcomes.get("chart") and len(outcomes) > 2, outcomes
    assert not tk_errors


def plain_environment():
    """The environment without a preloaded sanitizer runtime, which clang and the fuzzer, built
    with their own, must not get."""
    return {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}


@pytest.fixture(scope="module")
def scanner_fuzzer(tmp_path_factory):
    clang = shutil.which("clang++")
    if clang is None:
        pytest.skip("clang++ is not installed")
    binary = tmp_path_factory.mktemp("fuzz") / "booleans_fuzzer"
    subprocess.run([clang, "-std=c++17", "-O1", "-g", "-fsanitize=fuzzer,address,undefined",
                    "-I", str(ROOT), str(ROOT / "tests/unit/plot_panel_booleans_fuzzer.cpp"),
                    str(ROOT / "plot_panel/booleans.cpp"), "-o", str(binary)],
                   check=True, capture_output=True, env=plain_environment())
    return binary


def test_scanner_agrees_with_the_reference_under_libfuzzer(scanner_fuzzer, tmp_path, request):
    seconds = request.config.getoption("--fuzz-seconds") or 3
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    for i, seed in enumerate(['{"a": True, "b": "True"}', '["\\"False", False_, xTrue]', "True"]):
        (corpus / f"seed{i}").write_text(seed)
    result = subprocess.run([str(scanner_fuzzer), "-seed=1", f"-max_total_time={int(seconds)}",
                             "-max_len=256", str(corpus)],
                            capture_output=True, text=True, timeout=seconds + 120,
                            env=plain_environment())
    assert result.returncode == 0, result.stderr[-3000:]
    runs = [line for line in result.stderr.splitlines() if line.startswith("Done ")]
    assert runs, result.stderr[-2000:]
    print(runs[-1])
