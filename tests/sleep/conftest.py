"""The sleep library's programs and data for the tests beside."""
from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "python"))
BUILD = ROOT / "build"
os.environ.setdefault("QUELVO_SDK_LIBRARY", str(BUILD / "sdk/libQuelvoSerialSDK.so"))
os.environ.setdefault("QUELVO_SLEEP_LIBRARY", str(BUILD / "sleep/libQuelvoSleep.so"))
COMMAND = os.environ.get("QUELVO_SLEEP_COMMAND", str(BUILD / "tools/quelvo-sleep"))
MAKE_NIGHT = os.environ.get("QUELVO_MAKE_NIGHT", str(BUILD / "tests/make_night"))
DATA = Path(os.environ.get("QUELVO_SLEEP_DATA", HERE / "data"))


def make_night(path: Path, minutes: int, rate: int = 128, eeg: str = "EEG Ch1",
               emg: str = "EMG Ch2", bad=()) -> Path:
    """A recording written by EDFlib (see make_night.cpp)."""
    subprocess.run([MAKE_NIGHT, str(path), str(minutes), str(rate), eeg, emg,
                    *[f"{onset}:{seconds}" for onset, seconds in bad]], check=True)
    return path


def run(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="session")
def nights():
    """The human nights: name -> list of R&K tokens."""
    return {p.stem: p.read_text().split() for p in sorted(DATA.glob("SC4*E0.txt"))}
