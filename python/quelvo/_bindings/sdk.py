"""libQuelvoSerialSDK: the prototypes of the calls this package uses, its
structures and constants.

The library is loaded when a receiver first needs it, so that reading files
works without it.
"""
from __future__ import annotations

import ctypes
import threading
from typing import Optional

from .loader import _candidates, load_first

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


_loaded: Optional[ctypes.CDLL] = None
# Why the search failed, kept: the system's search starts programs, and a
# machine with the sleep library alone asks for the SDK on every call.
_failure: Optional[ImportError] = None
_loading = threading.Lock()


def library() -> ctypes.CDLL:
    """The SDK library with the prototypes set, looked for on the first call
    only (ImportError then and on every later call when it is not there)."""
    global _loaded, _failure
    with _loading:
        if _loaded is None and _failure is None:
            try:
                _loaded = load_first(_candidates(), _declare, "libQuelvoSerialSDK",
                                     "QUELVO_SDK_LIBRARY")
            except ImportError as error:
                _failure = error
        if _loaded is None:
            raise ImportError(*_failure.args)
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
