"""Reading EDF+ and BDF+ recordings into a :class:`~quelvo.Recording`."""
from __future__ import annotations

import datetime as _dt
import os
from typing import List, Union

import numpy as np

from .recording import Annotation, Recording


def read_edf(path: Union[str, "os.PathLike[str]"]) -> Recording:
    """Reads a recording of quelvo-record or QuelvoSample (or any EDF+/BDF+
    file with signals labelled EEG and EMG of one sampling rate).

    Parameters
    ----------
    path : str or path-like
        The file.

    Returns
    -------
    Recording
        Signals in microvolts (float64), the start time and the annotations.

    Raises
    ------
    ValueError
        When the file is not EDF+/BDF+ with EEG and EMG signals.
    """
    raw = np.fromfile(path, dtype=np.uint8)
    data = raw.tobytes()
    if len(data) < 256:
        raise ValueError(f"{path}: too short for an EDF header")
    bdf = data[0] == 0xFF
    width = 3 if bdf else 2
    text = lambda a, b: data[a:b].decode("ascii", "replace").strip()  # noqa: E731
    header_bytes = int(text(184, 192))
    signals = int(text(252, 256))
    if header_bytes != 256 * (signals + 1) or len(data) < header_bytes:
        raise ValueError(f"{path}: not an EDF/BDF header")

    def fields(offset: int, size: int) -> List[str]:
        start = 256 + offset * signals
        return [text(start + i * size, start + (i + 1) * size) for i in range(signals)]

    labels = fields(0, 16)
    # Field offsets in units of `signals`: label 16, transducer 80, dimension 8,
    # physical min 8, physical max 8, digital min 8, digital max 8, prefilter 80,
    # samples per record 8, reserved 32.
    pmin = [float(v) for v in fields(104, 8)]
    pmax = [float(v) for v in fields(112, 8)]
    dmin = [float(v) for v in fields(120, 8)]
    dmax = [float(v) for v in fields(128, 8)]
    samples = [int(v) for v in fields(216, 8)]
    record_duration = float(text(244, 252))
    record_size = sum(samples) * width
    # A file cut short of its header's count (a recording that did not end)
    # is read as far as it goes, like other readers do.
    records = (len(data) - header_bytes) // record_size
    declared = int(text(236, 244))
    if declared >= 0:
        records = min(records, declared)
    block = np.frombuffer(data, np.uint8, records * record_size, header_bytes)
    block = block.reshape(records, record_size)

    columns = np.cumsum([0] + [n * width for n in samples])
    annotation_label = "BDF Annotations" if bdf else "EDF Annotations"

    def digital(index: int) -> np.ndarray:
        part = block[:, columns[index]:columns[index + 1]].reshape(-1, width).astype(np.int32)
        if bdf:
            values = part[:, 0] | (part[:, 1] << 8) | (part[:, 2] << 16)
            return np.where(values >= 1 << 23, values - (1 << 24), values)
        values = part[:, 0] | (part[:, 1] << 8)
        return np.where(values >= 1 << 15, values - (1 << 16), values)

    def physical(index: int) -> np.ndarray:
        scale = (pmax[index] - pmin[index]) / (dmax[index] - dmin[index])
        return pmin[index] + (digital(index) - dmin[index]) * scale

    try:
        eeg, emg = labels.index("EEG"), labels.index("EMG")
    except ValueError as error:
        raise ValueError(f"{path}: no signals labelled EEG and EMG (found {labels})") from error
    annotations: List[Annotation] = []
    if annotation_label in labels:
        index = labels.index(annotation_label)
        for record in block[:, columns[index]:columns[index + 1]]:
            annotations.extend(_annotations(bytes(record)))
    annotations.sort(key=lambda a: a.onset)
    return Recording(eeg=physical(eeg), emg=physical(emg),
                     sfreq=samples[eeg] / record_duration,
                     start=_start(text(168, 176), text(176, 184)), annotations=annotations)


def _annotations(area: bytes) -> List[Annotation]:
    """The annotations of one record's time-stamped annotation lists."""
    found = []
    for tal in area.split(b"\x00"):
        if not tal:
            continue
        parts = tal.split(b"\x14")
        timing = parts[0].split(b"\x15")
        onset = float(timing[0])
        duration = float(timing[1]) if len(timing) > 1 and timing[1] else 0.0
        for description in parts[1:]:
            if description:  # the first list of a record only keeps its time
                found.append(Annotation(onset, duration, description.decode("utf-8", "replace")))
    return found


def _start(date: str, time: str) -> _dt.datetime:
    day, month, year = (int(v) for v in date.split("."))
    hour, minute, second = (int(v) for v in time.split("."))
    return _dt.datetime(year + (1900 if year >= 85 else 2000), month, day, hour, minute, second)
