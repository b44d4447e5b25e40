#include "FrameSequence.h"

namespace quelvo {

FrameEvent FrameSequence::Take(int32_t msgId, int measuringState, bool damaged,
                               double arrivalSeconds) {
  FrameEvent event;
  if (m_started && msgId <= m_lastMsgId) {
    event.repeated = true;
    return event;
  }
  if (!m_started) {
    event.first = true;
  } else {
    const int64_t gap = int64_t{msgId} - m_lastMsgId - 1;
    event.elapsed = arrivalSeconds - m_lastArrival;
    if (gap > 0 && static_cast<double>(gap) <= event.elapsed + RENUMBERED_SECONDS)
      event.missing = static_cast<long>(gap);
    else if (gap > 0)
      event.jumped = static_cast<long>(gap);
  }
  event.dataAgain = m_silent;
  event.stateChanged = measuringState != m_state;
  event.damaged = damaged;
  m_started = true;
  m_silent = false;
  m_lastMsgId = msgId;
  m_lastArrival = arrivalSeconds;
  m_state = measuringState;
  return event;
}

bool FrameSequence::NoteSilence() {
  if (m_silent)
    return false;
  m_silent = true;
  return true;
}

} // namespace quelvo
