#pragma once

// Markers from standard input: each line (UTF-8, trimmed; empty lines are
// ignored) becomes a marker when it arrives, so that a stimulus program can
// pipe its events in. The end of the input ends only the reading; what
// follows the last newline then is a line too. A line is cut at
// MAX_MARKER_BYTES.
#include "MeasurementSession.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quelvo::session {

// Longer than any marker a recording's second can hold (about 400 bytes), so
// only text that could never be stored is cut.
inline constexpr size_t MAX_MARKER_BYTES = 1024;

class MarkerInput {
public:
  // Reads on a thread of its own until destroyed; `refused` is called with a
  // marker that the session did not take, `cut` the first time a line is cut.
  MarkerInput(MeasurementSession &session, std::function<void(const std::string &)> refused,
              std::function<void()> cut = {});
  ~MarkerInput();
  MarkerInput(const MarkerInput &) = delete;
  MarkerInput &operator=(const MarkerInput &) = delete;

private:
  void Read();
  void Mark(std::string line);

  MeasurementSession &m_session;
  std::function<void(const std::string &)> m_refused;
  std::function<void()> m_cut;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

} // namespace quelvo::session
