"""Loading of libQuelvoStreaming, the C library that streams to LSL."""
from __future__ import annotations

import ctypes

from . import sdk
from .loader import Companion

QLSL_ERROR_SIZE = 512


class QLSL_OPTIONS(ctypes.Structure):
    """How to open the streams."""

    _fields_ = [("name", ctypes.c_char_p), ("receiverVersion", ctypes.c_char_p),
                ("receiverSerial", ctypes.c_char_p), ("program", ctypes.c_char_p),
                ("programVersion", ctypes.c_char_p)]


class QLSL_STATS(ctypes.Structure):
    """How far the streams have come."""

    _fields_ = [("frames", ctypes.c_longlong), ("missingFrames", ctypes.c_longlong),
                ("repeatedFrames", ctypes.c_longlong), ("markers", ctypes.c_longlong),
                ("connected", ctypes.c_int), ("measuringState", ctypes.c_int),
                ("lastResidual", ctypes.c_double), ("largestStep", ctypes.c_double)]


def _declare(library: ctypes.CDLL) -> None:
    handle = ctypes.c_void_p
    text = ctypes.c_char_p
    library.QLSL_Available.restype = ctypes.c_int
    library.QLSL_Available.argtypes = [text, ctypes.c_size_t]
    library.QLSL_CheckName.restype = ctypes.c_int
    library.QLSL_CheckName.argtypes = [text, text, ctypes.c_size_t]
    library.QLSL_Open.restype = handle
    library.QLSL_Open.argtypes = [ctypes.POINTER(QLSL_OPTIONS), text, ctypes.c_size_t]
    library.QLSL_OnNotification.restype = ctypes.c_int
    library.QLSL_OnNotification.argtypes = [handle, ctypes.c_uint]
    library.QLSL_Mark.restype = ctypes.c_int
    library.QLSL_Mark.argtypes = [handle, text]
    library.QLSL_GetStats.restype = None
    library.QLSL_GetStats.argtypes = [handle, ctypes.POINTER(QLSL_STATS)]
    library.QLSL_Close.restype = None
    library.QLSL_Close.argtypes = [handle]


_companion = Companion("QuelvoStreaming", "streaming", "QUELVO_STREAMING_LIBRARY", _declare,
                       sdk.library)
library = _companion.library
