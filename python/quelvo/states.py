"""The receiver's measuring state and device kind, as the C library numbers
them. Both are IntEnums: they compare equal to the plain numbers."""
from __future__ import annotations

import enum
from typing import Union


class MeasuringState(enum.IntEnum):
    """The state the receiver reports with each frame."""

    NORMAL = 0
    BATTERY_LOW = 1
    RADIO_ERROR = 2
    NOISE_ERROR = 3
    NO_TRANSMITTER_DATA = 4
    NO_DATA = 5


class DeviceKind(enum.IntEnum):
    """The receiver's kind, from its serial number."""

    KRT30 = 0
    KRV30 = 1  # the kind that measures online
    OTHER = 2


def measuring_state(value: int) -> Union[MeasuringState, int]:
    """The state as a MeasuringState; a number the library never gives stays a number."""
    try:
        return MeasuringState(value)
    except ValueError:
        return value


def device_kind(value: int) -> Union[DeviceKind, int]:
    """The kind as a DeviceKind; a number the library never gives stays a number."""
    try:
        return DeviceKind(value)
    except ValueError:
        return value
