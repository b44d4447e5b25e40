/*
 * Turns the SDK's messages during a start into the host's next step or outcome, gives each step a
 * fixed text name, and waits for a pending connection to settle. Nothing is remembered between
 * calls, so the order of the steps comes from the messages alone.
 */
#include "StartSequence.h"

#include "QuelvoSerialSDK.h"

#include <thread>

namespace quelvo {

StartStep StartStepOf(unsigned int message) {
  switch (message) {
  case QVW_MSG_STOP_AT_FIRST_DONE:
    return StartStep::AskVersionAndSerial;
  case QVW_MSG_SERIAL_NUMBER_OK:
    return StartStep::CheckDeviceKind;
  case QVW_MSG_MEASUREMENT_STARTED:
    return StartStep::Measuring;
  case QVW_MSG_START_NO_DATA:
    return StartStep::StopForNoData;
  case QVW_MSG_STOP_FOR_NO_DATA_OK:
    return StartStep::AskTransmitterState;
  // An answer here still means a failed start: the state is asked for after the stop for no data.
  case QVW_MSG_SENDER_RECEIVER_STATE_OK:
    return StartStep::TransmitterSilent;
  // Three different refusals share one outcome, so the step alone doesn't tell which request
  // failed.
  case QVW_MSG_SERIAL_NUMBER_FAILED:
  case QVW_MSG_START_FAILED:
  case QVW_MSG_STOP_FOR_NO_DATA_FAILED:
    return StartStep::ReceiverBusy;
  case QVW_MSG_SENDER_RECEIVER_STATE_FAILED:
    return StartStep::StateRefused;
  case QVW_MSG_RESPONSE_TIMEOUT:
    return StartStep::NoAnswer;
  case QVW_MSG_TRANSMITTER_RESET:
    return StartStep::TransmitterReset;
  default:
    return StartStep::Other;
  }
}

const char *StartStepName(StartStep step) {
  switch (step) {
  case StartStep::AskVersionAndSerial:
    return "ask_version_and_serial";
  case StartStep::CheckDeviceKind:
    return "check_device_kind";
  case StartStep::Measuring:
    return "measuring";
  case StartStep::StopForNoData:
    return "stop_for_no_data";
  case StartStep::AskTransmitterState:
    return "ask_transmitter_state";
  case StartStep::TransmitterSilent:
    return "transmitter_silent";
  case StartStep::ReceiverBusy:
    return "receiver_busy";
  case StartStep::StateRefused:
    return "state_refused";
  case StartStep::NoAnswer:
    return "no_answer";
  case StartStep::TransmitterReset:
    return "transmitter_reset";
  // Leaves the switch for the return below, which also serves a value outside the enumerators.
  case StartStep::Other:
    break;
  }
  return "other";
}

int WaitForStatusConnect(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status;
  // The status is asked before the clock is checked, so a limit of 0 still gets one query and
  // returns a settled status.
  while ((status = QVW_GetStatusConnect()) == STATUS_CONNECT_PENDING) {
    if (std::chrono::steady_clock::now() >= deadline)
      return STATUS_CONNECT_FAILED;
    // A short sleep keeps the wait from burning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return status;
}

} // namespace quelvo
