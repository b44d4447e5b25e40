#include "SampleClock.h"

#include <algorithm>
#include <cmath>

namespace quelvo::streaming {

std::optional<Placement> SampleClock::Place(int32_t msgId, double arrival) {
  Placement placed;
  if (m_started && msgId <= m_lastMsgId)
    return std::nullopt;
  const auto anchor = [&] {
    m_frame = 0;
    m_base = arrival - 1.0 - ARRIVAL_MARGIN_SECONDS;
    m_residuals.clear();
    placed.anchored = true;
    placed.residual = ARRIVAL_MARGIN_SECONDS;
  };
  if (!m_started) {
    m_started = true;
    anchor();
  } else {
    const int64_t missing = int64_t{msgId} - m_lastMsgId - 1;
    m_frame += missing + 1;
    placed.residual = arrival - (m_base + static_cast<double>(m_frame + 1));
    if (std::fabs(placed.residual) > RENUMBERED_SECONDS) {
      anchor();
    } else {
      placed.missing = static_cast<long>(missing);
    }
  }
  m_lastMsgId = msgId;
  m_residuals.push_back(placed.residual);
  if (m_residuals.size() > WINDOW)
    m_residuals.pop_front();
  const double earliest = *std::min_element(m_residuals.begin(), m_residuals.end());
  double step = std::clamp(earliest - ARRIVAL_MARGIN_SECONDS, -MAX_SLEW_SECONDS, MAX_SLEW_SECONDS);
  const double lastSample = m_base + step + static_cast<double>(m_frame + 1) - SAMPLE_PERIOD;
  if (lastSample > arrival)
    step -= lastSample - arrival;
  m_base += step;
  for (double &residual : m_residuals)
    residual -= step;
  placed.step = step;
  placed.first = m_base + static_cast<double>(m_frame);
  placed.missingStart = placed.first - static_cast<double>(placed.missing);
  return placed;
}

std::optional<double> SampleClock::EndOfData() const {
  if (!m_started)
    return std::nullopt;
  return m_base + static_cast<double>(m_frame + 1);
}

} // namespace quelvo::streaming
