"""The recording and the LSL streams that a :class:`~quelvo.Receiver`
block keeps open while it measures, and what a recording wrote."""
from __future__ import annotations

import ctypes
import os
import threading
from dataclasses import dataclass
from typing import Dict, Optional, Union

from ._bindings import recording as _recording
from ._bindings import streaming as _streaming
from .errors import RecordingError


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
        Data records (seconds) in the file, lost seconds included.
    file_bytes : int
        The file's size.
    """

    path: str
    frames: int
    missing_frames: int
    seconds: int
    file_bytes: int



class LiveRecording:
    """A recording open in a :meth:`Receiver.recording` block."""

    def __init__(self, path: str, library: ctypes.CDLL, handle: int) -> None:
        self.path = path
        self.result: Optional[RecordingResult] = None  # once the block is left
        self._library = library
        self._handle: Optional[int] = handle
        self._lock = threading.Lock()

    def annotate(self, text: str) -> bool:
        """Marks this moment with `text` (UTF-8): the end of the newest
        frame's second plus the time since that frame arrived and its
        transfer on the line (0.2 s), in the second being measured, as LSL
        stamps it. False, with nothing written, before the first frame, while
        no frame has come for over 1.5 s, when the second's annotation room
        (about 400 bytes) is used up, or after the block."""
        if not isinstance(text, str) or not text.strip():
            raise ValueError("a marker needs a text")
        with self._lock:
            return self._handle is not None and \
                self._library.QREC_Mark(self._handle, text.strip().encode("utf-8")) == 1

    def _close(self, raise_error: bool) -> None:
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is None:
            return
        stats = _recording.QREC_STATS()
        self._library.QREC_GetStats(handle, ctypes.byref(stats))
        error = ctypes.create_string_buffer(_recording.QREC_ERROR_SIZE)
        complete = self._library.QREC_Close(handle, error, len(error)) == 1
        if stats.frames > 0:
            self.result = RecordingResult(self.path, int(stats.frames), int(stats.missingFrames),
                                          int(stats.records), os.path.getsize(self.path))
        if raise_error and not complete:
            raise RecordingError("the recording failed: " + error.value.decode("utf-8", "replace"))


class LiveOutlet:
    """The LSL streams open in a :meth:`Receiver.outlet` block."""

    def __init__(self, name: str, library: ctypes.CDLL, handle: int) -> None:
        self.name = name
        self._library = library
        self._handle: Optional[int] = handle
        self._lock = threading.Lock()

    def mark(self, text: str) -> bool:
        """Sends `text` (UTF-8) on the markers stream, stamped with this
        moment on LSL's clock; False after the block."""
        if not isinstance(text, str) or not text.strip():
            raise ValueError("a marker needs a text")
        with self._lock:
            return self._handle is not None and \
                self._library.QLSL_Mark(self._handle, text.strip().encode("utf-8")) == 1

    @property
    def stats(self) -> Dict[str, Union[int, float, bool]]:
        """Frames sent, missing and repeated (not sent), markers sent, whether
        an inlet takes the signals, and the timestamps' last residual and
        largest step in seconds; empty after the block."""
        with self._lock:
            if self._handle is None:
                return {}
            stats = _streaming.QLSL_STATS()
            self._library.QLSL_GetStats(self._handle, ctypes.byref(stats))
        return {"frames": int(stats.frames), "missing_frames": int(stats.missingFrames),
                "repeated_frames": int(stats.repeatedFrames), "markers": int(stats.markers),
                "connected": bool(stats.connected), "last_residual": float(stats.lastResidual),
                "largest_step": float(stats.largestStep)}

    def _close(self) -> None:
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is not None:
            self._library.QLSL_Close(handle)
