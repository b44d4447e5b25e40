"""Sleep scorings: read and write them, the night's figures, agreement
between two scorers and the whole-night spectrogram.

Every rule lives in the C library libQuelvoSleep, which this module calls,
so that its numbers are those of ``quelvo-sleep``.

Examples
--------
>>> from quelvo import sleep
>>> night = sleep.read_scoring("NIGHT.scoring.edf")
>>> night.metrics(lights_off="23:10", lights_on="07:02")["TST_min"]
>>> sleep.compare(night, sleep.read_scoring("other-scorer.edf"))["kappa"]
>>> sleep.consensus(["a.edf", "b.edf", "c.edf"], judge="stager.csv")["judged"]["kappa"]
>>> pandas.DataFrame(sleep.summarize(glob.glob("cohort/*.scoring.edf")))
>>> spec = sleep.spectrogram("NIGHT.edf")
>>> pandas.DataFrame(sleep.spindles("NIGHT.edf", stages="N2,N3"))
"""
from __future__ import annotations

import ctypes
import datetime as _dt
import math
import os
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from ._bindings import sleep as _sleep

if TYPE_CHECKING:  # MNE-Python is optional; only to_mne_annotations needs it
    import mne

#: The stages in the order of every table: wake, N1, N2, N3, REM.
STAGES = ("W", "N1", "N2", "N3", "R")
#: The frequency bands of the spectrogram, [low, high) in Hz.
BANDS = {"delta": (0.5, 4.0), "theta": (4.0, 8.0), "alpha": (8.0, 12.0),
         "sigma": (12.0, 16.0), "beta": (16.0, 30.0)}
EPOCH_SECONDS = 30.0

Time = Union[float, int, str, None]


class ScoringError(ValueError):
    """A scoring or recording that cannot be read or written; the message
    names the file and the line or annotation at fault."""


def _call(function, *args) -> Any:
    error = ctypes.create_string_buffer(_sleep.ERROR_SIZE)
    result = function(*args, error, len(error))
    if not result:
        raise ScoringError(error.value.decode("utf-8", "replace"))
    return result


def _text(path: Union[str, "os.PathLike[str]"]) -> bytes:
    return os.fsencode(os.fspath(path))


def _none_if_nan(value: float) -> Optional[float]:
    return None if math.isnan(value) else float(value)


def _start(time: _sleep.QSLP_TIME) -> Optional[_dt.datetime]:
    if not time.known:
        return None
    return _dt.datetime(time.year, time.month, time.day, time.hour, time.minute, time.second)


class _Handle:
    """A scoring of the C library, freed when it goes."""

    def __init__(self, pointer: int) -> None:
        self.pointer = pointer

    def __del__(self) -> None:
        if getattr(self, "pointer", None):
            _sleep.library().QSLP_FreeScoring(self.pointer)
            self.pointer = None


@dataclass
class Scoring:
    """A night's scoring: 30-s epochs from ``start``.

    Attributes
    ----------
    stages : numpy.ndarray
        One entry per epoch: "W", "N1", "N2", "N3", "R", or None (unscored).
    start : datetime.datetime or None
        The first epoch's start (civil time, no zone), when the file says it.
    lights_off, lights_on : float or None
        Seconds from the start, when the file says them.
    epoch_seconds : float
        30.0.
    events : list of (onset, duration, text)
        The events an EDF+ scoring keeps besides its stages and lights
        (QuelvoSample's review window saves "Sleep spindle", "Slow wave",
        "Arousal", "BAD_artefact" and texts of the scorer's own there):
        seconds from the start, duration 0 for an instant, in order of
        onset. Written back to EDF+ files; CSV and text files keep none.
    """

    stages: np.ndarray
    start: Optional[_dt.datetime] = None
    lights_off: Optional[float] = None
    lights_on: Optional[float] = None
    epoch_seconds: float = EPOCH_SECONDS
    events: List[Tuple[float, float, str]] = field(default_factory=list)

    def __post_init__(self) -> None:
        self.stages = np.array([None if s is None else str(s) for s in self.stages], dtype=object)

    def _handle(self) -> _Handle:
        codes = []
        for n, stage in enumerate(self.stages):
            if stage is None:
                codes.append(-1)
            elif stage in STAGES:
                codes.append(STAGES.index(stage))
            else:
                raise ScoringError(f"epoch {n + 1}: unknown stage {stage!r}")
        array = (ctypes.c_byte * max(len(codes), 1))(*codes)
        start = _sleep.QSLP_TIME()
        if self.start is not None:
            s = self.start
            start = _sleep.QSLP_TIME(1, s.year, s.month, s.day, s.hour, s.minute, s.second)
        nan = float("nan")
        pointer = _call(_sleep.library().QSLP_NewScoring, array, len(codes), ctypes.byref(start),
                        nan if self.lights_off is None else float(self.lights_off),
                        nan if self.lights_on is None else float(self.lights_on))
        handle = _Handle(pointer)
        for onset, duration, text in self.events:
            _call(_sleep.library().QSLP_AddScoringEvent, handle.pointer, float(onset),
                  float(duration), str(text).encode())
        return handle

    def _seconds(self, handle: _Handle, time: Time) -> float:
        if time is None:
            return float("nan")
        if isinstance(time, str):
            seconds = ctypes.c_double()
            _call(_sleep.library().QSLP_ParseTime, handle.pointer, time.encode(),
                  ctypes.byref(seconds))
            return seconds.value
        return float(time)

    def metrics(self, lights_off: Time = None, lights_on: Time = None) -> Dict[str, Any]:
        """The night's figures (see the README's definitions).

        Parameters
        ----------
        lights_off, lights_on : float, str or None
            Seconds from the start, or a clock time "HH:MM[:SS]"; None for the
            scoring's own (else the first scored epoch's start and the last
            one's end).

        Returns
        -------
        dict
            lights_off_s, lights_on_s, TIB_min, SOL_min, TST_min, SPT_min,
            WASO_min, SE_percent, REM_latency_min, W_min, N1_min, N2_min,
            N3_min, R_min, unscored_min, N1_percent, N2_percent, N3_percent,
            R_percent, awakenings, LPS_min; None for a figure that does not exist.
        """
        handle = self._handle()
        f = _sleep.QSLP_FIGURES()
        off, on = self._seconds(handle, lights_off), self._seconds(handle, lights_on)
        _call(_sleep.library().QSLP_Figures, handle.pointer, off, on, ctypes.byref(f))
        lps = ctypes.c_double()
        _call(_sleep.library().QSLP_PersistentSleepLatency, handle.pointer, off, on,
              ctypes.byref(lps))
        result: Dict[str, Any] = {
            "lights_off_s": f.lightsOffSeconds, "lights_on_s": f.lightsOnSeconds,
            "TIB_min": f.tibMinutes, "SOL_min": _none_if_nan(f.solMinutes),
            "TST_min": f.tstMinutes, "SPT_min": _none_if_nan(f.sptMinutes),
            "WASO_min": _none_if_nan(f.wasoMinutes), "SE_percent": f.sePercent,
            "REM_latency_min": _none_if_nan(f.remLatencyMinutes)}
        for name, minutes in zip(STAGES, f.stageMinutes):
            result[f"{name}_min"] = minutes
        result["unscored_min"] = f.unscoredMinutes
        for name, percent in zip(STAGES[1:], f.stagePercent):
            result[f"{name}_percent"] = _none_if_nan(percent)
        result["awakenings"] = f.awakenings
        result["LPS_min"] = _none_if_nan(lps.value)
        return result

    def write(self, path: Union[str, "os.PathLike[str]"], format: Optional[str] = None) -> None:
        """Writes the scoring whole (a crash leaves the old file or the new one).

        Parameters
        ----------
        path : str or path-like
            The file.
        format : "edf", "csv", "txt" or None
            None: CSV for a name ending in ".csv", text (one stage a line) for
            ".txt", else an annotation-only EDF+ file.
        """
        codes = {"edf": _sleep.FORMAT_EDF, "csv": _sleep.FORMAT_CSV, "txt": _sleep.FORMAT_TEXT}
        if format is None:
            ending = os.fspath(path).lower()[-4:]
            format = ending[1:] if ending in (".csv", ".txt") else "edf"
        if format not in codes:
            raise ValueError(f"unknown format {format!r}: edf, csv or txt")
        code = codes[format]
        handle = self._handle()  # alive through the call
        _call(_sleep.library().QSLP_WriteScoring, handle.pointer, _text(path), code)

    def to_mne_annotations(self) -> "mne.Annotations":
        """The stages as MNE annotations, one per run of equal stages with the
        AASM texts ("Sleep stage W" ... "Sleep stage R", "Sleep stage ?"), the
        lights and the events; orig_time is the start (as UTC, as MNE reads EDF files)."""
        import mne

        onsets: List[float] = []
        durations: List[float] = []
        texts: List[str] = []
        first = 0
        stages = list(self.stages)
        while first < len(stages):
            end = first + 1
            while end < len(stages) and stages[end] == stages[first]:
                end += 1
            onsets.append(first * EPOCH_SECONDS)
            durations.append((end - first) * EPOCH_SECONDS)
            texts.append("Sleep stage " + (stages[first] or "?"))
            first = end
        for moment, text in ((self.lights_off, "Lights off"), (self.lights_on, "Lights on")):
            if moment is not None:
                onsets.append(moment)
                durations.append(0.0)
                texts.append(text)
        for onset, duration, text in self.events:
            onsets.append(onset)
            durations.append(duration)
            texts.append(text)
        orig_time = None if self.start is None else self.start.replace(tzinfo=_dt.timezone.utc)
        return mne.Annotations(onsets, durations, texts, orig_time=orig_time)


def _from_handle(handle: _Handle) -> Scoring:
    library = _sleep.library()
    count = library.QSLP_GetEpochs(handle.pointer)
    codes = (ctypes.c_byte * max(count, 1))()
    library.QSLP_GetStages(handle.pointer, codes, count)
    start = _sleep.QSLP_TIME()
    off, on = ctypes.c_double(), ctypes.c_double()
    library.QSLP_GetTimes(handle.pointer, ctypes.byref(start), ctypes.byref(off), ctypes.byref(on))
    stages = [None if codes[n] < 0 else STAGES[codes[n]] for n in range(count)]
    events = []
    for n in range(library.QSLP_GetScoringEventCount(handle.pointer)):
        onset, duration = ctypes.c_double(), ctypes.c_double()
        text = library.QSLP_GetScoringEvent(handle.pointer, n, ctypes.byref(onset),
                                            ctypes.byref(duration))
        events.append((onset.value, duration.value, text.decode("utf-8", "replace")))
    return Scoring(np.array(stages, dtype=object), _start(start), _none_if_nan(off.value),
                   _none_if_nan(on.value), events=events)


def read_scoring(path: Union[str, "os.PathLike[str]"]) -> Scoring:
    """Reads a scoring: an EDF+/BDF+ file with "Sleep stage ..." annotations
    (AASM or Rechtschaffen & Kales texts), CSV (``onset,duration,stage`` or
    ``epoch,stage``) or text with one stage a line (W, N1, N2, N3, R/REM,
    1-4, ?, M).

    Raises
    ------
    ScoringError
        Naming the file and the line or annotation at fault.
    """
    return _from_handle(_Handle(_call(_sleep.library().QSLP_ReadScoring, _text(path))))


def scoring_path(recording: Union[str, "os.PathLike[str]"]) -> str:
    """Where a recording's scoring lives: NIGHT.edf -> NIGHT.scoring.edf."""
    text = _text(recording)
    room = ctypes.create_string_buffer(len(text) + 32)
    _sleep.library().QSLP_ScoringPathFor(text, room, len(room))
    return os.fsdecode(room.value)


def resolve_scoring_path(path: Union[str, "os.PathLike[str]"]) -> str:
    """The scoring file meant by ``path``: itself, unless it is a recording
    beside which its NIGHT.scoring.edf exists (as the command reads it)."""
    text = _text(path)
    room = ctypes.create_string_buffer(len(text) + 32)
    _sleep.library().QSLP_ResolveScoringPath(text, room, len(room))
    return os.fsdecode(room.value)


def compare(reference: Scoring, other: Scoring) -> Dict[str, Any]:
    """Agreement of ``other`` with ``reference``: epochs paired by clock time
    when both have a start, else by index; epochs unscored in either left out.

    Returns
    -------
    dict
        epochs, agreement_percent, kappa (Cohen's), confusion (5x5 array,
        rows reference, columns other, order W N1 N2 N3 R) and f1 (per
        stage, reference as truth); None where a figure does not exist.
    """
    a = _sleep.QSLP_AGREEMENT()
    first, second = reference._handle(), other._handle()
    _call(_sleep.library().QSLP_Compare, first.pointer, second.pointer, ctypes.byref(a))
    return {"epochs": a.epochs, "agreement_percent": _none_if_nan(a.agreementPercent),
            "kappa": _none_if_nan(a.kappa),
            "confusion": np.array([[a.confusion[r][c] for c in range(5)] for r in range(5)]),
            "f1": {name: _none_if_nan(a.f1[n]) for n, name in enumerate(STAGES)}}


ScoringSource = Union[Scoring, str, "os.PathLike[str]"]


def _scoring_of(source: ScoringSource) -> Tuple[Optional[str], Scoring]:
    if isinstance(source, Scoring):
        return None, source
    return os.fspath(source), read_scoring(resolve_scoring_path(source))


def _judgement(j: _sleep.QSLP_JUDGEMENT) -> Dict[str, Any]:
    return {"accuracy_percent": float(j.accuracyPercent), "kappa": _none_if_nan(j.kappa),
            "f1_weighted": float(j.f1Weighted),
            "f1": {name: _none_if_nan(j.f1[n]) for n, name in enumerate(STAGES)}}


def consensus(scorings: Sequence[ScoringSource], judge: Optional[ScoringSource] = None,
              lights_off: Time = None, lights_on: Time = None,
              out: Union[str, "os.PathLike[str]", None] = None) -> Dict[str, Any]:
    """A panel of scorers of one night, as ``quelvo-sleep consensus`` judges it.

    Parameters
    ----------
    scorings : sequence of Scoring or paths
        At least two; a recording stands for its NIGHT.scoring.edf.
    judge : Scoring, path or None
        A candidate judged against the consensus of the panel's best n - 1.
    lights_off, lights_on : float, str or None
        Seconds from the first scoring's start or a clock time; None for its own.
    out : path or None
        Where to write the consensus of all scorers (format by its ending).

    Returns
    -------
    dict
        epochs, first_epoch, scorers (each: file, soft_agreement, rank,
        accuracy_percent, kappa, f1_weighted, f1 per stage) and, with a
        judge, judged; file is None for a Scoring given in memory.
    """
    panel = [_scoring_of(s) for s in scorings]
    candidate = _scoring_of(judge) if judge is not None else None
    handles = [s._handle() for _, s in panel]
    judged_handle = candidate[1]._handle() if candidate is not None else None
    first = handles[0] if handles else None
    off = panel[0][1]._seconds(first, lights_off) if first else float("nan")
    on = panel[0][1]._seconds(first, lights_on) if first else float("nan")
    pointers = (ctypes.c_void_p * max(len(handles), 1))(*[h.pointer for h in handles])
    library = _sleep.library()
    pointer = _call(library.QSLP_JudgePanel, pointers, len(handles),
                    judged_handle.pointer if judged_handle else None, off, on)
    try:
        info = _sleep.QSLP_PANEL_INFO()
        library.QSLP_GetPanelInfo(pointer, ctypes.byref(info))
        result: Dict[str, Any] = {"epochs": info.epochs, "first_epoch": info.firstEpoch,
                                  "scorers": []}
        for n, (file, _) in enumerate(panel):
            scorer = _sleep.QSLP_PANEL_SCORER()
            library.QSLP_GetPanelScorer(pointer, n, ctypes.byref(scorer))
            result["scorers"].append({"file": file,
                                      "soft_agreement": float(scorer.softAgreement),
                                      "rank": scorer.rank, **_judgement(scorer.judgement)})
        if candidate is not None:
            judged = _sleep.QSLP_JUDGEMENT()
            library.QSLP_GetJudged(pointer, ctypes.byref(judged))
            result["judged"] = {"file": candidate[0], **_judgement(judged)}
        if out is not None:
            _from_handle(_Handle(library.QSLP_GetConsensus(pointer))).write(out)
        return result
    finally:
        library.QSLP_FreePanel(pointer)


def _night_row(path: str, lights_off: Time, lights_on: Time) -> Dict[str, Any]:
    """One night of a cohort: its figures, or its reason for failing."""
    try:
        figures = read_scoring(resolve_scoring_path(path)).metrics(lights_off, lights_on)
        return {"file": path, **figures}
    except Exception as error:  # pylint: disable=broad-except
        # One bad night must not cost the cohort's others.
        return {"file": path, "error": str(error)}


def summarize(paths: Sequence[Union[str, "os.PathLike[str]"]], jobs: Optional[int] = None,
              client: Any = None, lights_off: Time = None,
              lights_on: Time = None) -> List[Dict[str, Any]]:
    """The night's figures of many nights, one row each, in the order given.

    Parameters
    ----------
    paths : sequence of paths
        Scorings, or recordings standing for their NIGHT.scoring.edf.
    jobs : int or None
        Worker processes (None: the machine's cores).
    client : dask.distributed.Client or None
        Runs the nights on that cluster instead (``python3-distributed``).
    lights_off, lights_on : float, str or None
        As for ``Scoring.metrics``, for every night.

    Returns
    -------
    list of dict
        ``file``, then the keys of ``Scoring.metrics``, or ``error`` for a
        night that could not be read or summed up; ``pandas.DataFrame(rows)``
        takes it as it is.
    """
    files = [os.fspath(p) for p in paths]
    if client is not None:
        futures = client.map(_night_row, files, [lights_off] * len(files),
                             [lights_on] * len(files), pure=False)
        return list(client.gather(futures))
    if jobs is not None and jobs < 1:
        raise ValueError("jobs must be at least 1")
    workers = min(jobs or os.cpu_count() or 1, max(len(files), 1))
    if workers == 1:
        return [_night_row(f, lights_off, lights_on) for f in files]
    from concurrent.futures import ProcessPoolExecutor

    with ProcessPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(_night_row, files, [lights_off] * len(files),
                             [lights_on] * len(files), chunksize=max(1, len(files) // (4 * workers))))


@dataclass
class Spectrogram:
    """The whole night's EEG spectrum and EMG level per 30-s epoch.

    Attributes
    ----------
    times : numpy.ndarray
        Each epoch's start, seconds from the recording's start.
    freqs : numpy.ndarray
        The density's frequencies, 0 Hz to half the sampling rate.
    psd : numpy.ndarray
        (epochs, freqs) Welch density in uV^2/Hz (4-s Hann windows, 50 % overlap).
    bands : dict of numpy.ndarray
        Power in uV^2 per band of ``BANDS``.
    emg_rms : numpy.ndarray
        The EMG's RMS about each epoch's mean, uV (NaN without EMG).
    valid : numpy.ndarray of bool
        False for an epoch that holds a second annotated "BAD_"; its values are NaN.
    start : datetime.datetime or None
    eeg_label, emg_label : str
    """

    times: np.ndarray
    freqs: np.ndarray
    psd: np.ndarray
    bands: Dict[str, np.ndarray]
    emg_rms: np.ndarray
    valid: np.ndarray
    start: Optional[_dt.datetime]
    eeg_label: str
    emg_label: str


def spectrogram(recording: Union[str, "os.PathLike[str]"], eeg: Optional[str] = None,
                emg: Optional[str] = None) -> Spectrogram:
    """The whole-night spectrogram of an EDF/EDF+/BDF/BDF+ recording.

    Parameters
    ----------
    recording : str or path-like
    eeg, emg : str or None
        Signal labels; None for the first labelled "EEG ..." / "EMG ..." (such
        an EMG at another rate than the EEG's is left out); emg="" for none.
    """
    library = _sleep.library()
    pointer = _call(library.QSLP_Spectrogram, _text(recording),
                    None if eeg is None else eeg.encode(), None if emg is None else emg.encode())
    try:
        info = _sleep.QSLP_SPECTROGRAM_INFO()
        library.QSLP_GetSpectrogramInfo(pointer, ctypes.byref(info))
        valid = ctypes.POINTER(ctypes.c_ubyte)()
        density = ctypes.POINTER(ctypes.c_double)()
        bands = ctypes.POINTER(ctypes.c_double)()
        rms = ctypes.POINTER(ctypes.c_double)()
        library.QSLP_GetSpectrogramData(pointer, ctypes.byref(valid), ctypes.byref(density),
                                        ctypes.byref(bands), ctypes.byref(rms))
        n, bins = info.epochs, info.bins

        def copied(data, shape: Sequence[int]) -> np.ndarray:
            if n == 0:
                return np.zeros(shape)
            return np.ctypeslib.as_array(data, shape=tuple(shape)).copy()

        band_power = copied(bands, (n, _sleep.BANDS))
        return Spectrogram(
            times=np.arange(n) * EPOCH_SECONDS, freqs=np.arange(bins) * info.binHz,
            psd=copied(density, (n, bins)),
            bands={name: band_power[:, k] for k, name in enumerate(BANDS)},
            emg_rms=copied(rms, (n,)), valid=copied(valid, (n,)).astype(bool),
            start=_start(info.start), eeg_label=info.eegLabel.decode("utf-8", "replace"),
            emg_label=info.emgLabel.decode("utf-8", "replace"))
    finally:
        library.QSLP_FreeSpectrogram(pointer)


Table = Dict[str, List[Any]]
StageList = Union[str, Sequence[str], None]


def _column(values: List[str]) -> List[Any]:
    """A CSV column as numbers where every cell is one (empty: None)."""
    def number(cell: str) -> Any:
        if cell == "":
            return None
        return int(cell) if cell.lstrip("-").isdigit() else float(cell)
    try:
        return [number(cell) for cell in values]
    except ValueError:
        return [cell if cell != "" else None for cell in values]


def _table(csv_text: str) -> Table:
    lines = csv_text.splitlines()
    names = lines[0].split(",")
    rows = [line.split(",") for line in lines[1:]]
    return {name: _column([row[i] for row in rows]) for i, name in enumerate(names)}


class _Events:
    """A recording's detected events in the C library, freed when it goes."""

    def __init__(self, recording, eeg: Optional[str], scoring, stages: StageList,
                 kinds: int) -> None:
        if stages is not None and not isinstance(stages, str):
            stages = ",".join(stages)
        self.pointer = _call(_sleep.library().QSLP_DetectEvents, _text(recording),
                             None if eeg is None else eeg.encode(),
                             None if scoring is None else _text(scoring),
                             None if stages is None else stages.encode(), kinds)

    def table(self, kind: int) -> Table:
        return _table(_call(_sleep.library().QSLP_GetEventTable, self.pointer, kind)
                      .decode("utf-8"))

    def __del__(self) -> None:
        if getattr(self, "pointer", None):
            _sleep.library().QSLP_FreeEvents(self.pointer)
            self.pointer = None


def spindles(recording: Union[str, "os.PathLike[str]"], eeg: Optional[str] = None,
             scoring: Union[str, "os.PathLike[str]", None] = None,
             stages: StageList = None) -> Table:
    """The sleep spindles of a recording's EEG, as ``quelvo-sleep spindles``
    finds them: a dict of columns (``onset_s``, ``duration_s``, ``peak_s``,
    ``frequency_hz``, ``amplitude_uv``, ``rms_uv``, ``oscillations``,
    ``stage``) that ``pandas.DataFrame`` takes as it is.

    Parameters
    ----------
    recording : str or path-like
        An EDF/EDF+/BDF/BDF+ file.
    eeg : str or None
        The EEG's label; None for the first labelled "EEG ...".
    scoring : str, path-like or None
        The night's scoring; None for the recording's own when it exists.
        With one, each event has the stage of its epoch (else None).
    stages : "N2,N3", a sequence of names, or None
        Look only in epochs scored so (needs a scoring).
    """
    return _Events(recording, eeg, scoring, stages, _sleep.EVENTS_SPINDLES).table(
        _sleep.EVENTS_SPINDLES)


def slow_waves(recording: Union[str, "os.PathLike[str]"], eeg: Optional[str] = None,
               scoring: Union[str, "os.PathLike[str]", None] = None,
               stages: StageList = None) -> Table:
    """The slow waves of a recording's EEG, as ``quelvo-sleep slow-waves``
    finds them: columns ``onset_s``, ``duration_s``, ``negative_peak_s``,
    ``negative_peak_uv``, ``positive_peak_uv``, ``peak_to_peak_uv``,
    ``frequency_hz``, ``slope_uv_per_s``, ``stage``. Parameters as
    :func:`spindles`."""
    return _Events(recording, eeg, scoring, stages, _sleep.EVENTS_SLOW_WAVES).table(
        _sleep.EVENTS_SLOW_WAVES)


def epochs(recording: Union[str, "os.PathLike[str]"], eeg: Optional[str] = None,
           scoring: Union[str, "os.PathLike[str]", None] = None) -> Table:
    """One row a whole 30-s epoch, as ``quelvo-sleep epochs`` writes it:
    ``epoch``, ``onset_s``, ``clock_time``, ``stage``, ``valid``,
    ``slow_wave_percent``, ``spindles``, ``slow_waves`` and the band powers
    ``delta_uV2`` ... ``beta_uV2``."""
    both = _sleep.EVENTS_SPINDLES | _sleep.EVENTS_SLOW_WAVES
    return _Events(recording, eeg, scoring, None, both).table(_sleep.EVENTS_EPOCHS)


def event_densities(recording: Union[str, "os.PathLike[str]"], eeg: Optional[str] = None,
                    scoring: Union[str, "os.PathLike[str]", None] = None,
                    stages: StageList = None) -> Dict[str, Dict[str, Optional[float]]]:
    """Spindles and slow waves a minute of each stage: ``{"spindles": {"W":
    ..., ..., "R": ...}, "slow_waves": {...}}``; None for a stage the night
    does not have or that was not searched."""
    both = _sleep.EVENTS_SPINDLES | _sleep.EVENTS_SLOW_WAVES
    events = _Events(recording, eeg, scoring, stages, both)
    result: Dict[str, Dict[str, Optional[float]]] = {}
    for name, kind in (("spindles", _sleep.EVENTS_SPINDLES),
                       ("slow_waves", _sleep.EVENTS_SLOW_WAVES)):
        per_stage: Dict[str, Optional[float]] = {}
        for code, stage in enumerate(STAGES):
            value = ctypes.c_double()
            found = _sleep.library().QSLP_GetEventDensity(events.pointer, kind, code,
                                                          ctypes.byref(value))
            per_stage[stage] = value.value if found == 0 else None
        result[name] = per_stage
    return result


__all__ = ["BANDS", "EPOCH_SECONDS", "STAGES", "Scoring", "ScoringError", "Spectrogram",
           "compare", "consensus", "epochs", "event_densities", "read_scoring",
           "resolve_scoring_path", "scoring_path", "slow_waves", "spectrogram", "spindles",
           "summarize"]
