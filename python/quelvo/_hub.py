"""The library's notifications, sorted for the threads that wait for them.

The library posts every notification on its own worker threads. There, and
only there, a notified frame is still the library's current one, so each
frame is read at once into a bounded buffer (and handed to a recording and
to LSL); a slow consumer then only delays frames. Answers to requests go to a queue
of their own, so that a thread waiting for an answer never takes the frames
of another thread's stream, nor the other way round.
"""
from __future__ import annotations

import collections
import ctypes
import datetime as _dt
import threading
import time
from dataclasses import dataclass
from typing import Callable, Deque, Optional, Set, Union

import numpy as np

from ._bindings import sdk as _sdk
from ._frame_events import FrameSequence
from .states import MeasuringState, measuring_state

# Frames kept for a consumer that falls behind: an hour at the receiver's rate.
DEFAULT_BUFFER_FRAMES = 3600

_STREAM_MESSAGES = {_sdk.QVW_MSG_WAVE_DATA, _sdk.QVW_MSG_NO_DATA, _sdk.QVW_MSG_TRANSMITTER_RESET,
                    _sdk.QVW_MSG_WAVE_DATA_REPEATED}


@dataclass
class Frame:
    """One second of signal from one measurement frame.

    Attributes
    ----------
    number : int
        The extended frame number (16-bit number plus 65536 per wrap).
    eeg, emg : numpy.ndarray
        128 float32 values each, in microvolts.
    state : MeasuringState
        The measuring state (0 normal ... 5 no data).
    received_at : datetime.datetime
        When the frame arrived, local time; it carries the second before.
    missing_before : int
        Frames that never arrived just before this one (0 normally).
    dropped_before : int
        Frames that arrived but were dropped just before this one because
        the consumer fell further behind than the buffer holds (0 normally).
    damaged : bool
        The frame arrived damaged (a bad checksum): its values are all 0.0
        and are no signal; treat it as missing (recordings annotate it
        "BAD_Damaged frame").
    """

    number: int
    eeg: np.ndarray
    emg: np.ndarray
    state: Union[MeasuringState, int]
    received_at: _dt.datetime
    missing_before: int = 0
    dropped_before: int = 0
    damaged: bool = False


class Silence:
    """The library reported 5 s without data (it repeats every 5 s)."""


class Reset:
    """The stream carried a transmitter-reset marker."""


Event = Union[Frame, Silence, Reset]


class Hub:
    """Where the library's post function delivers."""

    def __init__(self) -> None:
        self._changed = threading.Condition()
        self._answers: Deque[int] = collections.deque(maxlen=256)
        self._events: Deque[Event] = collections.deque()
        self._frames_held = 0
        self._dropped = 0
        self._sequence = FrameSequence()
        self.capacity = DEFAULT_BUFFER_FRAMES
        # The SDK library, set before it is told where to post.
        self.library: Optional[ctypes.CDLL] = None
        # A QREC_RECORDING and a QLSL_OUTLET handed every notification
        # first, with their libraries; the lock keeps them from being closed
        # during such a call.
        self._recording: Optional[int] = None
        self._recording_library: Optional[ctypes.CDLL] = None
        self._outlet: Optional[int] = None
        self._outlet_library: Optional[ctypes.CDLL] = None
        self._sinks_lock = threading.Lock()
        self._samples = (ctypes.c_float * (2 * _sdk.SAMPLES_PER_FRAME))()
        # A NumPy view of the read-out buffer, made once: each frame copies it.
        self._samples_view = np.ctypeslib.as_array(self._samples)
        self.callback = _sdk.POST_PROC(self._post)
        self.window = _sdk.QV_WINDOW(self.callback, None)

    # -- on the library's workers ----------------------------------------------

    def _post(self, context, message, w_param, l_param):  # noqa: ARG002 - the library's signature
        message = int(message)
        library = self.library
        with self._sinks_lock:
            if self._recording is not None:
                self._recording_library.QREC_OnNotification(self._recording, message)
            if self._outlet is not None:
                self._outlet_library.QLSL_OnNotification(self._outlet, message)
        if message not in _STREAM_MESSAGES:
            with self._changed:
                self._answers.append(message)
                self._changed.notify_all()
            return
        event: Optional[Event] = None
        if message == _sdk.QVW_MSG_WAVE_DATA:
            if library.QVW_GetWaveData(_sdk.SAMPLES_PER_FRAME, self._samples) == 1:
                event = self._frame(library)  # None: taken already
        elif message == _sdk.QVW_MSG_NO_DATA:
            event = Silence()
        elif message == _sdk.QVW_MSG_TRANSMITTER_RESET:
            event = Reset()
        if event is not None:
            self._put(event)

    def _frame(self, library: ctypes.CDLL) -> Optional[Frame]:
        values = self._samples_view.copy()
        number = int(library.QVW_GetMsgID())
        state = int(library.QVW_GetMeasuringState())
        # The library gives 0.0 for every value of a damaged frame.
        damaged = not values.any()
        happened = self._sequence.take(number, state, damaged, time.monotonic())
        if happened.repeated:
            return None
        return Frame(number=number, eeg=values[:_sdk.SAMPLES_PER_FRAME],
                     emg=values[_sdk.SAMPLES_PER_FRAME:], state=measuring_state(state),
                     received_at=_dt.datetime.now(), missing_before=happened.missing,
                     damaged=damaged)

    def _put(self, event: Event) -> None:
        with self._changed:
            if isinstance(event, Frame):
                if self._frames_held >= self.capacity:
                    self._dropped += 1
                    return
                event.dropped_before, self._dropped = self._dropped, 0
                self._frames_held += 1
            self._events.append(event)
            self._changed.notify_all()

    # -- on the host's threads --------------------------------------------------

    def record_to(self, recording: Optional[int],
                  library: Optional[ctypes.CDLL] = None) -> None:
        """Hands notifications to `recording` of the recording `library` from
        now on (None: to none); once this returns, no call with the one
        before is running."""
        with self._sinks_lock:
            self._recording, self._recording_library = recording, library

    def stream_to(self, outlet: Optional[int], library: Optional[ctypes.CDLL] = None) -> None:
        """Hands notifications to the LSL `outlet` of the streaming `library`
        from now on (None: to none); once this returns, no call with the one
        before is running."""
        with self._sinks_lock:
            self._outlet, self._outlet_library = outlet, library

    def clear_answers(self) -> None:
        with self._changed:
            self._answers.clear()

    def clear_stream(self) -> None:
        """Forgets frames of an earlier measurement; numbering starts anew."""
        with self._changed:
            self._events.clear()
            self._frames_held = 0
            self._dropped = 0
            self._sequence.restart()

    def answer(self, wanted: Set[int], deadline: float) -> Optional[int]:
        """The next answer in `wanted` (others are passed over), or None at the deadline."""
        with self._changed:
            while True:
                while self._answers:
                    message = self._answers.popleft()
                    if message in wanted:
                        return message
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(min(left, 0.5))

    def event(self, timeout: float, stop: Callable[[], bool] = lambda: False) -> Optional[Event]:
        """The next stream event, or None after `timeout` seconds or once `stop` holds."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not self._events:
                left = deadline - time.monotonic()
                if left <= 0 or stop():
                    return None
                self._changed.wait(min(left, 0.5))
            event = self._events.popleft()
            if isinstance(event, Frame):
                self._frames_held -= 1
            return event


hub = Hub()
