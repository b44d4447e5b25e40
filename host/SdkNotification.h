#pragma once

// What a QuelvoSerialSDK notification brings a recording or an LSL outlet:
// a new frame, read from the wave interface at once (in the post function,
// where it is still the frame notified), a silence, or a transmitter reset.
#include "QuelvoSerialSDK.h"
#include "SampleCoding.h"

#include <cstdint>

namespace quelvo {

// Hands `message` to `sink` (a recorder or an outlet): AppendFrame(msgId,
// measuringState, microvolts), NoteSilence() or NoteTransmitterReset(); 1
// when the message was one of them, else 0.
template <class Sink> int DispatchSdkNotification(unsigned int message, Sink &sink) {
  switch (message) {
  case QVW_MSG_WAVE_DATA: {
    float samples[2 * SAMPLES_PER_FRAME];
    if (QVW_GetWaveData(SAMPLES_PER_FRAME, samples) != 1)
      return 0;
    sink.AppendFrame(static_cast<int32_t>(QVW_GetMsgID()), QVW_GetMeasuringState(), samples);
    return 1;
  }
  case QVW_MSG_NO_DATA:
    sink.NoteSilence();
    return 1;
  case QVW_MSG_TRANSMITTER_RESET:
    sink.NoteTransmitterReset();
    return 1;
  default:
    return 0;
  }
}

} // namespace quelvo
