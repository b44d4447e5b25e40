"""The errors of the receiver, built on the library's notifications and status."""


class QuelvoError(Exception):
    """Any failure of the receiver or its port."""


class PortBusyError(QuelvoError):
    """No port opens: none is present, it is missing, or another program holds it."""


class NoAnswerError(QuelvoError):
    """The receiver did not answer a request, or answered it with a refusal."""


class DeviceNotSupportedError(QuelvoError):
    """The receiver is of a kind that cannot measure online."""


class StartError(QuelvoError):
    """The receiver refused to start measuring."""


class _MeasurementEnded(QuelvoError):
    """A measurement that ended before its time.

    Attributes
    ----------
    result : RecordingResult or None
        What :meth:`Receiver.record` wrote before the end; the file is complete.
    recording : Recording or None
        What :meth:`Receiver.read` read before the end.
    """

    result = None
    recording = None


class NoDataError(_MeasurementEnded):
    """No measurement data arrived: at the start, or for the silence a
    measurement waits out (a port that vanished looks the same)."""


class TransmitterResetError(_MeasurementEnded):
    """The transmitter was reset, which ends the measurement (as it ends
    QuelvoSample's and quelvo-record's)."""


class MemoryCardError(QuelvoError):
    """The memory card is missing or unreadable, or its query was refused."""


class RecordingError(QuelvoError):
    """A recording could not be created or written; what was written stays readable."""


class StreamingError(QuelvoError):
    """The LSL streams could not open: liblsl is missing or too old (set
    QUELVO_LSL_LIBRARY to its path), or the network refused them."""
