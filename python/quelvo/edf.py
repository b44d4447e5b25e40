"""Reading EDF+ and BDF+ recordings into a :class:`~quelvo.Recording`."""
from __future__ import annotations

import datetime as _dt
import os
import warnings
from typing import List, Optional, Tuple, Union

import numpy as np

from .recording import Annotation, Recording


def read_edf(path: Union[str, "os.PathLike[str]"]) -> Recording:
    """Reads a recording of quelvo-record or QuelvoSample, or any EDF(+)/BDF(+)
    file with an EEG and an EMG signal of one sampling rate.

    The signals are found by their labels' type: "EEG" or "EEG <site>" (as
    "EEG Fpz-Cz"), and the same for EMG. A discontinuous file (EDF+D) is
    read as if continuous, with a warning.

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
        Naming the file and the field: when the file is not EDF/BDF, is damaged
        (a header number that is none, or not finite), lacks an EEG or EMG
        signal, or has them at different rates.
    """
    name = os.fspath(path)
    data = np.fromfile(path, dtype=np.uint8).tobytes()
    try:
        return _parse(data, name)
    except ValueError as error:
        raise ValueError(f"{name}: {error}") from None
    except (IndexError, ZeroDivisionError, OverflowError) as error:
        raise ValueError(f"{name}: not a readable EDF or BDF file ({error})") from None


class _Header:
    """The header's fields, read one after the other in file order."""

    def __init__(self, data: bytes) -> None:
        self.data = data
        self.at = 0

    def text(self, size: int) -> str:
        field = self.data[self.at:self.at + size].decode("ascii", "replace").strip()
        self.at += size
        return field

    def number(self, size: int, what: str) -> float:
        field = self.text(size)
        try:
            value = float(field)
        except ValueError:
            raise ValueError(f"the header's {what} reads {field!r}") from None
        if not np.isfinite(value):
            raise ValueError(f"the header's {what} reads {field!r}, no finite number")
        return value

    def texts(self, signals: int, size: int) -> List[str]:
        return [self.text(size) for _ in range(signals)]

    def numbers(self, signals: int, what: str) -> List[float]:
        return [self.number(8, f"{what} of a signal") for _ in range(signals)]


def _parse(data: bytes, path: str) -> Recording:
    if len(data) < 256:
        raise ValueError("too short for an EDF header")
    bdf = data[0] == 0xFF
    width = 3 if bdf else 2
    header = _Header(data)
    header.text(8)  # version
    header.text(80)  # patient
    header.text(80)  # recording
    start_date, start_time = header.text(8), header.text(8)
    header_bytes = int(header.number(8, "header size"))
    layout = header.text(44)
    declared = int(header.number(8, "record count"))
    record_duration = header.number(8, "record duration")
    signals = int(header.number(4, "number of signals"))
    if signals < 1 or header_bytes != 256 * (signals + 1) or len(data) < header_bytes:
        raise ValueError("the header's sizes do not fit the file")
    labels = header.texts(signals, 16)
    header.texts(signals, 80)  # transducer
    header.texts(signals, 8)  # dimension
    pmin = header.numbers(signals, "physical minimum")
    pmax = header.numbers(signals, "physical maximum")
    dmin = header.numbers(signals, "digital minimum")
    dmax = header.numbers(signals, "digital maximum")
    header.texts(signals, 80)  # prefiltering
    samples = [int(n) for n in header.numbers(signals, "samples per record")]
    header.texts(signals, 32)  # reserved
    if header.at != header_bytes:
        raise ValueError(f"the header ends at byte {header.at}, not at {header_bytes}")
    record_size = sum(samples) * width
    if record_size <= 0 or record_duration <= 0 or any(n < 0 for n in samples):
        raise ValueError("the header's record layout is empty")
    # A file cut short of its header's count (a recording that did not end)
    # is read as far as it goes, like other readers do.
    records = (len(data) - header_bytes) // record_size
    if declared >= 0:
        records = min(records, declared)
    block = np.frombuffer(data, np.uint8, records * record_size, header_bytes)
    block = block.reshape(records, record_size)

    columns = np.cumsum([0] + [n * width for n in samples])
    annotation_label = "BDF Annotations" if bdf else "EDF Annotations"
    if layout.startswith(("EDF+D", "BDF+D")):
        warnings.warn(f"{path} is discontinuous (EDF+D/BDF+D): its records are read one "
                      "after the other, so times after a gap are early", stacklevel=3)

    def digital(index: int) -> np.ndarray:
        part = block[:, columns[index]:columns[index + 1]].reshape(-1, width).astype(np.int32)
        if bdf:
            values = part[:, 0] | (part[:, 1] << 8) | (part[:, 2] << 16)
            return np.where(values >= 1 << 23, values - (1 << 24), values)
        values = part[:, 0] | (part[:, 1] << 8)
        return np.where(values >= 1 << 15, values - (1 << 16), values)

    def physical(index: int) -> np.ndarray:
        if dmax[index] == dmin[index]:
            raise ValueError(f"signal {labels[index]!r} has an empty digital range")
        scale = (pmax[index] - pmin[index]) / (dmax[index] - dmin[index])
        return pmin[index] + (digital(index) - dmin[index]) * scale

    eeg, emg = _signal(labels, "EEG"), _signal(labels, "EMG")
    if eeg is None or emg is None:
        raise ValueError(f"no signals labelled EEG and EMG (found {labels})")
    if samples[eeg] != samples[emg]:
        # One Recording has one rate; read at another, one signal's timeline
        # would be wrong.
        raise ValueError(f"the header's samples per record of {labels[eeg]!r} "
                         f"({samples[eeg]}) and {labels[emg]!r} ({samples[emg]}) differ: "
                         "signals of different rates are not supported")
    annotations: List[Annotation] = []
    if annotation_label in labels:
        index = labels.index(annotation_label)
        for record in block[:, columns[index]:columns[index + 1]]:
            annotations.extend(_annotations(bytes(record)))
    annotations.sort(key=lambda a: a.onset)
    return Recording(eeg=physical(eeg), emg=physical(emg),
                     sfreq=samples[eeg] / record_duration,
                     start=_start(start_date, start_time), annotations=annotations,
                     labels=(labels[eeg], labels[emg]))


def _signal(labels: List[str], kind: str) -> Optional[int]:
    """The first signal of a type: labelled with it alone or with a site after a space."""
    for index, label in enumerate(labels):
        if label.upper() == kind or label.upper().startswith(kind + " "):
            return index
    return None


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
    day, month, year = _three(date, "start date")
    hour, minute, second = _three(time, "start time")
    return _dt.datetime(year + (1900 if year >= 85 else 2000), month, day, hour, minute, second)


def _three(field: str, what: str) -> Tuple[int, int, int]:
    try:
        first, second, third = (int(v) for v in field.split("."))
    except ValueError:
        raise ValueError(f"the header's {what} reads {field!r}") from None
    return first, second, third
