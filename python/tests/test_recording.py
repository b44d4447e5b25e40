"""Recording to EDF+ through the recording library, reading it back, and MNE."""
from __future__ import annotations

import datetime as dt
import os
import shutil
import subprocess
import sys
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
        result = rx.record(path, seconds=6, patient="Jane Doe")
    assert (result.frames, result.missing_frames, result.seconds) == (6, 1, 7)
    assert result.file_bytes == path.stat().st_size

    recording = quelvo.read_edf(path)
    assert recording.sfreq == 128.0
    assert recording.eeg.shape == recording.emg.shape == (7 * 128,)
    assert abs((recording.start - dt.datetime.now()).total_seconds()) < 30
    sent = sim.sent()
    for second in range(7):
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
    assert quelvo.Annotation(2.0, 1.0, "Missing frames, written as 0 uV") in recording.annotations


def test_to_mne_matches_mne_reading_the_file(simulator, tmp_path):
    mne = pytest.importorskip("mne")
    simulator("--bad-checksum-every", "3")
    path = tmp_path / "night.bdf"
    with quelvo.Receiver() as rx:
        rx.record(path, seconds=4, bdf=True)
    recording = quelvo.read_edf(path)
    raw = recording.to_mne()
    from_file = mne.io.read_raw_bdf(path, preload=True, verbose="error")
    assert raw.ch_names == ["EEG", "EMG"]
    assert raw.get_channel_types() == ["eeg", "emg"]
    assert raw.info["sfreq"] == 128.0
    np.testing.assert_allclose(raw.get_data(), from_file.get_data(), rtol=0, atol=1e-12)
    np.testing.assert_allclose(raw.get_data(picks="EEG")[0] * 1e6, recording.eeg, rtol=0, atol=1e-9)
    assert list(raw.annotations.description) == list(from_file.annotations.description)
    np.testing.assert_allclose(raw.annotations.onset, from_file.annotations.onset)
    assert "Damaged frame (bad checksum), written as 0 uV" in raw.annotations.description
    assert raw.info["meas_date"] == recording.start.astimezone(dt.timezone.utc)


def test_record_keeps_existing_files_and_reports_errors(simulator, tmp_path):
    simulator()
    existing = tmp_path / "kept.edf"
    existing.write_text("keep")
    with quelvo.Receiver() as rx:
        with pytest.raises(FileExistsError):
            rx.record(existing, seconds=1)
        with pytest.raises(quelvo.RecordingError, match="No such file or directory"):
            rx.record(tmp_path / "missing" / "x.edf", seconds=1)
        with pytest.raises(UnicodeEncodeError):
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
