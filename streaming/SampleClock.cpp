#include "SampleClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvo::streaming {

namespace {

// The frames of a stalled host's backlog come about a second less late each;
// a run that catches up less than this a frame is time the numbering did
// not count.
constexpr double CATCHING_UP_SECONDS = 0.5;
// The closest two stamps ever come, where a frame arrived right after the
// one before it.
constexpr double MIN_SPACING = 1e-6;

} // namespace

Placement SampleClock::Place(const FrameEvent &event, double arrival) {
  Placement placed;
  const auto anchor = [&] {
    m_frame = 0;
    m_base = arrival - 1.0 - ARRIVAL_MARGIN_SECONDS;
    m_residuals.clear();
    m_lateRun = 0;
    placed.anchored = true;
    placed.residual = ARRIVAL_MARGIN_SECONDS;
  };
  // A new measurement's numbers begin anew, and so does the line (still
  // after every stamp given); a renumbering leaves no hole to fill.
  if (!m_started || event.first || event.jumped > 0) {
    m_started = true;
    anchor();
  } else {
    const int64_t missing = event.missing;
    m_frame += missing + 1;
    placed.residual = arrival - (m_base + static_cast<double>(m_frame + 1));
    if (placed.residual > RENUMBERED_SECONDS) {
      if (m_lateRun == 0 || placed.residual < m_lateFirst - CATCHING_UP_SECONDS * m_lateRun) {
        m_lateRun = 0;
        m_lateFirst = placed.residual;
      }
      ++m_lateRun;
    } else {
      m_lateRun = 0;
    }
    // The lost frames count whatever the line does: as many as a recording
    // of the same frames fills.
    placed.missing = static_cast<long>(missing);
    if (placed.residual > RENUMBERED_SECONDS && (m_silent || m_lateRun >= LATE_RUN))
      anchor();
  }
  m_silent = false;
  m_residuals.push_back(placed.residual);
  if (m_residuals.size() > WINDOW)
    m_residuals.pop_front();
  const double earliest = *std::min_element(m_residuals.begin(), m_residuals.end());
  const double slew =
      std::clamp(earliest - ARRIVAL_MARGIN_SECONDS, -MAX_SLEW_SECONDS, MAX_SLEW_SECONDS);
  placed.first = m_base + slew + static_cast<double>(m_frame);
  // Never before the last stamp: a new anchor or a slew back included.
  const double floor = m_lastStamp ? *m_lastStamp + SAMPLE_PERIOD - MAX_SLEW_SECONDS
                                   : -std::numeric_limits<double>::infinity();
  placed.first = std::max(placed.first, floor);
  if (placed.Last() > arrival) {
    const double onTime = arrival - 127 * SAMPLE_PERIOD;
    if (onTime >= floor) {
      placed.first = onTime;
    } else {
      // The frame fits only with its samples closer together.
      placed.spacing = std::max((arrival - *m_lastStamp) / SAMPLE_RATE, MIN_SPACING);
      placed.first = *m_lastStamp + placed.spacing;
    }
  }
  if (placed.missing > 0)
    placed.missingStart = std::max(placed.first - static_cast<double>(placed.missing), floor);
  // The line goes on one period after the frame's last sample.
  placed.step = placed.Last() + SAMPLE_PERIOD - (m_base + static_cast<double>(m_frame + 1));
  m_base += placed.step;
  for (double &residual : m_residuals)
    residual -= placed.step;
  m_lastStamp = placed.Last();
  return placed;
}

std::optional<double> SampleClock::EndOfData() const {
  if (!m_started)
    return std::nullopt;
  return m_base + static_cast<double>(m_frame + 1);
}

} // namespace quelvo::streaming
