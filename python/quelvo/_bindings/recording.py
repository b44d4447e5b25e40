"""Loading of libQuelvoRecording, the C library that writes recordings."""
from __future__ import annotations

import ctypes

from . import sdk
from .loader import Companion

QREC_FORMAT_EDF = 0
QREC_FORMAT_BDF = 1
QREC_ERROR_SIZE = 512


class QREC_OPTIONS(ctypes.Structure):
    """How to create a recording."""

    _fields_ = [("format", ctypes.c_int), ("overwrite", ctypes.c_int),
                ("patient", ctypes.c_char_p), ("recording", ctypes.c_char_p),
                ("receiverVersion", ctypes.c_char_p), ("receiverSerial", ctypes.c_char_p),
                ("patientCode", ctypes.c_char_p), ("patientSex", ctypes.c_char_p),
                ("patientBirthdate", ctypes.c_char_p), ("technician", ctypes.c_char_p),
                ("eegSite", ctypes.c_char_p), ("emgSite", ctypes.c_char_p)]


class QREC_STATS(ctypes.Structure):
    """How far a recording has come."""

    _fields_ = [("frames", ctypes.c_longlong), ("missingFrames", ctypes.c_longlong),
                ("repeatedFrames", ctypes.c_longlong), ("records", ctypes.c_longlong),
                ("fileBytes", ctypes.c_longlong), ("measuringState", ctypes.c_int),
                ("failed", ctypes.c_int), ("secondsLeft", ctypes.c_longlong)]


def _declare(library: ctypes.CDLL) -> None:
    handle = ctypes.c_void_p
    text = ctypes.c_char_p
    library.QREC_CheckOptions.restype = ctypes.c_int
    library.QREC_CheckOptions.argtypes = [ctypes.POINTER(QREC_OPTIONS), text, ctypes.c_size_t]
    library.QREC_Open.restype = handle
    library.QREC_Open.argtypes = [text, ctypes.POINTER(QREC_OPTIONS), text, ctypes.c_size_t]
    library.QREC_OnNotification.restype = ctypes.c_int
    library.QREC_OnNotification.argtypes = [handle, ctypes.c_uint]
    library.QREC_Annotate.restype = ctypes.c_int
    library.QREC_Annotate.argtypes = [handle, text]
    library.QREC_Mark.restype = ctypes.c_int
    library.QREC_Mark.argtypes = [handle, text]
    library.QREC_GetStats.restype = None
    library.QREC_GetStats.argtypes = [handle, ctypes.POINTER(QREC_STATS)]
    library.QREC_GetError.restype = ctypes.c_int
    library.QREC_GetError.argtypes = [handle, text, ctypes.c_size_t]
    library.QREC_Close.restype = ctypes.c_int
    library.QREC_Close.argtypes = [handle, text, ctypes.c_size_t]


_companion = Companion("QuelvoRecording", "recording", "QUELVO_RECORDING_LIBRARY", _declare,
                       sdk.library)
library = _companion.library
