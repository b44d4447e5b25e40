"""Python follows the C++ hosts' rules: the same tables of cases, for what
each frame means and for the start's steps."""
from pathlib import Path

from quelvo._bindings import sdk as _sdk
from quelvo._frame_events import FrameSequence
from quelvo._start_sequence import step_of

TABLES = Path(__file__).resolve().parents[2] / "tests" / "host"
TABLE = TABLES / "frame_events.txt"


def test_every_case_of_the_table():
    sequence = FrameSequence()
    name, steps = "", 0
    for line in TABLE.read_text().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        where = f"{name}: {line}"
        if words[0] == "case":
            name, sequence = " ".join(words[1:]), FrameSequence()
        elif words[0] == "restart":
            sequence.restart()
        elif words[0] == "silence":
            assert sequence.note_silence() == (words[2] == "1"), where
        else:
            assert words[0] == "frame" and words[5] == "->", where
            number, state, damaged = int(words[1]), int(words[2]), words[3] == "1"
            got = sequence.take(number, state, damaged, float(words[4]))
            repeated, first, missing, jumped, again, changed = (int(w) for w in words[6:12])
            assert (got.repeated, got.first, got.missing, got.jumped, got.data_again,
                    got.state_changed) == (repeated == 1, first == 1, missing, jumped,
                                           again == 1, changed == 1), where
            assert got.damaged == (damaged and not got.repeated), where
        steps += 1
    assert steps > 30  # the table was read whole


def test_every_notification_leads_to_the_step_of_the_table():
    listed = {}
    for line in (TABLES / "start_sequence.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            value, name, step = line.split()
            assert getattr(_sdk, name) == int(value), name
            listed[int(value)] = step
    assert len(listed) == 12
    for message in range(_sdk.WM_USER, _sdk.WM_USER + 41):
        assert step_of(message) == listed.get(message, "other"), message
