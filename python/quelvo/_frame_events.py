"""What each notified frame means on the measurement's time line.

The same rule as the C++ hosts (the recorder, the LSL outlet, the live
graphs), checked against the same table of cases: frame numbers count
seconds; a number not above the last was taken already; a gap that the time
passed can explain is frames lost on the air; a gap further ahead of the
time than ``RENUMBERED_SECONDS`` is the receiver renumbering. The time is
counted from the line the frames' numbers and arrivals draw (the earliest
arrival for its number over the last ``LINE_FRAMES`` frames), so that frames
a stalled host takes late and then all together keep their count of frames
lost among them.
"""
from __future__ import annotations

from collections import deque
from dataclasses import dataclass
from typing import Deque, Optional, Tuple

# Seconds of numbering that may pass beyond the time that passed before a
# jump counts as a renumbering rather than lost frames.
RENUMBERED_SECONDS = 2.0
# Frames the line is drawn over: ten minutes, longer than any stall of a
# host, shorter than a receiver's crystal drifts by a second.
LINE_FRAMES = 600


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
        # (number, arrival less number) that may still hold the line's
        # earliest, earliest first: a running minimum over LINE_FRAMES.
        self._line: Deque[Tuple[int, float]] = deque()

    def take(self, number: int, state: int, damaged: bool, arrival: float) -> FrameEvent:
        """The frame numbered ``number`` that arrived at ``arrival`` (seconds)."""
        event = FrameEvent()
        if self._last_number is not None and number <= self._last_number:
            event.repeated = True
            return event
        if self._last_number is None:
            event.first = True
            self._line.clear()
        else:
            gap = number - self._last_number - 1
            event.elapsed = arrival - self._last_arrival
            # The time since the last frame was due by the line.
            passed = arrival - (self._line[0][1] + self._last_number)
            if 0 < gap <= passed + RENUMBERED_SECONDS:
                event.missing = gap
            elif gap > 0:
                event.jumped = gap
                self._line.clear()  # a new numbering draws a new line
        offset = arrival - number
        while self._line and self._line[-1][1] >= offset:
            self._line.pop()
        self._line.append((number, offset))
        while self._line[0][0] + LINE_FRAMES <= number:
            self._line.popleft()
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
