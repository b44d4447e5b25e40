"""Recording to EDF+ through the recording library, reading it back, and MNE."""
from __future__ import annotations

import datetime as dt
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import quelvo
from test_receiver import microvolts

STEP = {"eeg": 3.0 / 16384 * 1e6 / 2000.0, "emg": 3.0 / 16384 * 1e6 / 141.0}
os.environ.setdefault("QUELVO_RECORDING_LIBRARY", str(
    Path(__file__).resolve().parents[2] / "build/recording/libQuelvoRecording.so"))


def test_record_then_read_sample_by_sample(simulator, tmp_path):
    sim = simulator("--drop-frame", "2", "--repeat-frame", "4")
    path = tmp_path / "night.edf"
    with quelvo.Receiver() as rx:
        result = rx.record(path, seconds=6, patient="Jane Doe", patient_code="S01", sex="f",
                           birthdate=dt.date(1980, 2, 29), technician="A Tech")
    # Six seconds as quelvo-record counts them: five frames and a lost one.
    assert (result.frames, result.missing_frames, result.seconds) == (5, 1, 6)
    assert result.file_bytes == path.stat().st_size
    assert path.read_bytes()[8:88].decode().rstrip() == "S01 F 29-FEB-1980 Jane_Doe"
    assert b" A_Tech Quelvo_v2.0.1.3" in path.read_bytes()[88:168]

    recording = quelvo.read_edf(path)
    assert recording.sfreq == 128.0
    assert recording.eeg.shape == recording.emg.shape == (6 * 128,)
    assert abs((recording.start - dt.datetime.now()).total_seconds()) < 30
    sent = sim.sent()
    for second in range(6):
        part = slice(second * 128, (second + 1) * 128)
        if second == 2:
            np.testing.assert_allclose(recording.eeg[part], 0, atol=0.01 * STEP["eeg"])
            np.testing.assert_allclose(recording.emg[part], 0, atol=0.01 * STEP["emg"])
            continue
        eeg, emg, _ = sent[second]
        np.testing.assert_allclose(recording.eeg[part], microvolts(np.array(eeg), 2000.0),
                                   rtol=0, atol=0.01 * STEP["eeg"])
        np.testing.assert_allclose(recording.emg[part], microvolts(np.array(emg), 141.0),
                                   rtol=0, atol=0.01 * STEP["emg"])
    texts = [a.description for a in recording.annotations]
    assert texts[0] == "Recording start" and texts[-1] == "Recording end"
    assert quelvo.Annotation(2.0, 1.0, "BAD_Missing frames, written as 0 uV") \
        in recording.annotations


def test_to_mne_matches_mne_reading_the_file(simulator, tmp_path):
    mne = pytest.importorskip("mne")
    simulator("--bad-checksum-every", "3")
    path = tmp_path / "night.bdf"
    with quelvo.Receiver() as rx:
        rx.record(path, seconds=4, bdf=True)
    recording = quelvo.read_edf(path)
    raw = recording.to_mne()
    from_file = mne.io.read_raw_bdf(path, preload=True, verbose="error")
    assert raw.ch_names == from_file.ch_names == ["EEG Ch1", "EMG Ch2"]
    assert raw.get_channel_types() == ["eeg", "emg"]
    assert raw.info["sfreq"] == 128.0
    np.testing.assert_allclose(raw.get_data(), from_file.get_data(), rtol=0, atol=1e-12)
    np.testing.assert_allclose(raw.get_data(picks="eeg")[0] * 1e6, recording.eeg, rtol=0, atol=1e-9)
    assert list(raw.annotations.description) == list(from_file.annotations.description)
    np.testing.assert_allclose(raw.annotations.onset, from_file.annotations.onset)
    assert "BAD_Damaged frame (bad checksum), written as 0 uV" in raw.annotations.description
    assert raw.info["meas_date"] == from_file.info["meas_date"]
    # The same in any time zone of the machine that analyses it.
    zone = os.environ.get("TZ")
    try:
        os.environ["TZ"] = "Asia/Tokyo"
        time.tzset()
        assert recording.to_mne().info["meas_date"] == from_file.info["meas_date"]
    finally:
        if zone is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = zone
        time.tzset()


def test_mne_infers_the_types_and_leaves_zeroed_seconds_out(simulator, tmp_path):
    mne = pytest.importorskip("mne")
    simulator("--drop-frame", "2")
    path = tmp_path / "typed.edf"
    with quelvo.Receiver() as rx:
        rx.record(path, seconds=5, eeg_site="Fpz-Cz", emg_site="Chin")
    raw = mne.io.read_raw_edf(path, preload=True, infer_types=True, verbose="error")
    assert raw.ch_names == ["Fpz-Cz", "Chin"]
    assert raw.get_channel_types() == ["eeg", "emg"]
    assert raw.get_data(reject_by_annotation="omit").shape[1] == 4 * 128
    assert quelvo.read_edf(path).labels == ("EEG Fpz-Cz", "EMG Chin")


def test_record_goes_on_through_a_silence(simulator, tmp_path):
    # Frames 2 to 7 never come: six seconds of silence at the receiver's rate.
    simulator("--frames-per-second", "1", *[a for n in range(2, 8) for a in ("--drop-frame", str(n))])
    path = tmp_path / "silence.edf"
    with quelvo.Receiver() as rx:
        result = rx.record(path, seconds=10)
    assert (result.seconds, result.frames, result.missing_frames) == (10, 4, 6)
    annotations = quelvo.read_edf(path).annotations
    texts = [a.description for a in annotations]
    assert "No data received (5 s of silence)" in texts and "Data received again" in texts
    assert quelvo.Annotation(2.0, 6.0, "BAD_Missing frames, written as 0 uV") in annotations


@pytest.mark.parametrize("fault, error, text", [
    (["--vanish-after", "4"], quelvo.NoDataError, "No data received (5 s of silence)"),
    (["--reset-marker-at", "4"], quelvo.TransmitterResetError, "Transmitter reset"),
])
def test_record_ends_whole_when_the_receiver_goes(simulator, tmp_path, fault, error, text):
    sim = simulator(*fault)
    path = tmp_path / "ended.edf"
    with quelvo.Receiver() as rx:
        with pytest.raises(error) as raised:
            rx.record(path, seconds=60, max_silence=6)
        seconds = raised.value.result.seconds
        # Four frames before the marker, and any that came before the stop.
        assert 4 <= seconds <= 6
        if error is quelvo.TransmitterResetError:  # a vanished port cannot be read again
            with pytest.raises(error) as raised:
                rx.read(60)
            assert 4 <= raised.value.recording.duration <= 6
    recording = quelvo.read_edf(path)
    assert recording.duration == seconds
    texts = [a.description for a in recording.annotations]
    assert text in texts and texts[-1] == "Recording end"
    assert "e" in sim.requests()


def test_record_without_any_frame_leaves_no_file(simulator, tmp_path):
    simulator("--start-without-stream")
    with quelvo.Receiver() as rx:
        with pytest.raises(quelvo.NoDataError) as raised:
            rx.record(tmp_path / "empty.edf", seconds=5)
    assert raised.value.result is None
    assert list(tmp_path.glob("*.edf")) == [] and list(tmp_path.glob(".*.part")) == []


def test_sigterm_ends_a_recording_whole(simulator, tmp_path):
    sim = simulator()
    path = tmp_path / "terminated.edf"
    script = ("import quelvo, sys\n"
              "with quelvo.Receiver() as rx:\n"
              "    rx.record(sys.argv[1], seconds=600)\n")
    child = subprocess.Popen([sys.executable, "-c", script, str(path)], env=dict(
        os.environ, PYTHONPATH=str(Path(quelvo.__file__).parents[1])), cwd=tmp_path)
    deadline = time.monotonic() + 30
    while not (path.exists() and path.stat().st_size > 0) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(1)
    child.send_signal(signal.SIGTERM)
    assert child.wait(timeout=30) != 0
    recording = quelvo.read_edf(path)
    assert recording.duration >= 2
    assert recording.annotations[-1].description == "Recording end"
    assert [p.name for p in tmp_path.glob(".*.part")] == []
    assert sim.requests().endswith("e"), "the measurement was stopped"


def test_read_edf_refuses_damaged_files_clearly(simulator, tmp_path):
    simulator()
    good = tmp_path / "good.edf"
    with quelvo.Receiver() as rx:
        rx.record(good, seconds=2)
    data = good.read_bytes()
    damaged = {
        "short": data[:100],
        "header size": data[:184] + b"abc     " + data[192:],
        "samples": data[:256 + 216 * 3] + b"x" * 8 + data[256 + 216 * 3 + 8:],
        "start date": data[:168] + b"31.13.xx" + data[176:],
        "labels": data[:256] + b"ECG".ljust(16) + b"ECG".ljust(16) + data[256 + 32:],
    }
    for name, content in damaged.items():
        path = tmp_path / f"{name}.edf"
        path.write_bytes(content)
        with pytest.raises(ValueError, match=str(path)):
            quelvo.read_edf(path)
    # Numbers that are no finite number, and signals of two rates, are named.
    samples_at = 256 + 216 * 3  # samples per record, one field of 8 per signal
    named = {
        "record count": (data[:236] + b"inf     " + data[244:], 'record count reads "inf"'),
        "record duration": (data[:244] + b"1e999   " + data[252:],
                            'record duration reads "1e999"'),
        "nan duration": (data[:244] + b"nan     " + data[252:], 'record duration reads "nan"'),
        "physical minimum": (data[:256 + 3 * 104] + b"-inf    " + data[256 + 3 * 104 + 8:],
                             'physical minimum of signal "EEG Ch1" reads "-inf"'),
        # Two rates in records of the same size.
        "two rates": (data[:samples_at] + b"64      192     " + data[samples_at + 16:],
                      'the EMG "EMG Ch2" (192 Hz, the EEG 64 Hz) is left out'),
    }
    for name, (content, message) in named.items():
        path = tmp_path / f"{name}.edf"
        path.write_bytes(content)
        with pytest.raises(ValueError, match=f"{re.escape(str(path))}: .*{re.escape(message)}"):
            quelvo.read_edf(path)
    # A discontinuous file: its second record four seconds later, the gap NaN.
    discontinuous = tmp_path / "discontinuous.edf"
    header = 256 * 4
    second = data.index(b"+1\x14\x14", header)
    discontinuous.write_bytes(data[:second].replace(b"EDF+C", b"EDF+D", 1) + b"+5"
                              + data[second + 2:])
    with pytest.warns(UserWarning, match="discontinuous .*1 gap"):
        recording = quelvo.read_edf(discontinuous)
    assert recording.eeg.shape == (6 * 128,)
    assert np.isnan(recording.eeg[128:5 * 128]).all()
    assert not np.isnan(recording.eeg[:128]).any() and not np.isnan(recording.eeg[5 * 128:]).any()
    with pytest.raises(ValueError, match="no samples"):
        quelvo.Recording(eeg=np.zeros(0), emg=np.zeros(0)).to_mne()


def test_record_keeps_existing_files_and_reports_errors(simulator, tmp_path):
    simulator()
    existing = tmp_path / "kept.edf"
    existing.write_text("keep")
    with quelvo.Receiver() as rx:
        with pytest.raises(FileExistsError):
            rx.record(existing, seconds=1)
        with pytest.raises(quelvo.RecordingError, match="No such file or directory"):
            rx.record(tmp_path / "missing" / "x.edf", seconds=1)
        with pytest.raises(ValueError, match="printable ASCII"):
            rx.record(tmp_path / "x.edf", seconds=1, patient="J\u00fcrgen")
        rx.record(existing, seconds=1, overwrite=True)
    assert quelvo.read_edf(existing).eeg.shape == (128,)


def test_read_edf_refuses_other_files(tmp_path):
    other = tmp_path / "other.edf"
    other.write_bytes(b"not an EDF file")
    with pytest.raises(ValueError):
        quelvo.read_edf(other)


def test_pip_install_into_a_virtual_environment(tmp_path):
    """`pip install --no-build-isolation` with Debian's packages, no index."""
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    # A copy, as setuptools builds inside the source folder.
    package = tmp_path / "python"
    shutil.copytree(Path(__file__).resolve().parents[1], package,
                    ignore=shutil.ignore_patterns("__pycache__", "tests", "build", "*.egg-info"))
    subprocess.run([str(venv / "bin/pip"), "install", "--no-build-isolation", "--no-index",
                    "--quiet", str(package)], check=True, cwd=tmp_path)
    shown = subprocess.run(
        [str(venv / "bin/python"), "-c",
         "import quelvo, pathlib; print(pathlib.Path(quelvo.__file__).parent); "
         "print(quelvo.read_edf.__doc__ is not None)"],
        check=True, cwd=tmp_path, capture_output=True, text=True).stdout.split()
    assert Path(shown[0]).is_relative_to(venv)
    assert (Path(shown[0]) / "py.typed").exists()
    assert shown[1] == "True"


def test_band_power_example_reads_a_recording(simulator, tmp_path):
    pytest.importorskip("scipy")
    simulator()
    path = tmp_path / "short.edf"
    with quelvo.Receiver() as rx:
        rx.record(path, seconds=3)
    example = Path(__file__).resolve().parents[1] / "examples" / "band_power.py"
    printed = subprocess.run([sys.executable, str(example), str(path)], check=True,
                             capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=str(example.parents[1]))).stdout
    assert "EEG alpha (8-12 Hz)" in printed and "peak at 10.0 Hz" in printed
    assert "at 3 s: Recording end" in printed


def test_recording_block_marks_events_while_streaming(simulator, tmp_path):
    simulator("--frames-per-second", "1")
    path = tmp_path / "task.edf"
    with quelvo.Receiver() as rx:
        with rx.recording(path, patient="Jane Doe", remark="task 1") as rec:
            assert not rec.annotate("before any frame")
            marked = {}
            for frame in rx.stream(5):
                if frame.number == 1:
                    time.sleep(0.4)
                    assert rec.annotate("go")
                    marked["go"] = time.monotonic()
                if frame.number == 3:
                    time.sleep(0.2)
                    assert rec.annotate("stop")
                    marked["stop"] = time.monotonic()
        assert not rec.annotate("after the block")
    assert rec.result is not None and rec.result.frames >= 5
    recording = quelvo.read_edf(path)
    onsets = {a.description: a.onset for a in recording.annotations}
    assert "before any frame" not in onsets
    # Frame 1 carries [1 s, 2 s) and arrives a transfer (0.2 s) after it:
    # "go", 0.4 s after that, is at 2.6 s of the recording.
    assert onsets["go"] == pytest.approx(2.6, abs=0.15)
    assert onsets["stop"] - onsets["go"] == pytest.approx(marked["stop"] - marked["go"], abs=0.15)
    assert path.read_bytes()[8:88].decode().rstrip().endswith("Jane_Doe")
    with pytest.raises(ValueError):
        rec.annotate("  ")
    mne = pytest.importorskip("mne")
    raw = mne.io.read_raw_edf(path, verbose="error")
    by_mne = {a["description"]: a["onset"] for a in raw.annotations}
    assert by_mne["go"] == pytest.approx(onsets["go"], abs=1e-4)
    assert by_mne["stop"] == pytest.approx(onsets["stop"], abs=1e-4)


def test_a_second_stream_in_one_block_is_refused_not_lost(simulator, tmp_path):
    """A new measurement numbers its frames from 0 again, which a recording
    (and the LSL clock) would drop as repeated: refused with a clear error."""
    simulator()
    with quelvo.Receiver() as rx:
        with rx.recording(tmp_path / "first.edf") as rec:
            assert len(list(rx.stream(3))) == 3
            with pytest.raises(quelvo.QuelvoError, match="holds one measurement"):
                next(iter(rx.stream(3)))
        assert rec.result.seconds >= 3
        # A new block is a new file for the next measurement.
        with rx.recording(tmp_path / "second.edf") as again:
            assert len(list(rx.stream(2))) == 2
        assert again.result.seconds >= 2
        # Outside any block, measurements follow each other as before.
        assert len(list(rx.stream(1))) == 1
        assert len(list(rx.stream(1))) == 1
