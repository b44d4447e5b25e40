#pragma once

// The start of a measurement as the receiver answers it: one table, from a
// notification to the host's next step, for the dialog and the headless
// programs (Python's receiver is checked against the same table). Each host
// does the step its own way: a dialog shows a message where a command
// line ends with an exit status.
//
//   start button: the SDK opens the port and stops what the receiver does
//   STOP_AT_FIRST_DONE  -> AskVersionAndSerial: the version (its answer
//                          waited for, it fixes the serial number's
//                          length), then the serial number
//   SERIAL_NUMBER_OK    -> CheckDeviceKind: a KRV30 is sent the start
//   MEASUREMENT_STARTED -> Measuring
//   START_NO_DATA       -> StopForNoData: the start came without data
//   STOP_FOR_NO_DATA_OK -> AskTransmitterState
//   SENDER_RECEIVER_STATE_OK -> TransmitterSilent: the receiver was idle,
//                          so the transmitter sends nothing (switched off?)
//   the other failures  -> ReceiverBusy, StateRefused, NoAnswer,
//                          TransmitterReset
#include <chrono>

namespace quelvo {

enum class StartStep {
  Other, // not a step of the start
  AskVersionAndSerial,
  CheckDeviceKind,
  Measuring,
  StopForNoData,
  AskTransmitterState,
  TransmitterSilent,
  ReceiverBusy, // it refused: it may be measuring on its own already
  StateRefused, // it refused to give its state once the start was stopped: busy as well
  NoAnswer,     // it did not answer within the SDK's 5 s
  TransmitterReset,
};

StartStep StartStepOf(unsigned int message);
// The step's name as the table of cases spells it.
const char *StartStepName(StartStep step);

// Past the SDK's own 5 s for an answer: a wait for status connect that
// outlasts this is the SDK's fault, not the receiver's silence.
inline constexpr std::chrono::milliseconds STATUS_CONNECT_LIMIT{8000};

// Waits until status connect has left STATUS_CONNECT_PENDING and returns
// it; STATUS_CONNECT_FAILED once `limit` has passed. The SDK's workers end
// the wait (an answer, a bad answer, 5 s of silence).
int WaitForStatusConnect(std::chrono::milliseconds limit = STATUS_CONNECT_LIMIT);

} // namespace quelvo
