"""Reading EDF+ and BDF+ recordings into a :class:`~quelvo.Recording`, through
the sleep library's EDF reader: one answer for one file, whether it is opened
here, by quelvo-sleep or in the review window."""
from __future__ import annotations

import ctypes
import datetime as _dt
import os
import warnings
from typing import List, Union

import numpy as np

from ._bindings import sleep as _sleep
from .recording import Annotation, Recording


def read_edf(path: Union[str, "os.PathLike[str]"]) -> Recording:
    """Reads a recording of quelvo-record or QuelvoSample, or any EDF(+)/BDF(+)
    file with an EEG and an EMG signal of one sampling rate.

    The signals are found by their labels: the first that begins with "EEG"
    (as "EEG Fpz-Cz"), and the same for EMG. A discontinuous file (EDF+D)
    has its records where their times put them, NaN in the gaps between,
    with a warning.

    Parameters
    ----------
    path : str or path-like
        The file.

    Returns
    -------
    Recording
        Signals in microvolts (float64), the time of the first sample and the
        annotations in order of onset (a duration the file does not give is
        0.0, as MNE reads it).

    Raises
    ------
    ValueError
        Naming the file and the field: when the file is not EDF/BDF, is damaged
        (a header number that is none, or not finite), lacks an EEG or EMG
        signal, or has them at different rates.
    """
    name = os.fspath(path)
    library = _sleep.library()
    error = ctypes.create_string_buffer(_sleep.ERROR_SIZE)
    pointer = library.QSLP_ReadRecording(os.fsencode(name), None, None, error, len(error))
    if not pointer:
        raise ValueError(error.value.decode("utf-8", "replace"))
    try:
        return _recording(library, pointer, name)
    finally:
        library.QSLP_FreeRecording(pointer)


def _recording(library: ctypes.CDLL, pointer: int, name: str) -> Recording:
    info = _sleep.QSLP_RECORDING_INFO()
    library.QSLP_GetRecordingInfo(pointer, ctypes.byref(info))
    eeg_label = info.eegLabel.decode("utf-8", "replace")
    emg_label = info.emgLabel.decode("utf-8", "replace")
    if not emg_label:
        notice = info.notice.decode("utf-8", "replace")
        # One Recording has one rate; read at another, one signal's timeline
        # would be wrong.
        raise ValueError(f"{name}: {notice}: signals of different rates are not supported"
                         if notice else f"{name}: no signal labelled \"EMG ...\" beside "
                         f"\"{eeg_label}\"")
    eeg_data = ctypes.POINTER(ctypes.c_double)()
    emg_data = ctypes.POINTER(ctypes.c_double)()
    library.QSLP_GetRecordingSamples(pointer, ctypes.byref(eeg_data), ctypes.byref(emg_data))
    count = int(info.samples)

    def copied(data) -> np.ndarray:
        if count == 0:
            return np.zeros(0)
        return np.ctypeslib.as_array(data, shape=(count,)).copy()

    annotations: List[Annotation] = []
    onset, duration, text = ctypes.c_double(), ctypes.c_double(), ctypes.c_char_p()
    for index in range(info.annotations):
        library.QSLP_GetRecordingAnnotation(pointer, index, ctypes.byref(onset),
                                            ctypes.byref(duration), ctypes.byref(text))
        annotations.append(Annotation(onset.value, max(duration.value, 0.0),
                                      (text.value or b"").decode("utf-8", "replace")))
    notice = info.notice.decode("utf-8", "replace")
    if notice:  # with both signals read, only the file's own warnings
        warnings.warn(notice, stacklevel=3)
    gaps = []
    low, high = ctypes.c_double(), ctypes.c_double()
    for index in range(info.gaps):
        library.QSLP_GetRecordingGap(pointer, index, ctypes.byref(low), ctypes.byref(high))
        gaps.append((low.value, high.value))
    if info.gaps:
        warnings.warn(f"{name} is discontinuous (EDF+D/BDF+D): {info.gaps} gap(s) between its "
                      "records, read as NaN", stacklevel=3)
    start = info.start
    return Recording(eeg=copied(eeg_data), emg=copied(emg_data), sfreq=info.rateHz,
                     start=_dt.datetime(start.year, start.month, start.day, start.hour,
                                        start.minute, start.second)
                     + _dt.timedelta(seconds=info.startFraction),
                     annotations=annotations, labels=(eeg_label, emg_label), gaps=gaps)
