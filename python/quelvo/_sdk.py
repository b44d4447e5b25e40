"""Loading of libQuelvoSerialSDK and the prototypes of the calls this package uses.

The library is loaded when a receiver first needs it, so that reading files
works without it.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import Callable, List, Optional

LIBRARY_NAME = "libQuelvoSerialSDK.so.2"
WM_USER = 0x400

QVW_MSG_STOP_AT_FIRST_DONE = WM_USER + 1
QVW_MSG_SERIAL_NUMBER_OK = WM_USER + 2
QVW_MSG_SERIAL_NUMBER_FAILED = WM_USER + 3
QVW_MSG_START_FAILED = WM_USER + 5
QVW_MSG_RESPONSE_TIMEOUT = WM_USER + 6
QVW_MSG_START_NO_DATA = WM_USER + 7
QVW_MSG_STOP_FOR_NO_DATA_OK = WM_USER + 8
QVW_MSG_STOP_FOR_NO_DATA_FAILED = WM_USER + 9
QVW_MSG_SD_STATUS_OK = WM_USER + 10
QVW_MSG_SD_STATUS_FAILED = WM_USER + 11
QVW_MSG_SENDER_RECEIVER_STATE_OK = WM_USER + 12
QVW_MSG_SENDER_RECEIVER_STATE_FAILED = WM_USER + 13
QVW_MSG_STOP_OK = WM_USER + 14
QVW_MSG_STOP_FAILED = WM_USER + 15
QVW_MSG_STOP_TIMEOUT = WM_USER + 16
QVW_MSG_NO_DATA = WM_USER + 20
QVW_MSG_MEASUREMENT_STARTED = WM_USER + 21
QVW_MSG_WAVE_DATA = WM_USER + 22
QVW_MSG_SEND_DONE = WM_USER + 24
QVW_MSG_WAVE_DATA_REPEATED = WM_USER + 25
QVW_MSG_TRANSMITTER_RESET = WM_USER + 26

STATUS_CONNECT_PENDING = 1
STATUS_CONNECT_DONE = 2
STATUS_CONNECT_FAILED = 3

SD_ERROR_NOT_INSERTED = 0
SD_ERROR_UNREADABLE = 1

DEVICE_KIND_KRT30 = 0
DEVICE_KIND_KRV30 = 1
DEVICE_KIND_OTHER = 2

QV_PORT_NAME_SIZE = 64
PORT_LIST_SIZE = 256
SAMPLES_PER_FRAME = 128

POST_PROC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_size_t,
                             ctypes.c_ssize_t)


class QV_WINDOW(ctypes.Structure):
    """A host window: the function the library posts its notifications to."""

    _fields_ = [("post", POST_PROC), ("context", ctypes.c_void_p)]


def _installed_prefix(here: Path) -> Optional[Path]:
    """The prefix of an installed package (<prefix>/lib*/python3*/{dist,site}-packages/quelvo),
    or None for a package in a checkout."""
    packages, python, lib = here.parent, here.parents[1], here.parents[2]
    if (packages.name in ("dist-packages", "site-packages") and python.name.startswith("python3")
            and lib.name in ("lib", "lib64")):
        return here.parents[3]
    return None


def _candidates(here: Optional[Path] = None) -> List[str]:
    """Where the library is looked for, in order: QUELVO_SDK_LIBRARY; the
    installed package's own prefix; the checkout's build tree; the system's
    search. No other folder is looked in: a library planted in a parent
    folder must not be loaded."""
    found: List[str] = []
    explicit = os.environ.get("QUELVO_SDK_LIBRARY")
    if explicit:
        found.append(explicit)
    here = here if here is not None else Path(__file__).resolve().parent
    prefix = _installed_prefix(here)
    if prefix is not None:
        for lib in ("lib", "lib64", "lib/x86_64-linux-gnu", "lib/aarch64-linux-gnu"):
            candidate = prefix / lib / LIBRARY_NAME
            if candidate.exists():
                found.append(str(candidate))
    else:
        # In a checkout: python/quelvo beside the build tree that the tools leave.
        checkout_build = here.parents[1] / "build" / "sdk" / LIBRARY_NAME
        if checkout_build.exists():
            found.append(str(checkout_build))
    system = ctypes.util.find_library("QuelvoSerialSDK")
    found.append(system if system else LIBRARY_NAME)
    return found


def load_first(candidates: List[str], declare: Callable[[ctypes.CDLL], None],
               name: str, variable: str) -> ctypes.CDLL:
    """The first candidate that loads, with its prototypes declared, or ImportError
    naming what was tried."""
    errors = []
    for path in candidates:
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            errors.append(f"{path}: {error}")
            continue
        declare(library)
        return library
    raise ImportError(f"{name} was not found. pip installs only the Python layer: install "
                      "the C libraries (Debian's quelvo packages, or `cmake --install build` "
                      f"and ldconfig), or set {variable} to the library's path. "
                      "Tried: " + "; ".join(errors))


_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def library() -> ctypes.CDLL:
    """The SDK library with the prototypes set, loaded on the first call."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = load_first(_candidates(), _declare, "libQuelvoSerialSDK",
                                 "QUELVO_SDK_LIBRARY")
        return _loaded


def _declare(sdk: ctypes.CDLL) -> None:
    int_calls = [
        "QVW_StopRequestAtFirst", "QVW_SerialNumberRequest", "QVW_PortOpenRequest",
        "QVW_ReceiverVersionInfoRequest", "QVW_ReceiverTimeInfoRequest", "QVW_StartRequest",
        "QVW_SdStatusRequest", "QVW_StopRequest", "QVW_StopRequestForNoData",
        "QVW_SenderReceiverStateRequest", "QVW_Stop", "QVW_GetMeasuringState",
        "QVW_GetSdStatusError", "QVW_GetSdTotalSpace", "QVW_GetSdFreeSpace",
        "QVW_GetStatusConnect", "QVW_GetBleDeviceKind", "QVW_GetMsgID",
    ]
    for name in int_calls:
        getattr(sdk, name).restype = ctypes.c_int
        getattr(sdk, name).argtypes = []
    for name in ("QVW_GetReceiverSerialNumber", "QVW_GetReceiverVersionInfo",
                 "QVW_GetReceiverTimeInfo"):
        getattr(sdk, name).restype = ctypes.c_char_p
        getattr(sdk, name).argtypes = []
    sdk.QVW_Initialize.restype = None
    sdk.QVW_Initialize.argtypes = [ctypes.POINTER(QV_WINDOW)]
    sdk.QVW_ReceiverTimeSetRequest.restype = ctypes.c_int
    sdk.QVW_ReceiverTimeSetRequest.argtypes = [ctypes.c_void_p]
    sdk.QVW_GetWaveData.restype = ctypes.c_int
    sdk.QVW_GetWaveData.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_float)]
    sdk.QVS_GetPortList.restype = None
    sdk.QVS_GetPortList.argtypes = [ctypes.c_void_p]
    sdk.QVW_GetSerialPortName.restype = None
    sdk.QVW_GetSerialPortName.argtypes = [ctypes.c_char_p]
    sdk.QVW_SetSerialPortName.restype = None
    sdk.QVW_SetSerialPortName.argtypes = [ctypes.c_char_p]


class Companion:
    """A C library of ours on the SDK's interface (recording, streaming),
    loaded on first use: from the path in its environment variable, else
    beside the SDK library that was loaded (as a build or an install has
    it), else through the system's search."""

    def __init__(self, name: str, folder: str, variable: str,
                 declare: Callable[[ctypes.CDLL], None]) -> None:
        self._name, self._folder, self._variable, self._declare = name, folder, variable, declare
        self._loaded: Optional[ctypes.CDLL] = None
        self._loading = threading.Lock()

    def _candidates(self, sdk_path: Optional[str]) -> List[str]:
        found: List[str] = []
        explicit = os.environ.get(self._variable)
        if explicit:
            found.append(explicit)
        file = f"lib{self._name}.so.2"
        if sdk_path and os.path.sep in sdk_path:
            directory = Path(sdk_path).resolve().parent
            found += [str(directory / file), str(directory.parent / self._folder / file)]
        system = ctypes.util.find_library(self._name)
        found.append(system if system else file)
        return found

    def library(self) -> ctypes.CDLL:
        """The library with its prototypes; ImportError naming what was tried."""
        try:
            sdk_path: Optional[str] = library()._name
        except ImportError:  # a library of ours that needs no SDK is still found
            sdk_path = None
        with self._loading:
            if self._loaded is None:
                self._loaded = load_first(self._candidates(sdk_path), self._declare,
                                          "lib" + self._name, self._variable)
            return self._loaded
