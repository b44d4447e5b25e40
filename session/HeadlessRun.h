#pragma once

// What quelvo-record and quelvo-stream do once their options are read: the
// session with the end on SIGINT/SIGTERM, markers from standard input, the
// progress line and the last words.
#include "Console.h"
#include "MeasurementSession.h"

#include <functional>
#include <string>

namespace quelvo::session {

struct HeadlessRun {
  std::string program; // "quelvo-record": the prefix of every line
  bool markers = false;
  // Why a marker was refused, after "marker "TEXT" ": "not recorded: ...".
  std::function<std::string(const MeasurementSession &)> refusal;
  // Shows one progress report on the line.
  std::function<void(ProgressLine &, const SessionProgress &)> progress;
  std::string done; // the last words of a complete run
};

// Runs the session to its end; the exit status.
int RunHeadless(const SessionOptions &settings, const HeadlessRun &run);

// Prints "PROGRAM: MESSAGE" and the hint to standard error; EXIT_USAGE.
int UsageError(const std::string &program, const std::string &message,
               const std::string &hint = std::string());

} // namespace quelvo::session
