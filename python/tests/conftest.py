"""The simulated receiver for the package's tests, as a separate program."""
from __future__ import annotations

import os
import re
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

SIMULATOR = os.environ.get("QUELVO_SIM", str(HERE.parents[1] / "build/tools/quelvo-receiver-sim"))
os.environ.setdefault("QUELVO_SDK_LIBRARY",
                      str(HERE.parents[1] / "build/sdk/libQuelvoSerialSDK.so"))


def without_the_sdk(tmp_path: Path) -> dict:
    """The environment of a machine with the sleep library alone: a copy of
    the package away from the checkout (whose build it would find), no SDK
    anywhere, the sleep library named."""
    import shutil

    import quelvo
    from quelvo._bindings import sleep as sleep_bindings
    shutil.copytree(Path(quelvo.__file__).parent, tmp_path / "pkg" / "quelvo",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return dict(os.environ, QUELVO_SDK_LIBRARY="/nonexistent/libQuelvoSerialSDK.so",
                QUELVO_SLEEP_LIBRARY=sleep_bindings.library()._name,
                LD_LIBRARY_PATH="/nonexistent", PYTHONPATH=str(tmp_path / "pkg"))


class Simulator:
    """quelvo-receiver-sim on a pty, published as COM3 in its own port map."""

    def __init__(self, directory: Path, extra: List[str]) -> None:
        self.directory = directory
        self.frame_log = directory / "frames.log"
        self.log = directory / "simulator.log"
        self.port_path = directory / "COM3"
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [SIMULATOR, "--com-dir", str(directory), "--version", "2.0.1.3",
                 "--frames-per-second", "4", "--frame-log", str(self.frame_log), *extra],
                stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + 5
        while not self.port_path.exists():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the simulated receiver did not start")
            time.sleep(0.02)

    def sent(self) -> dict:
        """Frame number -> (raw EEG codes, raw EMG codes, corrupted) of every frame sent."""
        frames = {}
        for line in self.frame_log.read_text().splitlines():
            fields = line.split()
            codes = [int(v) for v in fields[1:257]]
            frames[int(fields[0])] = (codes[:128], codes[128:], len(fields) > 257)
        return frames

    def requests(self) -> str:
        """The letters of the requests received, in order ("e" is the stop)."""
        found = re.findall(r"request '(.)'", self.log.read_text())
        return "".join(found)

    def stop(self) -> None:
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def simulator(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Callable[..., Simulator]]:
    started: List[Simulator] = []

    def start(*extra: str) -> Simulator:
        sim = Simulator(tmp_path, list(extra))
        started.append(sim)
        monkeypatch.setenv("QUELVO_COM_DIR", str(tmp_path))
        return sim

    yield start
    for sim in started:
        sim.stop()
