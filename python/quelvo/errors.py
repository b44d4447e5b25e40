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


class NoDataError(QuelvoError):
    """No measurement data arrived for 5 s."""


class MemoryCardError(QuelvoError):
    """The memory card is missing or unreadable, or its query was refused."""


class RecordingError(QuelvoError):
    """A recording could not be created or written; what was written stays readable."""
