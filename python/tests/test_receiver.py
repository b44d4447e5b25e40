"""The package against the simulated receiver on a real pty."""
from __future__ import annotations

import contextlib
import datetime as dt
import fcntl
import gc
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import quelvo
from conftest import without_the_sdk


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
        assert rx.device_kind is quelvo.DeviceKind.KRV30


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
        assert frame.state is quelvo.MeasuringState.NORMAL


def test_missing_and_repeated_frames(simulator):
    simulator("--drop-frame", "2", "--repeat-frame", "3")
    with quelvo.Receiver() as rx:
        recording = rx.read(5)
    with quelvo.Receiver() as rx:
        numbers = [(f.number, f.missing_before) for f in rx.stream(seconds=3)]
    # Seconds count lost ones, as a recording's do: 0, 1 and 3 cover 4.
    assert numbers == [(0, 0), (1, 0), (3, 1)]
    # Five seconds: four frames and the zeros of the lost one; repeats once.
    assert recording.sfreq == 128.0
    assert recording.eeg.shape == (5 * 128,)
    # 0 uV as the file's 8-character header range gives it back.
    np.testing.assert_allclose(recording.eeg[256:384], 0, atol=1e-4)
    assert quelvo.Annotation(2.0, 1.0, "BAD_Missing frames, written as 0 uV") \
        in recording.annotations


def test_read_carries_the_annotations_a_recording_has(simulator):
    simulator("--bad-checksum-every", "3", "--status", "1,0,2", "--drop-frame", "4")
    with quelvo.Receiver() as rx:
        read = rx.read(7)
    assert [(a.onset, a.description) for a in read.annotations] == [
        (0.0, "Recording start"),
        (0.0, "Measuring state 0: 正常に受信しています"),
        (2.0, "BAD_Damaged frame (bad checksum), written as 0 uV"),
        (4.0, "BAD_Missing frames, written as 0 uV"),
        (5.0, "BAD_Damaged frame (bad checksum), written as 0 uV"),
        (6.0, "Measuring state 1: 送信機バッテリーが残りわずかです"),
        (7.0, "Recording end"),
    ]
    assert read.labels == ("EEG Ch1", "EMG Ch2")
    # The start is the first sample's: a second before the first frame arrived.
    assert abs((dt.datetime.now() - read.start).total_seconds() - 7 / 4 - 1) < 3


def test_a_damaged_frame_is_flagged(simulator):
    simulator("--bad-checksum-every", "3")
    with quelvo.Receiver() as rx:
        frames = list(rx.stream(seconds=6))
    assert [f.number for f in frames if f.damaged] == [2, 5]
    assert all(not f.eeg.any() and not f.emg.any() for f in frames if f.damaged)
    assert all(f.eeg.any() for f in frames if not f.damaged)


def test_a_slow_loop_gets_every_frame_once(simulator):
    """Frames are read when they arrive, so pauses only delay them."""
    sim = simulator()
    frames = []
    with quelvo.Receiver() as rx:
        for frame in rx.stream(seconds=14):
            frames.append(frame)
            if frame.number == 2:
                time.sleep(2.5)
            elif frame.number % 5 == 4:
                time.sleep(0.6)
    assert [f.number for f in frames] == list(range(14))
    assert all(f.missing_before == 0 and f.dropped_before == 0 for f in frames)
    sent = sim.sent()
    for frame in frames:
        np.testing.assert_array_equal(frame.eeg, microvolts(np.array(sent[frame.number][0]), 2000.0))


def test_a_loop_slower_than_the_buffer_is_told_what_it_lost(simulator):
    simulator()
    frames = []
    with quelvo.Receiver(buffer_seconds=2) as rx:
        for frame in rx.stream(seconds=12):
            frames.append(frame)
            if len(frames) == 1:
                time.sleep(2.5)  # about ten frames arrive meanwhile
    dropped = sum(f.dropped_before for f in frames)
    assert dropped >= 4
    for before, after in zip(frames, frames[1:]):
        assert after.number - before.number - 1 == after.missing_before + after.dropped_before
    assert len({f.number for f in frames}) == len(frames), "none is repeated"


def test_a_second_thread_asks_while_the_first_streams(simulator):
    sim = simulator("--sd", "2048,1000")
    with quelvo.Receiver() as rx:
        frames = []
        streamer = threading.Thread(target=lambda: frames.extend(rx.stream(seconds=12)))
        streamer.start()
        cards = []
        while streamer.is_alive() and len(cards) < 4:
            time.sleep(0.3)
            cards.append(rx.memory_card())
        streamer.join(timeout=30)
    assert cards and all(card == (2048, 1000) for card in cards)
    # The library loses the frames that come while it awaits an answer; the
    # stream says so and takes nothing twice, nor anything of the answers.
    assert len(frames) >= 6
    for before, after in zip(frames, frames[1:]):
        assert after.number - before.number - 1 == after.missing_before
    sent = sim.sent()
    for frame in frames:
        np.testing.assert_array_equal(frame.eeg, microvolts(np.array(sent[frame.number][0]), 2000.0))


def test_silences_are_waited_out_up_to_the_limit(simulator):
    # Frames 2 to 7 never come: six seconds of silence at the receiver's rate.
    simulator("--frames-per-second", "1", *[a for n in range(2, 8) for a in ("--drop-frame", str(n))])
    with quelvo.Receiver() as rx:
        frames = list(rx.stream(seconds=9))
    assert [(f.number, f.missing_before) for f in frames] == [(0, 0), (1, 0), (8, 6)]


def test_a_vanished_receiver_ends_the_stream(simulator):
    simulator("--vanish-after", "4")
    frames = []
    started = time.monotonic()
    with pytest.raises(quelvo.NoDataError, match="for 3 s"):
        with quelvo.Receiver() as rx:
            frames.extend(rx.stream(max_silence=3))
    assert [f.number for f in frames] == [0, 1, 2, 3]
    assert time.monotonic() - started < 20


def test_a_transmitter_reset_ends_the_stream(simulator):
    sim = simulator("--reset-marker-at", "3")
    frames = []
    with pytest.raises(quelvo.TransmitterResetError):
        with quelvo.Receiver() as rx:
            frames.extend(rx.stream())
    assert [f.number for f in frames][:3] == [0, 1, 2]
    assert sim.requests().endswith("e"), "the measurement was stopped"


@pytest.mark.parametrize("call, error", [
    (lambda rx, p: rx.read(0), ValueError),
    (lambda rx, p: rx.read(-5), ValueError),
    (lambda rx, p: rx.read(float("nan")), ValueError),
    (lambda rx, p: rx.read("10"), TypeError),
    (lambda rx, p: rx.record(p, 0), ValueError),
    (lambda rx, p: rx.record(p, 1, patient="J\u00fcrgen"), ValueError),
    (lambda rx, p: rx.record(p, 1, sex="X"), ValueError),
    (lambda rx, p: rx.record(p, 1, birthdate="1999-02-29"), ValueError),
    (lambda rx, p: rx.record(p, 1, eeg_site="a site too long"), ValueError),
    (lambda rx, p: rx.record(p, 1, max_silence=0), ValueError),
    (lambda rx, p: next(rx.stream(seconds=-1)), ValueError),
])
def test_bad_arguments_are_refused_before_the_receiver_starts(simulator, tmp_path, call, error):
    sim = simulator()
    with quelvo.Receiver() as rx:
        with pytest.raises(error):
            call(rx, tmp_path / "x.edf")
    assert "b" not in sim.requests(), "no start request"
    assert not (tmp_path / "x.edf").exists()


@pytest.mark.parametrize("make, error", [
    (lambda: quelvo.Receiver(3), TypeError),
    (lambda: quelvo.Receiver("COM256"), ValueError),
    (lambda: quelvo.Receiver("/dev/ttyS0"), ValueError),
    (lambda: quelvo.Receiver(timeout=-1), ValueError),
    (lambda: quelvo.Receiver(buffer_seconds=0), ValueError),
])
def test_bad_receiver_arguments(make, error):
    with pytest.raises(error):
        make()


def test_a_dropped_receiver_frees_the_port_and_open_close_work(simulator):
    simulator()
    rx = quelvo.Receiver()
    rx.__enter__()
    del rx
    gc.collect()
    rx = quelvo.Receiver().open()
    assert rx.version == "2.0.1.3"
    rx.close()
    rx.close()
    with pytest.raises(quelvo.QuelvoError, match="not open"):
        rx.memory_card()


def test_listing_ports_keeps_the_open_receivers_port(simulator):
    simulator()
    with quelvo.Receiver() as rx:
        assert quelvo.list_ports() == ["COM3"]
        assert next(iter(rx.stream(seconds=1))).number == 0


def test_reading_files_needs_no_sdk(simulator, tmp_path):
    simulator()
    with quelvo.Receiver() as rx:
        rx.record(tmp_path / "r.edf", 2)
    script = ("import quelvo, sys\n"
              "print(quelvo.read_edf(sys.argv[1]).eeg.shape)\n"
              "try:\n    quelvo.Receiver().open()\nexcept ImportError as e:\n    print('ImportError')\n")
    # Files are read by the sleep library, which needs no SDK.
    env = without_the_sdk(tmp_path)
    shown = subprocess.run([sys.executable, "-c", script, str(tmp_path / "r.edf")], env=env,
                           capture_output=True, text=True, check=True, cwd=tmp_path).stdout
    assert shown.split() == ["(256,)", "ImportError"]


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


def test_a_start_without_data_is_stopped_and_the_receiver_asked_why(simulator):
    sim = simulator("--start-without-stream")
    with pytest.raises(quelvo.NoDataError, match="transmitter switched on"):
        with quelvo.Receiver() as rx:
            next(iter(rx.stream(seconds=1)))
    # The start ("b"), the stop of that start ("e") and the state request
    # ("w"), as the dialog and quelvo-record send them; no stop after that.
    assert sim.requests().endswith("bew")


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


def test_the_package_in_place_finds_the_checkouts_build(simulator, tmp_path):
    checkout = Path(quelvo.__file__).resolve().parents[2]
    if not (checkout / "build/sdk/libQuelvoSerialSDK.so.2").exists():
        pytest.skip("no build tree in build/")
    simulator()
    script = ("import quelvo, sys\n"
              "with quelvo.Receiver() as rx:\n"
              "    rx.record(sys.argv[1], 1)\n"
              "print(quelvo._bindings.sdk.library()._name)\n"
              "print(quelvo._bindings.recording.library()._name)\n")
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUELVO_SDK_LIBRARY", "QUELVO_RECORDING_LIBRARY")}
    env["PYTHONPATH"] = str(checkout / "python")
    shown = subprocess.run(["/usr/bin/python3", "-c", script, str(tmp_path / "r.edf")], env=env,
                           capture_output=True, text=True, check=True, cwd=tmp_path).stdout
    assert [Path(p).resolve() for p in shown.split()] == [
        (checkout / "build/sdk/libQuelvoSerialSDK.so.2").resolve(),
        (checkout / "build/recording/libQuelvoRecording.so.2").resolve()]


def test_the_live_plot_example_keeps_its_time_axis_through_gaps(simulator):
    """A lost or damaged second is a gap of 128 samples, not nothing."""
    pytest.importorskip("matplotlib")
    import importlib.util
    example = Path(__file__).resolve().parents[1] / "examples" / "live_plot.py"
    spec = importlib.util.spec_from_file_location("live_plot", example)
    live_plot = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(live_plot)
    simulator("--drop-frame", "2", "--bad-checksum-every", "5")
    eeg, emg = [], []
    with quelvo.Receiver() as rx:
        for frame in rx.stream(seconds=6):
            live_plot.add_frame(eeg, emg, frame)
    values = np.concatenate(eeg)
    assert len(values) == 6 * 128
    gaps = [second for second in range(6) if np.isnan(values[second * 128:(second + 1) * 128]).all()]
    assert gaps == [2, 4]  # frame 2 lost, frame 4 damaged
