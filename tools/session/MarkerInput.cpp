/*
 * Turns lines from standard input into session markers: a reader thread gathers bytes, cuts them
 * at newlines and passes on each line that is not blank, until the input ends or the destructor
 * stops it.
 */
#include "session/MarkerInput.h"

#include "session/StandardInput.h"

namespace quelvo::session {

// m_thread is declared last, so the members that Read uses are set before it starts.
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
  // Keeps a line split over reads: "sta" and then "rt\n" give one marker, "start".
  std::string pending;
  char buffer[4096];
  while (!m_stop.load()) {
    size_t got = 0;
    const InputRead read = ReadStandardInput(buffer, sizeof buffer, got);
    if (read == InputRead::End)
      return;
    if (read == InputRead::Nothing)
      continue;
    pending.append(buffer, got);
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Mark(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

} // namespace quelvo::session
