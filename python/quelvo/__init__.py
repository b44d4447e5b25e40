"""The Quelvo biosignal receiver from Python.

The receiver's EEG and EMG (128 samples per second each) arrive as NumPy
arrays of microvolts, through the C library libQuelvoSerialSDK, which is
loaded when a receiver is first opened (reading files needs only NumPy).

Examples
--------
>>> import quelvo
>>> with quelvo.Receiver() as rx:
...     for frame in rx.stream(seconds=10):
...         print(frame.number, frame.eeg.mean())
...     rx.record("night.edf", seconds=3600)
>>> quelvo.read_edf("night.edf").to_mne()
"""
__version__ = "2.0.0"

from ._hub import Frame
from .edf import read_edf
from .errors import (DeviceNotSupportedError, MemoryCardError, NoAnswerError, NoDataError,
                     PortBusyError, QuelvoError, RecordingError, StartError, StreamingError,
                     TransmitterResetError)
from .live import LiveOutlet, LiveRecording, RecordingResult
from .receiver import Receiver, default_port, list_ports
from .recording import SAMPLING_FREQUENCY, Annotation, Recording
from .states import DeviceKind, MeasuringState

__all__ = [
    "Annotation", "DeviceKind", "DeviceNotSupportedError", "MeasuringState", "Frame", "LiveOutlet", "LiveRecording",
    "MemoryCardError",
    "NoAnswerError",
    "NoDataError", "PortBusyError", "QuelvoError", "Receiver", "Recording", "RecordingError",
    "RecordingResult", "SAMPLING_FREQUENCY", "StartError", "StreamingError", "TransmitterResetError",
    "default_port", "list_ports", "read_edf",
]
