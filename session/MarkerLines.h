#pragma once

// The lines of the marker input: bytes in, whole lines out. A line longer
// than `maxBytes` is cut there and the rest of it dropped, so that input
// without newlines cannot grow without bound; at the end of the input, what
// follows the last newline is a line too.
#include <cstddef>
#include <functional>
#include <string>

namespace quelvo::session {

class MarkerLines {
public:
  using Line = std::function<void(std::string)>;
  MarkerLines(size_t maxBytes, Line line) : m_max(maxBytes), m_line(std::move(line)) {}

  void Add(const char *bytes, size_t size);
  void End();
  // Whether a line has been cut so far.
  bool Cut() const { return m_cut; }

private:
  size_t m_max;
  Line m_line;
  std::string m_pending;   // the line so far, without its newline
  bool m_dropping = false; // past `m_max` of the current line
  bool m_cut = false;
};

} // namespace quelvo::session
