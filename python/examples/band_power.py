#!/usr/bin/python3
"""Reads 10 s (or a recording) and prints the EEG's alpha power and the EMG's RMS.

Usage: band_power.py [SECONDS | FILE.edf]
"""
import sys

import numpy as np
from scipy.signal import welch

import quelvo


def main() -> int:
    source = sys.argv[1] if len(sys.argv) > 1 else "10"
    if source.lower().endswith((".edf", ".bdf")):
        recording = quelvo.read_edf(source)
    else:
        with quelvo.Receiver() as rx:
            recording = rx.read(float(source))
    frequencies, power = welch(recording.eeg, fs=recording.sfreq, nperseg=256)
    alpha = (frequencies >= 8) & (frequencies <= 12)
    total = (frequencies >= 1) & (frequencies <= 40)
    alpha_power = np.trapz(power[alpha], frequencies[alpha])
    share = alpha_power / np.trapz(power[total], frequencies[total])
    peak = frequencies[total][np.argmax(power[total])]
    rms = float(np.sqrt(np.mean(recording.emg.astype(np.float64) ** 2)))
    print(f"EEG alpha (8-12 Hz): {alpha_power:.1f} uV^2, {100 * share:.0f} % of 1-40 Hz, "
          f"peak at {peak:.1f} Hz")
    print(f"EMG RMS: {rms:.1f} uV")
    for annotation in recording.annotations:
        print(f"at {annotation.onset:.0f} s: {annotation.description}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
