#include "session/MarkerInput.h"

#include <poll.h>
#include <unistd.h>

namespace quelvo::session {

MarkerInput::MarkerInput(MeasurementSession &session,
                         std::function<void(const std::string &)> refused)
    : m_session(session), m_refused(std::move(refused)), m_thread(&MarkerInput::Read, this) {}

MarkerInput::~MarkerInput() {
  m_stop.store(true);
  m_thread.join();
}

void MarkerInput::Mark(std::string line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return;
  line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  if (!m_session.Mark(line) && m_refused)
    m_refused(line);
}

void MarkerInput::Read() {
  std::string pending;
  char buffer[4096];
  while (!m_stop.load()) {
    // A short wait, so that the end of the session is seen soon.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 100) <= 0)
      continue;
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0)
      return; // the end of the input
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Mark(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

} // namespace quelvo::session
