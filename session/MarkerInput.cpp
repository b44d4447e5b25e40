/*
 * Turns standard input into session markers on a thread of its own. Read passes the raw bytes to a
 * MarkerLines, which calls Mark with each line; Mark trims it and offers it to the session. The
 * callbacks for refused and cut lines run on that thread too.
 */
#include "MarkerInput.h"

#include "MarkerLines.h"
#include "StandardInput.h"

namespace quelvo::session {

MarkerInput::MarkerInput(MeasurementSession &session,
                         std::function<void(const std::string &)> refused,
                         std::function<void()> cut)
    : m_session(session), m_refused(std::move(refused)), m_cut(std::move(cut)),
      m_thread(&MarkerInput::Read, this) {}

MarkerInput::~MarkerInput() {
  // The flag is looked at between reads, so the join lasts until the read in progress returns.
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
  MarkerLines lines(MAX_MARKER_BYTES, [this](std::string line) { Mark(std::move(line)); });
  bool told = false;
  char buffer[4096];
  while (!m_stop.load()) {
    size_t got = 0;
    const InputRead read = ReadStandardInput(buffer, sizeof buffer, got);
    if (read == InputRead::End) {
      // A last line without its newline is a line all the same.
      lines.End();
      return;
    }
    // Going round again gives m_stop its next look.
    if (read == InputRead::Nothing)
      continue;
    lines.Add(buffer, got);
    if (lines.Cut() && !told && m_cut) {
      told = true;
      m_cut();
    }
  }
}

} // namespace quelvo::session
