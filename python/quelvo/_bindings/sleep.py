"""Loading of libQuelvoSleep, the C library of sleep scorings, figures and spectrograms."""
from __future__ import annotations

import ctypes

from . import sdk
from .loader import Companion

STAGES = 5
BANDS = 5
EVENTS_SPINDLES = 1
EVENTS_SLOW_WAVES = 2
EVENTS_EPOCHS = 4
FORMAT_EDF = 0
FORMAT_CSV = 1
FORMAT_TEXT = 2
ERROR_SIZE = 1024


class QSLP_TIME(ctypes.Structure):
    """A civil date and time of day."""

    _fields_ = [("known", ctypes.c_int), ("year", ctypes.c_int), ("month", ctypes.c_int),
                ("day", ctypes.c_int), ("hour", ctypes.c_int), ("minute", ctypes.c_int),
                ("second", ctypes.c_int)]


class QSLP_FIGURES(ctypes.Structure):
    """The night's figures; NaN where a figure does not exist."""

    _fields_ = [("lightsOffSeconds", ctypes.c_double), ("lightsOnSeconds", ctypes.c_double),
                ("tibMinutes", ctypes.c_double), ("solMinutes", ctypes.c_double),
                ("tstMinutes", ctypes.c_double), ("sptMinutes", ctypes.c_double),
                ("wasoMinutes", ctypes.c_double), ("sePercent", ctypes.c_double),
                ("remLatencyMinutes", ctypes.c_double),
                ("stageMinutes", ctypes.c_double * STAGES),
                ("unscoredMinutes", ctypes.c_double), ("stagePercent", ctypes.c_double * 4),
                ("awakenings", ctypes.c_int)]


class QSLP_AGREEMENT(ctypes.Structure):
    """Agreement between two scorings."""

    _fields_ = [("epochs", ctypes.c_longlong), ("agreementPercent", ctypes.c_double),
                ("kappa", ctypes.c_double),
                ("confusion", (ctypes.c_longlong * STAGES) * STAGES),
                ("f1", ctypes.c_double * STAGES)]


class QSLP_JUDGEMENT(ctypes.Structure):
    """A scoring judged against a consensus; NaN where a figure does not exist."""

    _fields_ = [("accuracyPercent", ctypes.c_double), ("kappa", ctypes.c_double),
                ("f1Weighted", ctypes.c_double), ("f1", ctypes.c_double * STAGES)]


class QSLP_PANEL_SCORER(ctypes.Structure):
    """One scorer of a panel."""

    _fields_ = [("softAgreement", ctypes.c_double), ("rank", ctypes.c_int),
                ("judgement", QSLP_JUDGEMENT)]


class QSLP_PANEL_INFO(ctypes.Structure):
    """A panel's shape."""

    _fields_ = [("scorers", ctypes.c_size_t), ("firstEpoch", ctypes.c_size_t),
                ("epochs", ctypes.c_size_t), ("judged", ctypes.c_int)]


class QSLP_SPECTROGRAM_INFO(ctypes.Structure):
    """The spectrogram's shape."""

    _fields_ = [("epochs", ctypes.c_size_t), ("bins", ctypes.c_size_t),
                ("binHz", ctypes.c_double), ("rateHz", ctypes.c_double), ("start", QSLP_TIME),
                ("eegLabel", ctypes.c_char * 17), ("emgLabel", ctypes.c_char * 17)]


class QSLP_RECORDING_INFO(ctypes.Structure):
    """The shape of a recording's night signals."""

    _fields_ = [("samples", ctypes.c_size_t), ("rateHz", ctypes.c_double),
                ("start", QSLP_TIME), ("startFraction", ctypes.c_double),
                ("annotations", ctypes.c_size_t), ("gaps", ctypes.c_size_t),
                ("eegLabel", ctypes.c_char * 17), ("emgLabel", ctypes.c_char * 17),
                ("notice", ctypes.c_char * 256)]


def _declare(library: ctypes.CDLL) -> None:
    handle = ctypes.c_void_p
    text = ctypes.c_char_p
    size = ctypes.c_size_t
    double = ctypes.c_double
    library.QSLP_ReadScoring.restype = handle
    library.QSLP_ReadScoring.argtypes = [text, text, size]
    library.QSLP_NewScoring.restype = handle
    library.QSLP_NewScoring.argtypes = [ctypes.POINTER(ctypes.c_byte), size,
                                        ctypes.POINTER(QSLP_TIME), double, double, text, size]
    library.QSLP_FreeScoring.restype = None
    library.QSLP_FreeScoring.argtypes = [handle]
    library.QSLP_GetEpochs.restype = size
    library.QSLP_GetEpochs.argtypes = [handle]
    library.QSLP_GetStages.restype = size
    library.QSLP_GetStages.argtypes = [handle, ctypes.POINTER(ctypes.c_byte), size]
    library.QSLP_GetTimes.restype = None
    library.QSLP_GetTimes.argtypes = [handle, ctypes.POINTER(QSLP_TIME),
                                      ctypes.POINTER(double), ctypes.POINTER(double)]
    library.QSLP_WriteScoring.restype = ctypes.c_int
    library.QSLP_WriteScoring.argtypes = [handle, text, ctypes.c_int, text, size]
    library.QSLP_ParseTime.restype = ctypes.c_int
    library.QSLP_ParseTime.argtypes = [handle, text, ctypes.POINTER(double), text, size]
    library.QSLP_Figures.restype = ctypes.c_int
    library.QSLP_Figures.argtypes = [handle, double, double, ctypes.POINTER(QSLP_FIGURES),
                                     text, size]
    library.QSLP_PersistentSleepLatency.restype = ctypes.c_int
    library.QSLP_PersistentSleepLatency.argtypes = [handle, double, double,
                                                    ctypes.POINTER(double), text, size]
    library.QSLP_ResolveScoringPath.restype = size
    library.QSLP_ResolveScoringPath.argtypes = [text, text, size]
    library.QSLP_JudgePanel.restype = handle
    library.QSLP_JudgePanel.argtypes = [ctypes.POINTER(handle), size, handle, double, double,
                                        text, size]
    library.QSLP_FreePanel.restype = None
    library.QSLP_FreePanel.argtypes = [handle]
    library.QSLP_GetPanelInfo.restype = None
    library.QSLP_GetPanelInfo.argtypes = [handle, ctypes.POINTER(QSLP_PANEL_INFO)]
    library.QSLP_GetPanelScorer.restype = ctypes.c_int
    library.QSLP_GetPanelScorer.argtypes = [handle, size, ctypes.POINTER(QSLP_PANEL_SCORER)]
    library.QSLP_GetJudged.restype = ctypes.c_int
    library.QSLP_GetJudged.argtypes = [handle, ctypes.POINTER(QSLP_JUDGEMENT)]
    library.QSLP_GetConsensus.restype = handle
    library.QSLP_GetConsensus.argtypes = [handle]
    library.QSLP_Compare.restype = ctypes.c_int
    library.QSLP_Compare.argtypes = [handle, handle, ctypes.POINTER(QSLP_AGREEMENT), text, size]
    library.QSLP_ScoringPathFor.restype = size
    library.QSLP_ScoringPathFor.argtypes = [text, text, size]
    library.QSLP_Spectrogram.restype = handle
    library.QSLP_Spectrogram.argtypes = [text, text, text, text, size]
    library.QSLP_FreeSpectrogram.restype = None
    library.QSLP_FreeSpectrogram.argtypes = [handle]
    library.QSLP_GetSpectrogramInfo.restype = None
    library.QSLP_GetSpectrogramInfo.argtypes = [handle, ctypes.POINTER(QSLP_SPECTROGRAM_INFO)]
    pointer = ctypes.POINTER
    library.QSLP_GetSpectrogramData.restype = None
    library.QSLP_GetSpectrogramData.argtypes = [
        handle, pointer(pointer(ctypes.c_ubyte)), pointer(pointer(double)),
        pointer(pointer(double)), pointer(pointer(double))]
    library.QSLP_ReadRecording.restype = handle
    library.QSLP_ReadRecording.argtypes = [text, text, text, text, size]
    library.QSLP_FreeRecording.restype = None
    library.QSLP_FreeRecording.argtypes = [handle]
    library.QSLP_GetRecordingInfo.restype = None
    library.QSLP_GetRecordingInfo.argtypes = [handle, ctypes.POINTER(QSLP_RECORDING_INFO)]
    library.QSLP_GetRecordingSamples.restype = None
    library.QSLP_GetRecordingSamples.argtypes = [handle, pointer(pointer(double)),
                                                 pointer(pointer(double))]
    library.QSLP_GetRecordingAnnotation.restype = ctypes.c_int
    library.QSLP_GetRecordingAnnotation.argtypes = [handle, size, pointer(double),
                                                    pointer(double), pointer(text)]
    library.QSLP_GetRecordingGap.restype = ctypes.c_int
    library.QSLP_GetRecordingGap.argtypes = [handle, size, pointer(double), pointer(double)]
    library.QSLP_DetectEvents.restype = handle
    library.QSLP_DetectEvents.argtypes = [text, text, text, text, ctypes.c_int, text, size]
    library.QSLP_FreeEvents.restype = None
    library.QSLP_FreeEvents.argtypes = [handle]
    library.QSLP_GetEventTable.restype = text
    library.QSLP_GetEventTable.argtypes = [handle, ctypes.c_int, text, size]
    library.QSLP_GetEventDensity.restype = ctypes.c_int
    library.QSLP_GetEventDensity.argtypes = [handle, ctypes.c_int, ctypes.c_int, pointer(double)]
    library.QSLP_GetScoringEventCount.restype = size
    library.QSLP_GetScoringEventCount.argtypes = [handle]
    library.QSLP_GetScoringEvent.restype = ctypes.c_char_p
    library.QSLP_GetScoringEvent.argtypes = [handle, size, pointer(double), pointer(double)]
    library.QSLP_AddScoringEvent.restype = ctypes.c_int
    library.QSLP_AddScoringEvent.argtypes = [handle, double, double, ctypes.c_char_p, text, size]


_companion = Companion("QuelvoSleep", "sleep", "QUELVO_SLEEP_LIBRARY", _declare,
                       sdk.library)
library = _companion.library
