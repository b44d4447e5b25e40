"""Receiver.outlet: the measurement on LSL, read back through liblsl's own inlets."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import quelvo

if not os.environ.get("QUELVO_LSL_LIBRARY"):
    pytest.fail("QUELVO_LSL_LIBRARY must name the liblsl the tests use (tools/setup.sh)",
                pytrace=False)
import lsl_inlet  # noqa: E402 - after the check that names what is missing


def test_outlet_streams_every_frame_and_the_markers_to_an_inlet(simulator):
    simulator("--frames-per-second", "1", "--drop-frame", "3")
    name = f"QuelvoTest python {os.getpid()}"
    with quelvo.Receiver() as rx, rx.outlet(name) as outlet:
        waves = lsl_inlet.Inlet(name)
        markers = lsl_inlet.Inlet(name + " Markers")
        frames = {}
        values, stamps = [], []
        marked = None
        for frame in rx.stream(7):
            frames[frame.number] = frame
            got, times = waves.samples(0.5)
            values += got
            stamps += times
            if frame.number == 4:
                before = lsl_inlet.local_clock()
                assert outlet.mark("stimulus")
                marked = (before, lsl_inlet.local_clock())
        time.sleep(0.3)
        got, times = waves.samples(1.0)
        values += got
        stamps += times
        stats = outlet.stats
        texts = []
        while (found := markers.marker(1.0)) is not None:
            texts.append(found)
        waves.close()
        markers.close()
    assert not outlet.mark("after the block")
    assert stats["missing_frames"] == 1 and stats["frames"] >= 6
    # Every frame the inlet got is one that stream() gave, bit for bit, in order.
    received = np.array(values, dtype=np.float32).reshape(-1, 128, 2)
    numbers = []
    for block in received:
        match = [n for n, f in frames.items()
                 if np.array_equal(f.eeg, block[:, 0]) and np.array_equal(f.emg, block[:, 1])]
        assert len(match) == 1
        numbers.append(match[0])
    assert len(numbers) >= 4 and numbers == sorted(numbers) and 3 not in numbers
    spacing = np.diff(np.array(stamps).reshape(-1, 128), axis=1)
    assert np.allclose(spacing, 1 / 128, atol=1e-9)
    stimulus = [stamp for stamp, text in texts if text == "stimulus"]
    assert len(stimulus) == 1 and marked[0] <= stimulus[0] <= marked[1]
    assert any(text == "BAD_Missing frames, not sent: 1 s" for _, text in texts)


def test_outlet_stays_open_through_a_silence_and_goes_on(simulator):
    sim = simulator("--frames-per-second", "1")
    name = f"QuelvoTest silence {os.getpid()}"
    with quelvo.Receiver() as rx, rx.outlet(name):
        waves = lsl_inlet.Inlet(name)
        markers = lsl_inlet.Inlet(name + " Markers")
        before = after = 0
        stopped = False
        for frame in rx.stream(60):
            got, _ = waves.samples(0.2)
            if not stopped and frame.number >= 2:
                # The receiver's port goes quiet past the library's 5 s.
                sim.process.send_signal(signal.SIGSTOP)
                time.sleep(7)
                sim.process.send_signal(signal.SIGCONT)
                stopped = True
            elif stopped:
                after += len(got)
                if after >= 2 * 128:
                    break
            else:
                before += len(got)
        texts = []
        while (found := markers.marker(1.0)) is not None:
            texts.append(found)
        waves.close()
        markers.close()
    stamps = {text: stamp for stamp, text in texts}
    assert "No data received (5 s of silence)" in stamps, texts
    assert "Data received again" in stamps, texts
    assert stamps["Data received again"] > stamps["No data received (5 s of silence)"] + 5
    assert after >= 2 * 128, "the same inlet got samples after the silence"


def test_outlet_refuses_names_lsl_cannot_carry(simulator):
    simulator()
    with quelvo.Receiver() as rx:
        for name in ("it's", "two\nlines", "nul\0", " "):
            with pytest.raises(ValueError):
                with rx.outlet(name):
                    pass


def test_without_liblsl_the_outlet_says_so_and_the_receiver_works(simulator):
    simulator()
    # A process of its own: a liblsl once loaded stays loaded.
    script = (
        "import quelvo\n"
        "with quelvo.Receiver() as rx:\n"
        "    try:\n"
        "        with rx.outlet():\n"
        "            pass\n"
        "    except quelvo.StreamingError as error:\n"
        "        print('refused:', error)\n"
        "    print('frames', sum(1 for _ in rx.stream(2)))\n")
    env = dict(os.environ, QUELVO_LSL_LIBRARY="/nonexistent/liblsl.so")
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(quelvo.__path__[0]),
                                         env.get("PYTHONPATH", "")])
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    assert "refused: liblsl could not be loaded from QUELVO_LSL_LIBRARY" in run.stdout
    assert "frames 2" in run.stdout
