"""The Quelvo biosignal receiver from Python.

The receiver's EEG and EMG (128 samples per second each) arrive as NumPy
arrays of microvolts, through the C library libQuelvoSerialSDK.

Examples
--------
>>> import quelvo
>>> with quelvo.Receiver() as rx:
...     for frame in rx.stream(seconds=10):
...         print(frame.number, frame.eeg.mean())
"""
from .errors import (DeviceNotSupportedError, MemoryCardError, NoAnswerError, NoDataError,
                     PortBusyError, QuelvoError, StartError)
from .receiver import SAMPLING_FREQUENCY, Frame, Receiver, Recording, default_port, list_ports

__all__ = [
    "DeviceNotSupportedError", "Frame", "MemoryCardError", "NoAnswerError", "NoDataError",
    "PortBusyError", "QuelvoError", "Receiver", "Recording", "SAMPLING_FREQUENCY",
    "StartError", "default_port", "list_ports",
]
