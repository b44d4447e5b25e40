#pragma once

// What a QuelvoSerialSDK notification brings a recording or an LSL outlet:
// a new frame, read from the wave interface at once (in the post function,
// where it is still the frame notified), a silence, or a transmitter reset.
#include "QuelvoSerialSDK.h"
#include "protocol/SampleCoding.h"

#include <cstdint>

namespace quelvo {

// Calls `frame(msgId, measuringState, microvolts)`, `silence()` or `reset()`
// for `message`; 1 when the message was one of them, else 0.
template <class Frame, class Silence, class Reset>
int DispatchSdkNotification(unsigned int message, Frame &&frame, Silence &&silence, Reset &&reset) {
  switch (message) {
  case QVW_MSG_WAVE_DATA: {
    float samples[2 * SAMPLES_PER_FRAME];
    if (QVW_GetWaveData(SAMPLES_PER_FRAME, samples) != 1)
      return 0;
    frame(static_cast<int32_t>(QVW_GetMsgID()), QVW_GetMeasuringState(),
          static_cast<const float *>(samples));
    return 1;
  }
  case QVW_MSG_NO_DATA:
    silence();
    return 1;
  case QVW_MSG_TRANSMITTER_RESET:
    reset();
    return 1;
  default:
    return 0;
  }
}

} // namespace quelvo
