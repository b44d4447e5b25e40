"""Checks a recording against the simulated receiver's frame log, as
MNE-Python reads it: every second holds the logged codes' microvolts, each
within a hundredth of a code (the header's ranges are rounded to its digits),
so every code is told apart from its neighbours.
    check_recording.py RECORDING FRAME_LOG LEAST_RECORDS"""
import sys

import mne
import numpy as np

path, log, least = sys.argv[1], sys.argv[2], int(sys.argv[3])
frames = [[int(v) for v in line.split()] for line in open(log) if line.strip()]
raw = mne.io.read_raw_edf(path, preload=True, infer_types=True, verbose="error")
data = raw.get_data(units={"eeg": "uV", "emg": "uV"})
records = raw.n_times // 128
assert raw.info["sfreq"] == 128 and raw.n_times == records * 128, (raw.info["sfreq"], raw.n_times)
assert least <= records <= len(frames), (records, len(frames))


def microvolts(codes, gain):
    return (np.asarray(codes, dtype=float) * (3.0 / 16384) - 1.5) * 1e6 / gain


for k in range(records):
    second = slice(k * 128, (k + 1) * 128)
    for channel, codes, gain in ((0, frames[k][1:129], 2000.0), (1, frames[k][129:257], 141.0)):
        step = microvolts([1], gain)[0] - microvolts([0], gain)[0]
        error = np.max(np.abs(data[channel][second] - microvolts(codes, gain)))
        assert error < 0.01 * step, f"channel {channel} of second {k}: off by {error / step} codes"
print(f"{path}: {records} s, each the logged frame's microvolts")
