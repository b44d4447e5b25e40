/*
 * Collects bytes into lines that may span several Add calls, and passes each to the callback on
 * the caller's thread.
 */
#include "MarkerLines.h"

#include <algorithm>
#include <cstring>

namespace quelvo::session {

void MarkerLines::Add(const char *bytes, size_t size) {
  while (size > 0) {
    const char *newline = static_cast<const char *>(std::memchr(bytes, '\n', size));
    const size_t piece = newline ? static_cast<size_t>(newline - bytes) : size;
    if (!m_dropping) {
      // m_pending never exceeds m_max, so this cannot wrap: with 1000 of 1024 bytes held, a piece
      // of 100 adds 24 and starts the dropping.
      const size_t room = m_max - m_pending.size();
      m_pending.append(bytes, std::min(piece, room));
      if (piece > room)
        m_dropping = m_cut = true;
    }
    if (!newline)
      return;
    m_line(std::move(m_pending));
    // A moved-from string has no defined content, so it is emptied before reuse.
    m_pending.clear();
    m_dropping = false;
    bytes = newline + 1;
    size -= piece + 1;
  }
}

void MarkerLines::End() {
  if (!m_pending.empty())
    m_line(std::move(m_pending));
  m_pending.clear();
  m_dropping = false;
}

} // namespace quelvo::session
