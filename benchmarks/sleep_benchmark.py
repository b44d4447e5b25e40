"""The sleep library on a 24-hour recording, beside SciPy, in one run.

    /usr/bin/python3 benchmarks/sleep_benchmark.py [BUILD_DIR]

Makes a 24-hour recording of two channels at 128 Hz (tests/sleep/make_night),
runs build/benchmarks/sleep_benchmark on it (both signals read whole; the
spectrogram from samples in memory and from the file; spindles and slow waves
from samples in memory and from the file; the night's figures; a scoring
written and read), then times scipy.signal.welch over the same epochs and
scipy.signal.sosfiltfilt of the EEG with the spindles' band-pass (the floor
of any zero-phase detector), samples in memory, best of five; and the peak
memory of a process that finds the events from the file.
"""
from __future__ import annotations

import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import mne
import numpy as np
import scipy.signal

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()


def _peak_kib(path: Path, benchmark: str) -> int:
    """The peak resident memory of sleep_benchmark running one benchmark, as
    seen by a parent process of its own."""
    probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, "
             "capture_output=True); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", probe, str(BUILD / "benchmarks/sleep_benchmark"),
                           str(path), f"--benchmark_filter={benchmark}"], check=True,
                          capture_output=True, text=True)
    return int(done.stdout)


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "day.edf"
        subprocess.run([str(BUILD / "tests/make_night"), str(path), str(24 * 60), "128",
                        "EEG Ch1", "EMG Ch2"], check=True)
        done = subprocess.run([str(BUILD / "benchmarks/sleep_benchmark"), str(path),
                               "--benchmark_format=json"], check=True, capture_output=True,
                              text=True)
        ours = {b["name"]: b["real_time"] * {"ms": 1, "us": 1e-3}[b["time_unit"]]
                for b in json.loads(done.stdout)["benchmarks"]}
        raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
        eeg, emg = raw.get_data() * 1e6
        epochs = eeg[: len(eeg) // 3840 * 3840].reshape(-1, 3840)
        muscle = emg[: epochs.size].reshape(-1, 3840)
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            scipy.signal.welch(epochs, fs=128, nperseg=512, noverlap=256)
            np.sqrt(((muscle - muscle.mean(axis=1, keepdims=True)) ** 2).mean(axis=1))
            best = min(best, time.perf_counter() - start)
        sigma = scipy.signal.butter(4, [11, 16], "bandpass", fs=128, output="sos")
        floor = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            scipy.signal.sosfiltfilt(sigma, eeg)
            floor = min(floor, time.perf_counter() - start)
        # Peak memory: a process that times the night's figures alone, then
        # one that finds the events.
        idle = _peak_kib(path, "Figures")
        peak = _peak_kib(path, "EventsFromFile")
    print(f"24 h, 2 x 128 Hz, {len(epochs)} epochs")
    rows = [("both signals read whole into memory", ours["ReadSamples"]),
            ("spectrogram, samples in memory", ours["SpectrogramFromMemory"]),
            ("scipy.signal.welch + RMS, samples in memory", best * 1e3),
            ("spectrogram from the file", ours["SpectrogramFromFile"]),
            ("spindles and slow waves, EEG in memory", ours["EventsFromMemory"]),
            ("scipy.signal.sosfiltfilt, 11-16 Hz, EEG in memory", floor * 1e3),
            ("spindles and slow waves from the file", ours["EventsFromFile"]),
            ("night's figures", ours["Figures"]),
            ("scoring written (EDF+, flushed, renamed)", ours["ScoringWrite"]),
            ("scoring read", ours["ScoringRead"])]
    for name, ms in rows:
        print(f"  {name:50s} {ms:9.2f} ms")
    print(f"  events: {ours['EventsFromMemory'] / (floor * 1e3):.2f} x the floor in memory, "
          f"{ours['EventsFromFile'] / (floor * 1e3):.2f} x from the file")
    samples = 2 * eeg.size * 4 / 2**20
    print(f"  events from the file: peak memory {(peak - idle) / 1024:.0f} MiB above an idle "
          f"process, {(peak - idle) / 1024 / samples:.2f} x the night's samples as floats "
          f"({samples:.0f} MiB, two channels)")


if __name__ == "__main__":
    main()
