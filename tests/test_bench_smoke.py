"""Every benchmark runs in its quick form, so none of them rots. Nothing is timed here."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parent.parent / "bench"
SCRIPTS = sorted(p for p in BENCH.glob("*.py") if p.name != "common.py")


@pytest.mark.parametrize("script", SCRIPTS, ids=lambda p: p.stem)
def test_benchmark_runs_quick(script):
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        # Leaks are checked in the suite's own process; at the exit of a short benchmark with Qt
        # threads still winding down, the leak checker's own tracer is known to crash.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    result = subprocess.run(
        [sys.executable, str(script), "--quick"],
        capture_output=True, text=True, timeout=600, env=env,
    )
    assert result.returncode == 0, result.stderr
    lines = [line for line in result.stdout.splitlines() if "ratio" in line]
    assert lines, result.stdout
