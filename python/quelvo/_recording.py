"""Loading of libQuelvoRecording, the C library that writes recordings."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import List, Optional

from . import _sdk

LIBRARY_NAME = "libQuelvoRecording.so.2"
QREC_FORMAT_EDF = 0
QREC_FORMAT_BDF = 1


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


_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _candidates(sdk_path: Optional[str]) -> List[str]:
    found: List[str] = []
    explicit = os.environ.get("QUELVO_RECORDING_LIBRARY")
    if explicit:
        found.append(explicit)
    # Beside the SDK library that was loaded, as a build or an install has it.
    if sdk_path and os.path.sep in sdk_path:
        directory = Path(sdk_path).resolve().parent
        found += [str(directory / LIBRARY_NAME), str(directory.parent / "recording" / LIBRARY_NAME)]
    system = ctypes.util.find_library("QuelvoRecording")
    found.append(system if system else LIBRARY_NAME)
    return found


def library() -> ctypes.CDLL:
    """The library with its prototypes, loaded on the first call; ImportError
    naming what was tried."""
    global _loaded
    sdk_path = _sdk.library()._name
    with _loading:
        if _loaded is None:
            _loaded = _sdk.load_first(_candidates(sdk_path), _declare, "libQuelvoRecording",
                                      "QUELVO_RECORDING_LIBRARY")
        return _loaded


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
