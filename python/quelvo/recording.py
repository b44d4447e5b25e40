"""A stretch of signal: contiguous EEG and EMG with annotations."""
from __future__ import annotations

import datetime as _dt
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, List, NamedTuple, Optional, Tuple

import numpy as np

if TYPE_CHECKING:  # MNE-Python is optional; only to_mne needs it
    import mne

SAMPLING_FREQUENCY = 128.0
# The labels a recording gives its signals: type, a space, and the site.
DEFAULT_LABELS = ("EEG Ch1", "EMG Ch2")


class Annotation(NamedTuple):
    """An event in a recording.

    Attributes
    ----------
    onset : float
        Seconds from the start.
    duration : float
        Seconds; 0.0 for an instant.
    description : str
        What happened.
    """

    onset: float
    duration: float
    description: str


@dataclass
class Recording:
    """Contiguous signals of a stretch of frames.

    Attributes
    ----------
    eeg, emg : numpy.ndarray
        Microvolts, one value per sample; a lost second is zeros (read from a
        file: within the file's precision, 0.0005 of a code step).
    sfreq : float
        Samples per second per channel, 128.0.
    start : datetime.datetime or None
        The time of the first sample as a file's header holds it: the civil
        time of the recording machine, to the second, without a zone (the
        first frame's arrival less the second it carries).
    annotations : list of Annotation
        Events: missing seconds, changes of the measuring state, and others;
        those of seconds written as zeros begin with "BAD_".
    labels : tuple of str
        The signals' labels, "EEG <site>" and "EMG <site>".
    gaps : list of (float, float)
        The stretches no record covers in a discontinuous file, seconds
        from the start [from, to); their samples are NaN.
    """

    eeg: np.ndarray
    emg: np.ndarray
    sfreq: float = SAMPLING_FREQUENCY
    start: Optional[_dt.datetime] = None
    annotations: List[Annotation] = field(default_factory=list)
    labels: Tuple[str, str] = DEFAULT_LABELS
    gaps: List[Tuple[float, float]] = field(default_factory=list)

    @property
    def duration(self) -> float:
        """Seconds of signal."""
        return len(self.eeg) / self.sfreq

    def to_mne(self) -> "mne.io.RawArray":
        """The recording as an MNE-Python raw object.

        The channels are named by their labels, of types eeg and emg, in
        volts as MNE expects; the annotations are carried over. The start
        becomes ``meas_date`` as MNE's own EDF reader makes it: the header's
        civil time taken as UTC, so that both give the same date. Each gap
        of a discontinuous file gets a ``BAD_ACQ_SKIP`` annotation over it,
        as MNE's own EDF reader marks one, so that MNE's filters and epochs
        leave its NaN samples out.

        Returns
        -------
        mne.io.RawArray

        Raises
        ------
        ImportError
            When MNE-Python is not installed (Debian: python3-mne).
        ValueError
            When the recording holds no samples.
        """
        if len(self.eeg) == 0:
            raise ValueError("the recording holds no samples, and MNE needs at least one")
        try:
            import mne
        except ImportError as error:
            raise ImportError("to_mne needs MNE-Python (Debian: apt install python3-mne)") \
                from error
        info = mne.create_info(list(self.labels), self.sfreq, ["eeg", "emg"])
        data = np.vstack([self.eeg, self.emg]).astype(np.float64) * 1e-6
        raw = mne.io.RawArray(data, info, verbose="error")
        origin = None
        if self.start is not None:
            origin = (self.start.replace(tzinfo=_dt.timezone.utc) if self.start.tzinfo is None
                      else self.start.astimezone(_dt.timezone.utc))
            raw.set_meas_date(origin)
        marks = list(self.annotations) + [Annotation(low, high - low, "BAD_ACQ_SKIP")
                                          for low, high in self.gaps]
        if marks:
            raw.set_annotations(mne.Annotations(
                onset=[a.onset for a in marks],
                duration=[a.duration for a in marks],
                description=[a.description for a in marks],
                orig_time=origin))
        return raw
