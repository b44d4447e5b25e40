#pragma once

// What the headless programs show on the console: the port list, option
// values, the measuring state and a progress line that rewrites itself on
// a terminal and is a line every few seconds in a log.
#include <functional>
#include <string>
#include <thread>

namespace quelvo::session {

// Lists the ports the receiver may be on; the exit status (no port: 3).
int ListPorts();
// A positive, finite number of seconds.
bool PositiveSeconds(const char *text, double &value);
// The measuring state in words; "-" before a frame.
const char *StateName(int state);
// Seconds as hh:mm:ss.
std::string ClockText(double seconds);

// SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and the console's
// closing), taken by a thread of their own rather than a handler, so that
// they can wake what waits: `onSignal` runs on that thread for each.
// Construct it before any other thread starts; the threads started after it
// leave the two signals to it. One at a time.
class TerminationWaiter {
public:
  explicit TerminationWaiter(std::function<void()> onSignal);
  ~TerminationWaiter();
  TerminationWaiter(const TerminationWaiter &) = delete;
  TerminationWaiter &operator=(const TerminationWaiter &) = delete;

private:
#ifndef _WIN32
  std::thread m_thread;
#endif
};

class ProgressLine {
public:
  explicit ProgressLine(std::string program);
  // Shows `text` for the moment `elapsed`, at most every second on a
  // terminal and every 10 s in a log, unless `now` asks for it at once.
  void Show(double elapsed, const std::string &text, bool now = false);
  void Warn(const std::string &text);
  // Ends the line before the program's last words.
  void End();

private:
  std::string m_program;
  bool m_terminal;
  bool m_open = false;
  double m_lastShown = -1;
};

} // namespace quelvo::session
