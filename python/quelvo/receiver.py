"""The receiver through the library's wave interface."""
from __future__ import annotations

import ctypes
import datetime as _dt
import queue
import threading
import time
import os
from dataclasses import dataclass
from typing import Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _recording, _sdk
from .errors import (DeviceNotSupportedError, MemoryCardError, NoAnswerError, NoDataError,
                     PortBusyError, QuelvoError, RecordingError, StartError)
from .recording import MISSING_FRAMES_TEXT, SAMPLING_FREQUENCY, Annotation, Recording

_library = _sdk.load()
# Notifications arrive on the library's worker threads: the callback only
# queues them. It lives at module level, as long as the library may call it.
_notifications: "queue.Queue[int]" = queue.Queue()
# The recording that notifications go to first, while Receiver.record runs:
# there, on the worker, a notified frame is still the current one.
_recording_lock = threading.Lock()
_active_recording: Optional[int] = None


@_sdk.POST_PROC
def _post(context, message, w_param, l_param):  # noqa: ARG001 - the library's signature
    with _recording_lock:
        if _active_recording is not None:
            _recording.load(_library._name).QREC_OnNotification(_active_recording, message)
    _notifications.put(int(message))


_window = _sdk.QV_WINDOW(_post, None)
# The library has one wave connection: one Receiver at a time.
_in_use = threading.Lock()


class _Tm(ctypes.Structure):
    _fields_ = [("tm_sec", ctypes.c_int), ("tm_min", ctypes.c_int), ("tm_hour", ctypes.c_int),
                ("tm_mday", ctypes.c_int), ("tm_mon", ctypes.c_int), ("tm_year", ctypes.c_int),
                ("tm_wday", ctypes.c_int), ("tm_yday", ctypes.c_int), ("tm_isdst", ctypes.c_int),
                ("tm_gmtoff", ctypes.c_long), ("tm_zone", ctypes.c_char_p)]


def list_ports() -> List[str]:
    """The ports that open, in ascending number ("COM3", ...).

    Listing closes the port of an open :class:`Receiver`.
    """
    ports = (ctypes.c_char * _sdk.QV_PORT_NAME_SIZE * _sdk.PORT_LIST_SIZE)()
    _library.QVW_GetSerialPortList(ports)
    names = []
    for entry in ports:
        if not entry.value:
            break
        names.append(entry.value.decode("ascii"))
    return names


def default_port() -> Optional[str]:
    """The lowest port that opens, or None when there is none."""
    ports = list_ports()
    return ports[0] if ports else None


@dataclass
class Frame:
    """One second of signal from one measurement frame.

    Attributes
    ----------
    number : int
        The extended frame number (16-bit number plus 65536 per wrap).
    eeg, emg : numpy.ndarray
        128 float32 values each, in microvolts.
    state : int
        The measuring state (0 normal ... 5 no data).
    received_at : datetime.datetime
        When the frame's notification was handled, local time.
    missing_before : int
        How many frames were lost just before this one (0 normally).
    """

    number: int
    eeg: np.ndarray
    emg: np.ndarray
    state: int
    received_at: _dt.datetime
    missing_before: int = 0


@dataclass
class RecordingResult:
    """What :meth:`Receiver.record` wrote.

    Attributes
    ----------
    path : str
        The file.
    frames : int
        Frames written.
    missing_frames : int
        Seconds that never arrived, written as 0 uV and annotated.
    seconds : int
        Data records (seconds) in the file.
    file_bytes : int
        The file's size.
    """

    path: str
    frames: int
    missing_frames: int
    seconds: int
    file_bytes: int


class Receiver:
    """The receiver on one port, as a context manager.

    Entering opens the port, stops a receiver that may still be measuring,
    and reads the version and serial number. Leaving stops a measurement and
    closes the port, also after an exception or Ctrl-C.

    Parameters
    ----------
    port : str, optional
        "COMn"; the lowest port that opens when omitted.
    timeout : float
        Seconds to wait for an answer beyond the library's own 5 s.
    """

    def __init__(self, port: Optional[str] = None, timeout: float = 8.0) -> None:
        self._port = port
        self._timeout = timeout
        self._open = False
        self._measuring = False
        self._holds_lock = False

    # -- opening and closing -------------------------------------------------

    def __enter__(self) -> "Receiver":
        if not _in_use.acquire(blocking=False):
            raise PortBusyError("another Receiver of this process is open")
        self._holds_lock = True
        try:
            self._drain()
            _library.QVW_Initialize(ctypes.byref(_window))
            if self._port is not None:
                _library.QVW_SetSerialPortName(self._port.encode("ascii"))
            name = self.port
            if not name:
                raise PortBusyError("no port opens: none is present, or all are in use")
            if _library.QVW_StopRequestAtFirst() != 1:
                raise PortBusyError(f"{name} does not open: it is missing or in use")
            self._open = True
            self._await({_sdk.QVW_MSG_STOP_AT_FIRST_DONE}, "the first stop")
            self._exchange(_library.QVW_ReceiverVersionInfoRequest, "the version")
            if _library.QVW_SerialNumberRequest() != 1:
                raise NoAnswerError("the serial-number request could not be sent")
            self._await({_sdk.QVW_MSG_SERIAL_NUMBER_OK}, "the serial number",
                        {_sdk.QVW_MSG_SERIAL_NUMBER_FAILED: NoAnswerError})
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Stops a measurement, closes the port; safe to call twice."""
        if self._measuring:
            self._stop_measuring()
        if self._open:
            _library.QVW_Stop()
            self._open = False
        if self._holds_lock:
            self._holds_lock = False
            _in_use.release()

    # -- what the receiver told ----------------------------------------------

    @property
    def port(self) -> str:
        """The port name in use ("COMn")."""
        name = ctypes.create_string_buffer(_sdk.QV_PORT_NAME_SIZE)
        _library.QVW_GetSerialPortName(name)
        return name.value.decode("ascii")

    @property
    def version(self) -> str:
        """The receiver's version, for example "2.0.1.3"."""
        return _library.QVW_GetReceiverVersionInfo().decode("ascii", "replace")

    @property
    def serial_number(self) -> str:
        """The receiver's serial number."""
        return _library.QVW_GetReceiverSerialNumber().decode("ascii", "replace")

    @property
    def device_kind(self) -> int:
        """0 KRT30, 1 KRV30 (the kind that measures online), 2 other."""
        return int(_library.QVW_GetBleDeviceKind())

    @property
    def measuring_state(self) -> int:
        """The measuring state of the last frame (0 normal ... 5 no data)."""
        return int(_library.QVW_GetMeasuringState())

    def clock(self) -> _dt.datetime:
        """The receiver's clock."""
        self._exchange(_library.QVW_ReceiverTimeInfoRequest, "the clock")
        text = _library.QVW_GetReceiverTimeInfo().decode("ascii", "replace")
        try:
            return _dt.datetime.strptime(text, "%Y/%m/%d %H:%M:%S")
        except ValueError as error:
            raise QuelvoError(f"the receiver's clock reads {text!r}") from error

    def set_clock(self, when: _dt.datetime) -> None:
        """Sets the receiver's clock (2000 to 2099, to the second)."""
        if not 2000 <= when.year <= 2099:
            raise ValueError("the receiver's clock covers 2000 to 2099")
        record = _Tm(tm_sec=when.second, tm_min=when.minute, tm_hour=when.hour,
                     tm_mday=when.day, tm_mon=when.month - 1, tm_year=when.year - 1900)
        self._exchange(lambda: _library.QVW_ReceiverTimeSetRequest(ctypes.byref(record)),
                       "the clock setting")

    def memory_card(self) -> Tuple[int, int]:
        """(total, free) megabytes of the receiver's memory card."""
        if _library.QVW_SdStatusRequest() != 1:
            raise NoAnswerError("the memory-card request could not be sent")
        message = self._await({_sdk.QVW_MSG_SD_STATUS_OK, _sdk.QVW_MSG_SD_STATUS_FAILED},
                              "the memory card")
        if message == _sdk.QVW_MSG_SD_STATUS_FAILED:
            error = _library.QVW_GetSdStatusError()
            reason = {_sdk.SD_ERROR_NOT_INSERTED: "no memory card is inserted",
                      _sdk.SD_ERROR_UNREADABLE: "the memory card cannot be read"}.get(
                          error, "the receiver refused the memory-card request")
            raise MemoryCardError(reason)
        return int(_library.QVW_GetSdTotalSpace()), int(_library.QVW_GetSdFreeSpace())

    # -- measuring ------------------------------------------------------------

    def stream(self, seconds: Optional[float] = None) -> Iterator[Frame]:
        """Measures and yields one :class:`Frame` per second.

        Repeated frames are not yielded twice. Leaving the loop, an exception
        or Ctrl-C stops the receiver's measurement.

        Parameters
        ----------
        seconds : float, optional
            Stop after this many seconds of frames; run until the loop is
            left when omitted.
        """
        self._start()
        try:
            last: Optional[int] = None
            yielded = 0
            while seconds is None or yielded < seconds:
                # Repeated frames (1049) are passed over like any other report.
                message = self._await({_sdk.QVW_MSG_WAVE_DATA, _sdk.QVW_MSG_NO_DATA}, "a frame")
                if message == _sdk.QVW_MSG_NO_DATA:
                    raise NoDataError("no data from the receiver for 5 s")
                samples = (ctypes.c_float * (2 * _sdk.SAMPLES_PER_FRAME))()
                _library.QVW_GetWaveData(_sdk.SAMPLES_PER_FRAME, samples)
                values = np.ctypeslib.as_array(samples).astype(np.float32)
                number = int(_library.QVW_GetMsgID())
                missing = 0 if last is None else max(number - last - 1, 0)
                last = number
                yielded += 1
                yield Frame(number=number, eeg=values[:_sdk.SAMPLES_PER_FRAME].copy(),
                            emg=values[_sdk.SAMPLES_PER_FRAME:].copy(),
                            state=int(_library.QVW_GetMeasuringState()),
                            received_at=_dt.datetime.now(), missing_before=missing)
        finally:
            self._stop_measuring()

    def read(self, seconds: float) -> Recording:
        """Measures for `seconds` and returns the signals; lost seconds are zeros."""
        eeg: List[np.ndarray] = []
        emg: List[np.ndarray] = []
        annotations: List[Annotation] = []
        start: Optional[_dt.datetime] = None
        for frame in self.stream(seconds):
            if start is None:
                start = frame.received_at
            if frame.missing_before:
                onset = sum(len(chunk) for chunk in eeg) / SAMPLING_FREQUENCY
                annotations.append(Annotation(onset, float(frame.missing_before),
                                              MISSING_FRAMES_TEXT))
                zeros = np.zeros(_sdk.SAMPLES_PER_FRAME * frame.missing_before, np.float32)
                eeg.append(zeros)
                emg.append(zeros)
            eeg.append(frame.eeg)
            emg.append(frame.emg)
        return Recording(eeg=np.concatenate(eeg) if eeg else np.zeros(0, np.float32),
                         emg=np.concatenate(emg) if emg else np.zeros(0, np.float32),
                         start=start, annotations=annotations)

    def record(self, path: Union[str, "os.PathLike[str]"], seconds: float, *,
               bdf: bool = False, patient: Optional[str] = None,
               remark: Optional[str] = None, overwrite: bool = False) -> RecordingResult:
        """Measures for `seconds` and records every frame to an EDF+ file.

        The file is written by the recording library (libQuelvoRecording),
        the same as quelvo-record and QuelvoSample write: missing and damaged
        seconds as 0 uV with annotations, changes of the measuring state,
        silences and resets annotated, checkpointed every second.

        Parameters
        ----------
        path : str or path-like
            The file to create.
        seconds : float
            How many seconds of frames to record.
        bdf : bool
            Write BDF+ (24-bit) instead of EDF+.
        patient, remark : str, optional
            Patient and recording texts for the header, printable ASCII.
        overwrite : bool
            Replace an existing file (once the first second is written).

        Returns
        -------
        RecordingResult

        Raises
        ------
        FileExistsError
            When the file exists and `overwrite` is false.
        RecordingError
            When the file cannot be created or written; what was written
            stays readable.
        """
        global _active_recording
        target = os.fspath(path)
        if not overwrite and os.path.lexists(target):
            raise FileExistsError(f"{target} exists; pass overwrite=True to replace it")
        library = _recording.load(_library._name)
        texts = [t.encode("ascii") if t else None
                 for t in (patient, remark, self.version, self.serial_number)]
        options = _recording.QREC_OPTIONS(
            _recording.QREC_FORMAT_BDF if bdf else _recording.QREC_FORMAT_EDF,
            int(overwrite), *texts)
        error = ctypes.create_string_buffer(512)
        handle = library.QREC_Open(os.fsencode(target), ctypes.byref(options), error,
                                   len(error))
        if not handle:
            raise RecordingError(error.value.decode("utf-8", "replace"))
        with _recording_lock:
            _active_recording = handle
        try:
            for _ in self.stream(seconds):
                if library.QREC_GetError(handle, error, len(error)):
                    break
        finally:
            with _recording_lock:
                _active_recording = None
            stats = _recording.QREC_STATS()
            library.QREC_GetStats(handle, ctypes.byref(stats))
            complete = library.QREC_Close(handle, error, len(error)) == 1
        if not complete:
            raise RecordingError("the recording failed: " + error.value.decode("utf-8", "replace"))
        return RecordingResult(target, int(stats.frames), int(stats.missingFrames),
                               int(stats.records), os.path.getsize(target))

    # -- the exchanges ----------------------------------------------------------

    def _start(self) -> None:
        if self.device_kind != _sdk.DEVICE_KIND_KRV30:
            raise DeviceNotSupportedError(
                f"the receiver {self.serial_number!r} cannot measure online")
        self._drain()
        if _library.QVW_StartRequest() != 1:
            raise StartError("the start request could not be sent")
        self._measuring = True
        self._await({_sdk.QVW_MSG_MEASUREMENT_STARTED}, "the start",
                    {_sdk.QVW_MSG_START_FAILED: StartError, _sdk.QVW_MSG_START_NO_DATA: NoDataError})

    def _stop_measuring(self) -> None:
        self._measuring = False
        self._drain()
        if _library.QVW_StopRequest() == 1:
            try:
                self._await({_sdk.QVW_MSG_STOP_OK, _sdk.QVW_MSG_STOP_FAILED,
                             _sdk.QVW_MSG_STOP_TIMEOUT}, "the stop")
            except QuelvoError:
                pass  # the port closes all the same

    def _exchange(self, request, what: str) -> None:
        """A request answered through status connect."""
        if request() != 1:
            raise NoAnswerError(f"the request for {what} could not be sent")
        deadline = time.monotonic() + 5.0 + self._timeout
        while _library.QVW_GetStatusConnect() == _sdk.STATUS_CONNECT_PENDING:
            if time.monotonic() > deadline:
                raise NoAnswerError(f"no answer for {what}")
            time.sleep(0.002)
        if _library.QVW_GetStatusConnect() != _sdk.STATUS_CONNECT_DONE:
            raise NoAnswerError(f"the receiver did not answer {what}")

    def _await(self, wanted, what: str, failures=None) -> int:
        """The next notification of `wanted`; failures raise their error."""
        failures = dict(failures or {})
        failures.setdefault(_sdk.QVW_MSG_RESPONSE_TIMEOUT, NoAnswerError)
        deadline = time.monotonic() + 5.0 + self._timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise NoAnswerError(f"no answer for {what}")
            try:
                message = _notifications.get(timeout=min(left, 0.5))
            except queue.Empty:
                continue
            if message in wanted:
                return message
            if message in failures:
                raise failures[message](f"the receiver failed {what} (notification {message})")
            # Send-done and other reports are not what is awaited here.

    @staticmethod
    def _drain() -> None:
        while True:
            try:
                _notifications.get_nowait()
            except queue.Empty:
                return
