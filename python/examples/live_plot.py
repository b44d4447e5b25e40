#!/usr/bin/python3
"""Measures for a few seconds and saves the EEG and EMG as a PNG.

Usage: live_plot.py [SECONDS] [OUTPUT.png]
Redraws the picture after every frame, so that an image viewer that reloads
the file shows the signals as they arrive.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import quelvo  # noqa: E402


GAP = np.full(128, np.nan)


def add_frame(eeg: list, emg: list, frame: quelvo.Frame) -> None:
    """Appends a frame's second to the signals, after a gap (NaN, not drawn)
    for each second lost before it; a damaged frame is a gap too. So the
    time axis stays true after a lost second."""
    for _ in range(frame.missing_before + frame.dropped_before):
        eeg.append(GAP)
        emg.append(GAP)
    eeg.append(GAP if frame.damaged else frame.eeg)
    emg.append(GAP if frame.damaged else frame.emg)


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    output = sys.argv[2] if len(sys.argv) > 2 else "quelvo.png"
    eeg, emg = [], []
    figure, (top, bottom) = plt.subplots(2, 1, figsize=(10, 5), sharex=True)
    with quelvo.Receiver() as rx:
        for frame in rx.stream(seconds):
            add_frame(eeg, emg, frame)
            t = np.arange(128 * len(eeg)) / quelvo.SAMPLING_FREQUENCY
            for axis, values, title in ((top, eeg, "EEG [uV]"), (bottom, emg, "EMG [uV]")):
                axis.clear()
                axis.plot(t, np.concatenate(values), linewidth=0.6)
                axis.set_ylabel(title)
            bottom.set_xlabel("seconds")
            figure.savefig(output, dpi=100)
    print(f"{len(eeg)} s written to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
