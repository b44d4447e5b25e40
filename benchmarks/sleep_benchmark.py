"""The sleep library on a 24-hour recording, beside SciPy and the floor, in one run.

    /usr/bin/python3 benchmarks/sleep_benchmark.py [BUILD_DIR]

Times, best of five: reading the file's samples as microvolts with NumPy (the
floor: any spectrogram reads them), the library's whole-night spectrogram
(EDFlib's reading included), scipy.signal.welch over the same epochs
(vectorised, samples already in memory), the night's figures, and writing and
reading back a 24-hour scoring.
"""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import scipy.signal

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
os.environ.setdefault("QUELVO_SDK_LIBRARY", str(BUILD / "sdk/libQuelvoSerialSDK.so"))
os.environ.setdefault("QUELVO_SLEEP_LIBRARY", str(BUILD / "sleep/libQuelvoSleep.so"))
sys.path.insert(0, str(ROOT / "python"))
from quelvo import sleep  # noqa: E402


def best(function, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def read_samples(path: Path):
    """Both signals of a two-signal EDF+ file at 128 Hz with its annotation signal."""
    data = path.read_bytes()
    signals = int(data[252:256])
    header = 256 * (signals + 1)
    counts = [int(data[256 + signals * 216 + 8 * s:256 + signals * 216 + 8 * s + 8])
              for s in range(signals)]
    records = np.frombuffer(data, dtype="<i2", offset=header).reshape(-1, sum(counts))
    scale = 2000 / 65535
    return [(records[:, sum(counts[:s]):sum(counts[:s + 1])].ravel() + 32768) * scale - 1000
            for s in range(2)]


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "day.edf"
        subprocess.run([str(BUILD / "tests/make_night"), str(path), str(24 * 60), "128",
                        "EEG Ch1", "EMG Ch2"], check=True)
        floor, (eeg, emg) = best(lambda: read_samples(path))
        ours, spec = best(lambda: sleep.spectrogram(path))
        epochs = eeg[: len(eeg) // 3840 * 3840].reshape(-1, 3840)

        def scipy_night():
            freqs, density = scipy.signal.welch(epochs, fs=128, nperseg=512, noverlap=256)
            m = emg[: epochs.size].reshape(-1, 3840)
            return density, np.sqrt(((m - m.mean(axis=1, keepdims=True)) ** 2).mean(axis=1))

        theirs, (density, _) = best(scipy_night)
        assert np.allclose(spec.psd, density, rtol=1e-6)
        stages = np.array(list(np.random.default_rng(1).choice(sleep.STAGES, 2880)), dtype=object)
        scoring = sleep.Scoring(stages, spec.start, lights_off=600.0)
        figures, _ = best(scoring.metrics)
        scoring_path = Path(folder) / "day.scoring.edf"
        write, _ = best(lambda: scoring.write(scoring_path))
        read, _ = best(lambda: sleep.read_scoring(scoring_path))
    print(f"24 h, 2 x 128 Hz, {len(spec.times)} epochs (best of 5)")
    print(f"  reading the samples (NumPy, the floor)   {floor * 1e3:8.1f} ms")
    print(f"  spectrogram, quelvo.sleep (EDFlib read)  {ours * 1e3:8.1f} ms")
    print(f"  scipy.signal.welch, samples in memory    {theirs * 1e3:8.1f} ms")
    print(f"  night's figures                          {figures * 1e3:8.2f} ms")
    print(f"  scoring written (EDF+, crash-safe)       {write * 1e3:8.2f} ms")
    print(f"  scoring read                             {read * 1e3:8.2f} ms")


if __name__ == "__main__":
    main()
