"""The README's picture of sleep events: a page of EEG with the spindles and
slow waves that the sleep library finds in it.

    /usr/bin/python3 tools/sleep/events_picture.py docs/images/quelvo-sleep-events.png

The EEG is synthetic (no freely licensed recording can be shown here): a
background with a 1/f spectrum, spindles that wax and wane at 12-14 Hz, slow
waves and a K-complex, written as an EDF+ file and searched through
quelvo.sleep as any recording is.
"""
from __future__ import annotations

import os
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "tests" / "sleep"))
os.environ.setdefault("QUELVO_SDK_LIBRARY", str(ROOT / "build/sdk/libQuelvoSerialSDK.so"))
os.environ.setdefault("QUELVO_SLEEP_LIBRARY", str(ROOT / "build/sleep/libQuelvoSleep.so"))

from edf_writing import write_edf  # noqa: E402
from quelvo import sleep  # noqa: E402

RATE = 128
PAGE = (240.0, 270.0)  # the page drawn: seconds from the start


def _eeg(seconds: int = 600, seed: int = 11) -> np.ndarray:
    rng = np.random.default_rng(seed)
    n = seconds * RATE
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / RATE)
    spectrum[1:] /= f[1:] ** 0.6
    spectrum[0] = 0
    x = np.fft.irfft(spectrum, n)
    x *= 12 / x.std()
    t = np.arange(n) / RATE
    for centre in (20, 47, 75, 101, 133, 160, 198, 244.5, 252.2, 263.8, 301, 344, 390, 455, 520):
        hz = rng.uniform(12, 14)
        width = rng.uniform(0.18, 0.3)
        x += 22 * np.exp(-0.5 * ((t - centre) / width) ** 2) * np.sin(2 * np.pi * hz * t)
    for onset, period, depth in ((241.2, 1.3, 75), (248.0, 1.6, 60), (256.4, 1.1, 110),
                                 (266.0, 1.5, 55), (320.0, 1.4, 70)):
        inside = (t >= onset) & (t < onset + period)
        u = (t[inside] - onset) / period
        x[inside] -= depth * np.sin(2 * np.pi * u) * (1.3 if depth > 100 else 1.0)
    return x


def main() -> int:
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "quelvo-sleep-events.png")
    with tempfile.TemporaryDirectory() as folder:
        path = write_edf(Path(folder) / "NIGHT.edf", [("EEG Fpz-Cz", RATE, _eeg())])
        spindles = sleep.spindles(path)
        waves = sleep.slow_waves(path)
    x = _eeg()
    t = np.arange(x.size) / RATE
    page = (t >= PAGE[0]) & (t < PAGE[1])
    figure, axis = plt.subplots(figsize=(14, 4.2), dpi=100)
    axis.plot(t[page], x[page], color="#222222", linewidth=0.7)
    for onset, duration in zip(spindles["onset_s"], spindles["duration_s"]):
        if PAGE[0] <= onset < PAGE[1]:
            axis.axvspan(onset, onset + duration, color="#f4a261", alpha=0.35, linewidth=0)
    for onset, duration, trough, low, high in zip(
            waves["onset_s"], waves["duration_s"], waves["negative_peak_s"],
            waves["negative_peak_uv"], waves["peak_to_peak_uv"]):
        if PAGE[0] <= onset < PAGE[1]:
            axis.axvspan(onset, onset + duration, color="#2a9d8f", alpha=0.18, linewidth=0)
            axis.annotate(f"{high:.0f} µV", (trough, -150), ha="center", fontsize=9,
                          color="#1d6f65")
    axis.set_xlim(*PAGE)
    axis.set_ylim(-170, 150)
    axis.set_xlabel("seconds from the recording's start")
    axis.set_ylabel("EEG Fpz-Cz (µV)")
    axis.legend(handles=[plt.Rectangle((0, 0), 1, 1, color="#f4a261", alpha=0.5),
                         plt.Rectangle((0, 0), 1, 1, color="#2a9d8f", alpha=0.3)],
                labels=["spindle (quelvo-sleep spindles)",
                        "slow wave, peak to peak (quelvo-sleep slow-waves)"],
                loc="upper right", fontsize=9, frameon=False)
    axis.spines[["top", "right"]].set_visible(False)
    figure.tight_layout()
    figure.savefig(out)
    print(f"{out} written: {sum(PAGE[0] <= o < PAGE[1] for o in spindles['onset_s'])} spindles,"
          f" {sum(PAGE[0] <= o < PAGE[1] for o in waves['onset_s'])} slow waves on the page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
