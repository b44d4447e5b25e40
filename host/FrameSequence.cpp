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
    m_line.clear();
  } else {
    const int64_t gap = int64_t{msgId} - m_lastMsgId - 1;
    event.elapsed = arrivalSeconds - m_lastArrival;
    // The time since the last frame was due by the line: what the
    // arrivals passed, and what a stalled host held back before them.
    const double passed = arrivalSeconds - (LineStart() + m_lastMsgId);
    if (gap > 0 && static_cast<double>(gap) <= passed + RENUMBERED_SECONDS) {
      event.missing = static_cast<long>(gap);
    } else if (gap > 0) {
      event.jumped = static_cast<long>(gap);
      m_line.clear(); // a new numbering draws a new line
    }
  }
  const double offset = arrivalSeconds - msgId;
  while (!m_line.empty() && m_line.back().second >= offset)
    m_line.pop_back();
  m_line.emplace_back(msgId, offset);
  while (m_line.front().first + static_cast<int64_t>(LINE_FRAMES) <= msgId)
    m_line.pop_front();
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
