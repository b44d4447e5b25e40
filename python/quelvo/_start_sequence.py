"""The start of a measurement: each notification and the host's next step.

The same table as the C++ hosts' (the dialog, quelvo-record and
quelvo-stream), checked against the same file of cases. Notifications not
listed are no step of the start.
"""
from __future__ import annotations

from typing import Dict

from ._bindings import sdk as _sdk

STEPS: Dict[int, str] = {
    _sdk.QVW_MSG_STOP_AT_FIRST_DONE: "ask_version_and_serial",
    _sdk.QVW_MSG_SERIAL_NUMBER_OK: "check_device_kind",
    _sdk.QVW_MSG_SERIAL_NUMBER_FAILED: "receiver_busy",
    _sdk.QVW_MSG_START_FAILED: "receiver_busy",
    _sdk.QVW_MSG_RESPONSE_TIMEOUT: "no_answer",
    _sdk.QVW_MSG_START_NO_DATA: "stop_for_no_data",
    _sdk.QVW_MSG_STOP_FOR_NO_DATA_OK: "ask_transmitter_state",
    _sdk.QVW_MSG_STOP_FOR_NO_DATA_FAILED: "receiver_busy",
    _sdk.QVW_MSG_SENDER_RECEIVER_STATE_OK: "transmitter_silent",
    _sdk.QVW_MSG_SENDER_RECEIVER_STATE_FAILED: "state_refused",
    _sdk.QVW_MSG_MEASUREMENT_STARTED: "measuring",
    _sdk.QVW_MSG_TRANSMITTER_RESET: "transmitter_reset",
}


def step_of(message: int) -> str:
    return STEPS.get(message, "other")
