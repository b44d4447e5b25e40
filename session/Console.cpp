/*
 * Puts the headless programs' texts on the console and supplies the small conversions they need.
 * The port list goes to standard output, progress and warnings to standard error. On a terminal
 * Show leaves its line without a newline and records that in m_open; Warn and End use the flag to
 * finish the line before other text follows.
 */
#include "Console.h"

#include "MeasurementSession.h"
#include "QuelvoSerialSDK.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quelvo::session {

int ListPorts() {
  QVW_Initialize(nullptr);
  QV_PORT_NAME ports[PORT_LIST_SIZE] = {};
  QVW_GetSerialPortList(ports);
  for (const QV_PORT_NAME &port : ports) {
    if (port[0] == '\0')
      break;
    std::printf("%s\n", port);
  }
  return ports[0][0] == '\0' ? EXIT_NO_PORT : EXIT_COMPLETE;
}

bool PositiveSeconds(const char *text, double &value) {
  char *end = nullptr;
  value = std::strtod(text, &end);
  // Refuses empty text, a trailing unit as in "10s", zero, negatives, nan and infinity; `value`
  // has been overwritten even then.
  return end != text && *end == '\0' && value > 0 && std::isfinite(value);
}

const char *StateName(int state) {
  static const char *const NAMES[] = {"normal",      "battery low",         "radio error",
                                      "noise error", "no transmitter data", "no data"};
  return state >= 0 && state < 6 ? NAMES[state] : "-";
}

std::string ClockText(double seconds) {
  const long whole = std::lround(std::floor(seconds));
  char text[32];
  // 3725.9 is floored to 3725 and gives 01:02:05; hours run on past 24.
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

ProgressLine::ProgressLine(std::string program)
    : m_program(std::move(program)), m_terminal(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Show(double elapsed, const std::string &text, bool now) {
  const double every = m_terminal ? 1.0 : 10.0;
  // m_lastShown starts at -1, so the first text is shown whatever `elapsed` is.
  if (!now && m_lastShown >= 0 && elapsed - m_lastShown < every)
    return;
  m_lastShown = elapsed;
  if (m_terminal) {
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    m_open = true;
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void ProgressLine::Warn(const std::string &text) {
  std::fprintf(stderr, "%s%s: warning: %s\n", m_open ? "\n" : "", m_program.c_str(), text.c_str());
  m_open = false;
}

void ProgressLine::End() {
  if (m_open)
    std::fputc('\n', stderr);
  m_open = false;
}

} // namespace quelvo::session
