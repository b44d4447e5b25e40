"""The sleep library on a 24-hour recording, beside SciPy, in one run.

    /usr/bin/python3 benchmarks/sleep_benchmark.py [BUILD_DIR]

Makes a 24-hour recording of two channels at 128 Hz (tests/sleep/make_night),
runs build/benchmarks/sleep_benchmark on it (both signals read whole; the
spectrogram from samples in memory and from the file; the night's figures; a
scoring written and read), then times scipy.signal.welch
over the same epochs, samples in memory, vectorised, best of five.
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
    print(f"24 h, 2 x 128 Hz, {len(epochs)} epochs")
    rows = [("both signals read whole into memory", ours["ReadSamples"]),
            ("spectrogram, samples in memory", ours["SpectrogramFromMemory"]),
            ("scipy.signal.welch + RMS, samples in memory", best * 1e3),
            ("spectrogram from the file", ours["SpectrogramFromFile"]),
            ("night's figures", ours["Figures"]),
            ("scoring written (EDF+, flushed, renamed)", ours["ScoringWrite"]),
            ("scoring read", ours["ScoringRead"])]
    for name, ms in rows:
        print(f"  {name:45s} {ms:9.2f} ms")


if __name__ == "__main__":
    main()
