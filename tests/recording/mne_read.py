"""Prints a recording as MNE-Python reads it, the signal types inferred from
the labels: the sampling rate, sample count, channel names and types, the
annotations, then each sample of EEG and EMG in microvolts."""
import sys

import mne

raw = mne.io.read_raw_edf(sys.argv[1], preload=True, infer_types=True, verbose="error")
data = raw.get_data(units={"eeg": "uV", "emg": "uV"})
print(raw.info["sfreq"], raw.n_times, " ".join(raw.ch_names), " ".join(raw.get_channel_types()))
print(len(raw.annotations))
for a in raw.annotations:
    print(f"{a['onset']:.4f}\t{a['duration']:.4f}\t{a['description']}")
for eeg, emg in zip(data[0], data[1]):
    print(f"{eeg:.6f} {emg:.6f}")
