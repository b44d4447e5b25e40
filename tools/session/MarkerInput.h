#pragma once

// Markers from standard input: each line (UTF-8, trimmed; empty lines are
// ignored) becomes a marker when it arrives, so that a stimulus program can
// pipe its events in. The end of the input ends only the reading.
#include "session/MeasurementSession.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quelvo::session {

class MarkerInput {
public:
  // Reads on a thread of its own until destroyed; `refused` is called with a
  // marker that the session did not take.
  MarkerInput(MeasurementSession &session, std::function<void(const std::string &)> refused);
  ~MarkerInput();
  MarkerInput(const MarkerInput &) = delete;
  MarkerInput &operator=(const MarkerInput &) = delete;

private:
  void Read();
  void Mark(std::string line);

  MeasurementSession &m_session;
  std::function<void(const std::string &)> m_refused;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

} // namespace quelvo::session
