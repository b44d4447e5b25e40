"""The receiver through the library's wave interface."""
from __future__ import annotations

import contextlib
import ctypes
import datetime as _dt
import math
import os
import re
import signal
import tempfile
import threading
import time
import warnings
from typing import Dict, Iterator, List, NoReturn, Optional, Set, Tuple, Type, Union

from ._bindings import recording as _recording
from ._bindings import sdk as _sdk
from ._hub import DEFAULT_BUFFER_FRAMES, Frame, Reset, Silence, hub
from ._openers import open_outlet, open_recording
from ._start_sequence import step_of
from .edf import read_edf
from .live import LiveOutlet, LiveRecording, RecordingResult
from .errors import (DeviceNotSupportedError, MemoryCardError, NoAnswerError, NoDataError,
                     PortBusyError, QuelvoError, RecordingError, StartError,
                     TransmitterResetError)
from .recording import Recording
from .states import DeviceKind, MeasuringState, device_kind, measuring_state

# How long a receiver may send nothing before a measurement gives up, as
# quelvo-record's default: a port that vanished looks the same.
DEFAULT_MAX_SILENCE = 60.0

# The library has one wave connection: one Receiver open at a time, whose
# requests take turns (an answer is awaited by the thread that asked).
_in_use = threading.Lock()
_exchanges = threading.RLock()
_open_port: Optional[str] = None

_PORT_NAME = re.compile(r"COM(0|[1-9][0-9]{0,2})", re.IGNORECASE)


class _Tm(ctypes.Structure):
    _fields_ = [("tm_sec", ctypes.c_int), ("tm_min", ctypes.c_int), ("tm_hour", ctypes.c_int),
                ("tm_mday", ctypes.c_int), ("tm_mon", ctypes.c_int), ("tm_year", ctypes.c_int),
                ("tm_wday", ctypes.c_int), ("tm_yday", ctypes.c_int), ("tm_isdst", ctypes.c_int),
                ("tm_gmtoff", ctypes.c_long), ("tm_zone", ctypes.c_char_p)]


def list_ports() -> List[str]:
    """The ports a receiver may be on, in ascending number ("COM3", ...).

    The port of an open :class:`Receiver` is listed too and stays open: the
    other ports are probed through the library's raw connection.
    """
    ports = (ctypes.c_char * _sdk.QV_PORT_NAME_SIZE * _sdk.PORT_LIST_SIZE)()
    _sdk.library().QVS_GetPortList(ports)
    names = []
    for entry in ports:
        if not entry.value:
            break
        names.append(entry.value.decode("ascii"))
    held = _open_port
    if held is not None and held.upper() not in (n.upper() for n in names):
        names.append(held)
    return sorted(names, key=lambda name: int(name[3:]))


def default_port() -> Optional[str]:
    """The lowest port that opens, or None when there is none."""
    ports = list_ports()
    return ports[0] if ports else None


def _seconds(value: object, name: str = "seconds") -> float:
    """A positive, finite number of seconds, or ValueError."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} is a number of seconds, not {value!r}")
    if not (math.isfinite(value) and value > 0):
        raise ValueError(f"{name} must be a positive number of seconds, not {value!r}")
    return float(value)


@contextlib.contextmanager
def _sigterm_as_interrupt() -> Iterator[None]:
    """SIGTERM raises KeyboardInterrupt, as Ctrl-C does, so that a recording
    ends whole; only where Python would otherwise die of it at once."""
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        yield
        return

    def interrupt(signum, frame):  # noqa: ARG001 - a signal handler's signature
        raise KeyboardInterrupt("SIGTERM")

    signal.signal(signal.SIGTERM, interrupt)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)


class Receiver:
    """The receiver on one port.

    Opening (``with Receiver() as rx``, or :meth:`open`) opens the port,
    stops a receiver that may still be measuring, and reads the version and
    serial number. Closing (leaving the block, :meth:`close`, or the object
    being collected) stops a measurement and closes the port, also after an
    exception or Ctrl-C. One Receiver of a process is open at a time; its
    methods may be called from several threads (for example one streaming
    and one asking for the memory card).

    Parameters
    ----------
    port : str, optional
        "COM0" to "COM255"; the lowest port that opens when omitted.
    timeout : float
        Seconds to wait for an answer beyond the library's own 5 s.
    buffer_seconds : int
        Frames kept for a consumer that falls behind the receiver; beyond
        them frames are dropped and counted (:attr:`Frame.dropped_before`).
    """

    def __init__(self, port: Optional[str] = None, timeout: float = 8.0, *,
                 buffer_seconds: int = DEFAULT_BUFFER_FRAMES) -> None:
        if port is not None:
            if not isinstance(port, str):
                raise TypeError(f"port is a name such as 'COM3', not {port!r}")
            if not _PORT_NAME.fullmatch(port) or int(port[3:]) > 255:
                raise ValueError(f"port names are COM0 to COM255, not {port!r}")
        self._timeout = _seconds(timeout, "timeout")
        if isinstance(buffer_seconds, bool) or not isinstance(buffer_seconds, int) or \
                buffer_seconds < 1:
            raise ValueError(f"buffer_seconds must be a positive whole number, "
                             f"not {buffer_seconds!r}")
        self._port = port
        self._buffer_frames = buffer_seconds
        self._open = False
        self._measuring = False
        # recording() and outlet() blocks open now, and whether a measurement
        # has started since the oldest of them began: a second one would
        # number its frames from 0 again, which they cannot take.
        self._blocks = 0
        self._block_measured = False
        self._holds_lock = False

    # -- opening and closing -------------------------------------------------

    def open(self) -> "Receiver":
        """Opens the port and reads the receiver's identity; returns self."""
        global _open_port
        if self._open:
            return self
        if not _in_use.acquire(blocking=False):
            raise PortBusyError("another Receiver of this process is open; close it first")
        self._holds_lock = True
        try:
            library = _sdk.library()
            hub.library = library
            hub.clear_answers()
            library.QVW_Initialize(ctypes.byref(hub.window))
            if self._port is not None:
                library.QVW_SetSerialPortName(self._port.encode("ascii"))
            name = self.port
            if not name:
                raise PortBusyError("no port opens: none is present, or all are in use")
            if library.QVW_StopRequestAtFirst() != 1:
                raise PortBusyError(f"{name} does not open: it is missing or in use")
            self._open = True
            _open_port = name
            self._await({_sdk.QVW_MSG_STOP_AT_FIRST_DONE}, "the first stop")
            self._exchange(library.QVW_ReceiverVersionInfoRequest, "the version")
            with _exchanges:
                hub.clear_answers()
                if library.QVW_SerialNumberRequest() != 1:
                    raise NoAnswerError("the serial-number request could not be sent")
                self._await({_sdk.QVW_MSG_SERIAL_NUMBER_OK}, "the serial number",
                            {_sdk.QVW_MSG_SERIAL_NUMBER_FAILED: NoAnswerError})
        except BaseException:
            self.close()
            raise
        return self

    def __enter__(self) -> "Receiver":
        return self.open()

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A Receiver dropped while open (a notebook cell, an abandoned
        # __enter__) frees the port for the next one.
        with contextlib.suppress(Exception):
            self.close()

    def close(self) -> None:
        """Stops a measurement, closes the port; safe to call twice."""
        global _open_port
        if self._measuring:
            self._stop_measuring()
        if self._open:
            _sdk.library().QVW_Stop()
            self._open = False
            _open_port = None
        if self._holds_lock:
            self._holds_lock = False
            _in_use.release()

    # -- what the receiver told ----------------------------------------------

    @property
    def port(self) -> str:
        """The port name in use ("COMn")."""
        name = ctypes.create_string_buffer(_sdk.QV_PORT_NAME_SIZE)
        _sdk.library().QVW_GetSerialPortName(name)
        return name.value.decode("ascii")

    @property
    def version(self) -> str:
        """The receiver's version, for example "2.0.1.3"."""
        return _sdk.library().QVW_GetReceiverVersionInfo().decode("ascii", "replace")

    @property
    def serial_number(self) -> str:
        """The receiver's serial number."""
        return _sdk.library().QVW_GetReceiverSerialNumber().decode("ascii", "replace")

    @property
    def device_kind(self) -> Union[DeviceKind, int]:
        """0 KRT30, 1 KRV30 (the kind that measures online), 2 other."""
        return device_kind(int(_sdk.library().QVW_GetBleDeviceKind()))

    @property
    def measuring_state(self) -> Union[MeasuringState, int]:
        """The measuring state of the last frame (0 normal ... 5 no data)."""
        return measuring_state(int(_sdk.library().QVW_GetMeasuringState()))

    def clock(self) -> _dt.datetime:
        """The receiver's clock."""
        library = _sdk.library()
        with _exchanges:
            self._exchange(library.QVW_ReceiverTimeInfoRequest, "the clock")
            text = library.QVW_GetReceiverTimeInfo().decode("ascii", "replace")
        try:
            return _dt.datetime.strptime(text, "%Y/%m/%d %H:%M:%S")
        except ValueError as error:
            raise QuelvoError(f"the receiver's clock reads {text!r}") from error

    def set_clock(self, when: _dt.datetime) -> None:
        """Sets the receiver's clock (2000 to 2099, to the second)."""
        if not isinstance(when, _dt.datetime):
            raise TypeError(f"the clock is set from a datetime, not {when!r}")
        if not 2000 <= when.year <= 2099:
            raise ValueError("the receiver's clock covers 2000 to 2099")
        record = _Tm(tm_sec=when.second, tm_min=when.minute, tm_hour=when.hour,
                     tm_mday=when.day, tm_mon=when.month - 1, tm_year=when.year - 1900)
        self._exchange(lambda: _sdk.library().QVW_ReceiverTimeSetRequest(ctypes.byref(record)),
                       "the clock setting")

    def memory_card(self) -> Tuple[int, int]:
        """(total, free) megabytes of the receiver's memory card."""
        library = _sdk.library()
        with _exchanges:
            self._require_open()
            hub.clear_answers()
            if library.QVW_SdStatusRequest() != 1:
                raise NoAnswerError("the memory-card request could not be sent")
            message = self._await({_sdk.QVW_MSG_SD_STATUS_OK, _sdk.QVW_MSG_SD_STATUS_FAILED},
                                  "the memory card")
            if message == _sdk.QVW_MSG_SD_STATUS_FAILED:
                error = library.QVW_GetSdStatusError()
                reason = {_sdk.SD_ERROR_NOT_INSERTED: "no memory card is inserted",
                          _sdk.SD_ERROR_UNREADABLE: "the memory card cannot be read"}.get(
                              error, "the receiver refused the memory-card request")
                raise MemoryCardError(reason)
            return int(library.QVW_GetSdTotalSpace()), int(library.QVW_GetSdFreeSpace())

    # -- measuring ------------------------------------------------------------

    def stream(self, seconds: Optional[float] = None, *,
               max_silence: float = DEFAULT_MAX_SILENCE) -> Iterator[Frame]:
        """Measures and yields one :class:`Frame` per second.

        Each frame is read when it arrives; a slow loop body only delays the
        frames that follow (see ``buffer_seconds``). Repeated frames are not
        yielded twice; lost ones show in :attr:`Frame.missing_before`.
        Silences of the receiver are waited out up to `max_silence`. Leaving
        the loop, an exception or Ctrl-C stops the receiver's measurement.

        Parameters
        ----------
        seconds : float, optional
            Stop once the frames cover this many seconds, lost ones
            included (as a recording counts its seconds); run until the loop
            is left when omitted.
        max_silence : float
            Seconds without a frame after which :class:`NoDataError` ends
            the stream.

        Raises
        ------
        NoDataError
            No frame came for `max_silence` seconds.
        TransmitterResetError
            The transmitter was reset, which ends the measurement.
        """
        if seconds is not None:
            seconds = _seconds(seconds)
        max_silence = _seconds(max_silence, "max_silence")
        self._start()
        try:
            covered = 0
            last_data = time.monotonic()
            while seconds is None or covered < seconds:
                event = hub.event(max(last_data + max_silence - time.monotonic(), 0.0))
                if event is None:
                    raise NoDataError(f"no data from the receiver for {max_silence:g} s")
                if isinstance(event, Reset):
                    raise TransmitterResetError(
                        "the transmitter was reset, which ends the measurement")
                if isinstance(event, Silence):
                    continue
                last_data = time.monotonic()
                covered += event.missing_before + event.dropped_before + 1
                yield event
        finally:
            self._stop_measuring()

    def read(self, seconds: float, *, max_silence: float = DEFAULT_MAX_SILENCE) -> Recording:
        """Measures for `seconds` and returns the signals with the annotations
        that a recording of them would carry (lost seconds as zeros).

        The frames go through the recording library into a temporary file,
        so that the result is the file :meth:`record` would write. Raises
        as :meth:`record` does; a :class:`NoDataError` or
        :class:`TransmitterResetError` carries what was read as ``recording``.
        """
        seconds = _seconds(seconds)
        with tempfile.TemporaryDirectory(prefix="quelvo-read-") as folder:
            path = os.path.join(folder, "read.edf")
            try:
                self.record(path, seconds, max_silence=max_silence)
            except (NoDataError, TransmitterResetError) as error:
                error.recording = read_edf(path) if os.path.exists(path) else None
                raise
            return read_edf(path)

    def record(self, path: Union[str, "os.PathLike[str]"], seconds: float, *,
               bdf: bool = False, patient: Optional[str] = None,
               patient_code: Optional[str] = None, sex: Optional[str] = None,
               birthdate: Union[_dt.date, str, None] = None, technician: Optional[str] = None,
               remark: Optional[str] = None, eeg_site: Optional[str] = None,
               emg_site: Optional[str] = None, overwrite: bool = False,
               max_silence: float = DEFAULT_MAX_SILENCE) -> RecordingResult:
        """Measures for `seconds` and records every frame to an EDF+ file.

        The file is written by the recording library (libQuelvoRecording),
        the same as quelvo-record and QuelvoSample write: missing and damaged
        seconds as 0 uV with annotations, changes of the measuring state,
        silences and resets annotated, checkpointed every second. Silences
        are recorded through, up to `max_silence`. SIGTERM ends it like
        Ctrl-C (KeyboardInterrupt) with the file complete, where the program
        has no SIGTERM handler of its own.

        Parameters
        ----------
        path : str or path-like
            The file to create.
        seconds : float
            How many seconds to record: data records, lost seconds included
            (as quelvo-record's --duration).
        bdf : bool
            Write BDF+ (24-bit) instead of EDF+.
        patient, patient_code, sex, birthdate, technician, remark : optional
            The header's texts, printable ASCII: the patient's name and code,
            sex ("F" or "M"), birth date (a date or "YYYY-MM-DD"), who
            records, and a remark.
        eeg_site, emg_site : str, optional
            Electrode sites: the signals are labelled "EEG <site>" and
            "EMG <site>" (default Ch1 and Ch2), from which readers such as
            MNE-Python infer the signal types.
        overwrite : bool
            Replace an existing file (once the first second is written).
        max_silence : float
            Seconds without data after which the recording ends with
            :class:`NoDataError`.

        Returns
        -------
        RecordingResult

        Raises
        ------
        ValueError, TypeError
            For arguments the file cannot take, before the receiver starts.
        FileExistsError
            When the file exists and `overwrite` is false.
        RecordingError
            When the file cannot be created or written; what was written
            stays readable.
        NoDataError, TransmitterResetError
            The receiver went silent or was reset; the file is complete up
            to there and the error's ``result`` says what it holds.
        """
        seconds = _seconds(seconds)
        max_silence = _seconds(max_silence, "max_silence")
        target, library, handle = open_recording(
            self, path, bdf=bdf, patient=patient, patient_code=patient_code, sex=sex,
            birthdate=birthdate, technician=technician, remark=remark, eeg_site=eeg_site,
            emg_site=emg_site, overwrite=overwrite)
        error = ctypes.create_string_buffer(_recording.QREC_ERROR_SIZE)
        stats = _recording.QREC_STATS()
        library.QREC_GetStats(handle, ctypes.byref(stats))
        if 0 <= stats.secondsLeft < seconds:
            warnings.warn(f"the disk has room for only about {stats.secondsLeft} s of recording "
                          "(the file and its spare copy both grow)", ResourceWarning, stacklevel=2)
        ended: Optional[QuelvoError] = None
        hub.record_to(handle, library)
        try:
            with _sigterm_as_interrupt(), \
                    contextlib.closing(self.stream(max_silence=max_silence)) as frames:
                for _ in frames:
                    library.QREC_GetStats(handle, ctypes.byref(stats))
                    if stats.failed or stats.records >= seconds:
                        hub.record_to(None)  # what the measurement's stop brings stays out
                        break
        except (NoDataError, TransmitterResetError) as ending:
            ended = ending
        finally:
            hub.record_to(None)
            library.QREC_GetStats(handle, ctypes.byref(stats))
            complete = library.QREC_Close(handle, error, len(error)) == 1
        if not complete:
            raise RecordingError("the recording failed: " + error.value.decode("utf-8", "replace"))
        if stats.frames == 0:  # nothing came, and no file is left
            raise ended or NoDataError("no frame arrived")
        result = RecordingResult(target, int(stats.frames), int(stats.missingFrames),
                                 int(stats.records), os.path.getsize(target))
        if ended is not None:
            ended.result = result
            raise ended
        return result

    @contextlib.contextmanager
    def recording(self, path: Union[str, "os.PathLike[str]"], bdf: bool = False,
                  patient: Optional[str] = None, remark: Optional[str] = None,
                  overwrite: bool = False) -> Iterator["LiveRecording"]:
        """Records every frame that arrives while the block runs, for task
        scripts that measure with :meth:`stream` and mark their own events::

            with rx.recording("task.edf") as rec:
                for frame in rx.stream(60):
                    if stimulus_shown():
                        rec.annotate("stimulus")

        Leaving the block ends the file cleanly (also on an exception); the
        recording's :attr:`LiveRecording.result` then says what it holds.
        The file is the same as :meth:`record` writes. Raises ValueError,
        FileExistsError and RecordingError as :meth:`record` does. One block
        holds one measurement: a second :meth:`stream` inside it raises
        QuelvoError (a new measurement numbers its frames from 0, which the
        file could not take); open a new block for the next one.
        """
        target, library, handle = open_recording(
            self, path, bdf=bdf, patient=patient, remark=remark, overwrite=overwrite)
        live = LiveRecording(target, library, handle)
        hub.record_to(handle, library)
        failed = True
        self._enter_block()
        try:
            yield live
            failed = False
        finally:
            self._leave_block()
            hub.record_to(None)
            live._close(raise_error=not failed)

    @contextlib.contextmanager
    def outlet(self, name: str = "Quelvo") -> Iterator["LiveOutlet"]:
        """Streams every frame that arrives while the block runs to the lab's
        network through the Lab Streaming Layer, for LabRecorder, MNE-LSL
        and stimulus software on any machine::

            with rx.outlet() as lsl:
                for frame in rx.stream(60):
                    if stimulus_shown():
                        lsl.mark("stimulus")

        Two streams: `name`, type EEG (the channels EEG and EMG in
        microvolts, 128 Hz, source id the receiver's serial number), and
        "`name` Markers", type Markers (changes of the measuring state,
        missing and damaged frames, silences, resets and
        :meth:`LiveOutlet.mark`). Every sample is stamped on LSL's clock.
        Works beside :meth:`recording`. Needs liblsl 1.10 or newer
        (QUELVO_LSL_LIBRARY, else the system's liblsl); raises
        StreamingError without it, ValueError for a name LSL cannot carry.
        One block holds one measurement, as in :meth:`recording`.
        """
        library, handle = open_outlet(self, name)
        live = LiveOutlet(name, library, handle)
        hub.stream_to(handle, library)
        self._enter_block()
        try:
            yield live
        finally:
            self._leave_block()
            hub.stream_to(None)
            live._close()

    # -- the exchanges ----------------------------------------------------------

    def _require_open(self) -> None:
        if not self._open:
            raise QuelvoError("the Receiver is not open; use it in a with block or call open()")

    def _enter_block(self) -> None:
        if self._blocks == 0:
            self._block_measured = False
        self._blocks += 1

    def _leave_block(self) -> None:
        self._blocks -= 1

    def _start(self) -> None:
        self._require_open()
        if self.device_kind != _sdk.DEVICE_KIND_KRV30:
            raise DeviceNotSupportedError(
                f"the receiver {self.serial_number!r} cannot measure online")
        if self._blocks and self._block_measured:
            # Refused rather than lost: the receiver numbers a new
            # measurement's frames from 0, and the file and the LSL clock
            # would drop them all as repeated.
            raise QuelvoError(
                "a recording() or outlet() block holds one measurement: call stream() once "
                "inside it, or open a new block for the next measurement")
        if self._blocks:
            self._block_measured = True
        with _exchanges:
            hub.clear_answers()
            hub.clear_stream()
            hub.capacity = self._buffer_frames
            if _sdk.library().QVW_StartRequest() != 1:
                raise StartError("the start request could not be sent")
            self._measuring = True
            answer = self._await({_sdk.QVW_MSG_MEASUREMENT_STARTED, _sdk.QVW_MSG_START_NO_DATA},
                                 "the start", {_sdk.QVW_MSG_START_FAILED: StartError})
            if step_of(answer) == "stop_for_no_data":
                self._stopped_without_data()

    def _stopped_without_data(self) -> NoReturn:
        """The start came without data: that start is stopped and the
        receiver asked for its state, as the C++ hosts do, to say why."""
        library = _sdk.library()
        self._measuring = False
        if library.QVW_StopRequestForNoData() != 1:
            raise NoAnswerError("the stop after no data could not be sent")
        stopped = self._await({_sdk.QVW_MSG_STOP_FOR_NO_DATA_OK,
                               _sdk.QVW_MSG_STOP_FOR_NO_DATA_FAILED}, "the stop after no data")
        if step_of(stopped) == "ask_transmitter_state":
            if library.QVW_SenderReceiverStateRequest() != 1:
                raise NoAnswerError("the state request could not be sent")
            state = self._await({_sdk.QVW_MSG_SENDER_RECEIVER_STATE_OK,
                                 _sdk.QVW_MSG_SENDER_RECEIVER_STATE_FAILED}, "the state request")
            if step_of(state) == "transmitter_silent":
                raise NoDataError("the measurement did not start; is the transmitter switched on?")
        raise StartError("the receiver refused; it may be measuring on its own already")

    def _stop_measuring(self) -> None:
        self._measuring = False
        with _exchanges:
            hub.clear_answers()
            if _sdk.library().QVW_StopRequest() == 1:
                with contextlib.suppress(QuelvoError):  # the port closes all the same
                    self._await({_sdk.QVW_MSG_STOP_OK, _sdk.QVW_MSG_STOP_FAILED,
                                 _sdk.QVW_MSG_STOP_TIMEOUT}, "the stop")

    def _exchange(self, request, what: str) -> None:
        """A request answered through status connect."""
        library = _sdk.library()
        with _exchanges:
            self._require_open()
            if request() != 1:
                raise NoAnswerError(f"the request for {what} could not be sent")
            deadline = time.monotonic() + 5.0 + self._timeout
            while library.QVW_GetStatusConnect() == _sdk.STATUS_CONNECT_PENDING:
                if time.monotonic() > deadline:
                    raise NoAnswerError(f"no answer for {what}")
                time.sleep(0.002)
            if library.QVW_GetStatusConnect() != _sdk.STATUS_CONNECT_DONE:
                raise NoAnswerError(f"the receiver did not answer {what}")

    def _await(self, wanted: Set[int], what: str,
               failures: Optional[Dict[int, Type[QuelvoError]]] = None) -> int:
        """The next answer of `wanted`; failures raise their error."""
        failures = dict(failures or {})
        failures.setdefault(_sdk.QVW_MSG_RESPONSE_TIMEOUT, NoAnswerError)
        message = hub.answer(set(wanted) | set(failures), time.monotonic() + 5.0 + self._timeout)
        if message is None:
            raise NoAnswerError(f"no answer for {what}")
        if message in failures:
            raise failures[message](f"the receiver failed {what} (notification {message})")
        return message
