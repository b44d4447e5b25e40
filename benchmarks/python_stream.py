#!/usr/bin/python3
"""Figures of the Python package: the Python layer's work per frame, and the
CPU time of a 60 s stream at the receiver's rate of one frame a second.

Usage: python_stream.py BUILD_DIR [SECONDS]
Starts quelvo-receiver-sim from BUILD_DIR on its own port map.
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
os.environ.setdefault("QUELVO_SDK_LIBRARY", str(build / "sdk/libQuelvoSerialSDK.so"))
com_dir = tempfile.mkdtemp(prefix="quelvo-bench-")
os.environ["QUELVO_COM_DIR"] = com_dir
sim = subprocess.Popen([str(build / "tools/quelvo-receiver-sim"), "--com-dir", com_dir,
                        "--version", "2.0.1.3"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
while not Path(com_dir, "COM3").exists():
    time.sleep(0.02)

import quelvo  # noqa: E402
from quelvo._hub import hub  # noqa: E402

try:
    with quelvo.Receiver() as rx:
        # The Python layer's own work for one frame, as its notification and
        # the stream do it: read-out, arrays, Frame, into the buffer and out.
        library = quelvo._bindings.sdk.library()
        frames = 20000
        start = time.perf_counter()
        for _ in range(frames):
            library.QVW_GetWaveData(128, hub._samples)
            hub._put(hub._frame(library))
            hub.event(0)
        per_frame = (time.perf_counter() - start) / frames * 1e6
        # The floor: the ctypes call that reads the frame out, alone.
        start = time.perf_counter()
        for _ in range(frames):
            library.QVW_GetWaveData(128, hub._samples)
        floor = (time.perf_counter() - start) / frames * 1e6
        print(f"Python layer per frame: {per_frame:.1f} us; the QVW_GetWaveData call alone "
              f"{floor:.1f} us: {per_frame / floor:.1f} x")

        cpu = time.process_time()
        wall = time.monotonic()
        count = sum(1 for _ in rx.stream(seconds))
        print(f"{count} frames in {time.monotonic() - wall:.1f} s: "
              f"{(time.process_time() - cpu) * 1000:.0f} ms CPU (library workers and Python)")
finally:
    sim.terminate()
    sim.wait()
