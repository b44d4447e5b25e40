"""What each notified frame means on the measurement's time line.

The same rule as the C++ hosts (the recorder, the LSL outlet, the live
graphs), checked against the same table of cases: frame numbers count
seconds; a number not above the last was taken already; a gap that the time
passed can explain is frames lost on the air; a gap further ahead of the
time than ``RENUMBERED_SECONDS`` is the receiver renumbering.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

# Seconds of numbering that may pass beyond the time that passed before a
# jump counts as a renumbering rather than lost frames.
RENUMBERED_SECONDS = 2.0


@dataclass
class FrameEvent:
    repeated: bool = False       # taken already: nothing else is set
    first: bool = False          # the first frame since the measurement began
    missing: int = 0             # frames lost just before it
    jumped: int = 0              # the numbering jumped this far instead
    elapsed: float = 0.0         # seconds since the frame before
    data_again: bool = False     # the first frame after a reported silence
    state_changed: bool = False  # its measuring state is new
    damaged: bool = False


class FrameSequence:
    def __init__(self) -> None:
        self._last_number: Optional[int] = None
        self._last_arrival = 0.0
        self._silent = False
        self._state = -1

    def take(self, number: int, state: int, damaged: bool, arrival: float) -> FrameEvent:
        """The frame numbered ``number`` that arrived at ``arrival`` (seconds)."""
        event = FrameEvent()
        if self._last_number is not None and number <= self._last_number:
            event.repeated = True
            return event
        if self._last_number is None:
            event.first = True
        else:
            gap = number - self._last_number - 1
            event.elapsed = arrival - self._last_arrival
            if 0 < gap <= event.elapsed + RENUMBERED_SECONDS:
                event.missing = gap
            elif gap > 0:
                event.jumped = gap
        event.data_again = self._silent
        event.state_changed = state != self._state
        event.damaged = damaged
        self._last_number, self._last_arrival = number, arrival
        self._silent = False
        self._state = state
        return event

    def note_silence(self) -> bool:
        """The receiver reported a silence; True when it is a new one."""
        new = not self._silent
        self._silent = True
        return new

    def restart(self) -> None:
        """The receiver began measuring again: its numbers begin anew."""
        self._last_number = None
