"""The package against the simulated receiver on a real pty."""
from __future__ import annotations

import contextlib
import datetime as dt
import fcntl
import os

import numpy as np
import pytest

import quelvo


def microvolts(raw: np.ndarray, gain: float) -> np.ndarray:
    """The library's conversion, written out from its definition."""
    volts = (raw.astype(np.float64) * 2.0 ** -14 * 3.0 - 1.5).astype(np.float32)
    return (volts.astype(np.float64) * 1000 * 1000 / gain).astype(np.float32)


def test_ports_and_identity(simulator):
    simulator()
    assert quelvo.list_ports() == ["COM3"]
    assert quelvo.default_port() == "COM3"
    with quelvo.Receiver() as rx:
        assert rx.port == "COM3"
        assert rx.version == "2.0.1.3"
        assert rx.serial_number == "QVKRV30-000000000042"
        assert rx.device_kind == 1


def test_stream_matches_what_was_sent_sample_by_sample(simulator):
    sim = simulator()
    with quelvo.Receiver("COM3") as rx:
        frames = list(rx.stream(seconds=5))
    sent = sim.sent()
    assert [f.number for f in frames] == [0, 1, 2, 3, 4]
    for frame in frames:
        eeg, emg, corrupted = sent[frame.number]
        assert not corrupted
        assert frame.eeg.dtype == np.float32 and frame.eeg.shape == (128,)
        np.testing.assert_array_equal(frame.eeg, microvolts(np.array(eeg), 2000.0))
        np.testing.assert_array_equal(frame.emg, microvolts(np.array(emg), 141.0))
        assert frame.missing_before == 0
        assert frame.state == 0


def test_missing_and_repeated_frames(simulator):
    simulator("--drop-frame", "2", "--repeat-frame", "3")
    with quelvo.Receiver() as rx:
        recording = rx.read(5)
    with quelvo.Receiver() as rx:
        numbers = [(f.number, f.missing_before) for f in rx.stream(seconds=3)]
    assert numbers == [(0, 0), (1, 0), (3, 1)]
    # Six seconds: five frames and the zeros of the lost one; repeats once.
    assert recording.sfreq == 128.0
    assert recording.eeg.shape == (6 * 128,)
    assert not recording.eeg[256:384].any()
    assert recording.annotations == [
        quelvo.Annotation(2.0, 1.0, "Missing frames, written as 0 uV")]


def test_clock_and_memory_card(simulator):
    simulator("--sd", "1024,512")
    with quelvo.Receiver() as rx:
        rx.set_clock(dt.datetime(2030, 12, 31, 23, 59, 30))
        clock = rx.clock()
        assert clock.year == 2030 and clock.month == 12 and clock.day == 31
        assert abs((clock - dt.datetime(2030, 12, 31, 23, 59, 30)).total_seconds()) <= 2
        assert rx.memory_card() == (1024, 512)
        with pytest.raises(ValueError):
            rx.set_clock(dt.datetime(2100, 1, 1))


@pytest.mark.parametrize("extra, error", [
    (["--silent"], quelvo.NoAnswerError),
    (["--sd-error", "not-inserted"], quelvo.MemoryCardError),
    (["--model", "KRT30"], quelvo.DeviceNotSupportedError),
    (["--version", "1.36"], quelvo.DeviceNotSupportedError),
    (["--start-without-stream"], quelvo.NoDataError),
    (["--nak", "b"], quelvo.StartError),
])
def test_error_classes(simulator, extra, error):
    simulator(*extra)
    with pytest.raises(error):
        with quelvo.Receiver() as rx:
            if error is quelvo.MemoryCardError:
                rx.memory_card()
            else:
                next(iter(rx.stream(seconds=1)))
    # The port is free again (a silent receiver still does not answer).
    with pytest.raises(quelvo.QuelvoError) if "--silent" in extra else contextlib.nullcontext():
        with quelvo.Receiver():
            pass


def test_port_busy(simulator):
    sim = simulator()
    holder = os.open(os.path.realpath(sim.port_path), os.O_RDWR | os.O_NOCTTY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX)
        with pytest.raises(quelvo.PortBusyError):
            with quelvo.Receiver("COM3"):
                pass
    finally:
        os.close(holder)
    with quelvo.Receiver("COM3") as rx:
        with pytest.raises(quelvo.PortBusyError):
            with quelvo.Receiver("COM3"):
                pass
        assert rx.version == "2.0.1.3"


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, RuntimeError])
def test_leaving_by_exception_stops_and_frees_the_port(simulator, interruption):
    simulator()
    with pytest.raises(interruption):
        with quelvo.Receiver() as rx:
            for frame in rx.stream():
                if frame.number == 1:
                    raise interruption()
    # The receiver was stopped and the port closed: a new session starts at frame 0.
    with quelvo.Receiver() as rx:
        assert next(iter(rx.stream(seconds=1))).number == 0
