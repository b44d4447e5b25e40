/*
 * Carries one measurement session from its options to an exit status. Run blocks the calling
 * thread and feeds the progress line, while a signal thread may interrupt the session and a
 * reading thread may add markers to it.
 */
#include "HeadlessRun.h"

#include "MarkerInput.h"

#include <cstdio>
#include <optional>

namespace quelvo::session {

int RunHeadless(const SessionOptions &settings, const HeadlessRun &run) {
  ProgressLine line(run.program);
  MeasurementSession session(settings);
  // Built before the marker input, so that the reading thread starts after it and leaves the
  // signals to it.
  const TerminationWaiter signals([&] { session.Interrupt(); });
  std::optional<MarkerInput> markerInput;
  if (run.markers)
    markerInput.emplace(
        session,
        [&](const std::string &marker) {
          // From the reading thread: one whole write, beside the progress line.
          std::fprintf(stderr, "\n%s: marker \"%s\" %s\n", run.program.c_str(), marker.c_str(),
                       run.refusal(session).c_str());
        },
        [&] {
          std::fprintf(stderr, "\n%s: marker lines over %zu bytes are cut there\n",
                       run.program.c_str(), MAX_MARKER_BYTES);
        });
  const int code = session.Run([&](const SessionProgress &shown) { run.progress(line, shown); });
  // Joins the reading thread, so that no marker message can follow the last words and none reaches
  // the session after this.
  markerInput.reset();
  line.End();
  std::fprintf(stderr, "%s: %s\n", run.program.c_str(),
               code == EXIT_COMPLETE ? run.done.c_str() : session.Message().c_str());
  return code;
}

int UsageError(const std::string &program, const std::string &message, const std::string &hint) {
  const std::string shown = hint.empty() ? "Try '" + program + " --help' for the options." : hint;
  std::fprintf(stderr, "%s: %s\n%s\n", program.c_str(), message.c_str(), shown.c_str());
  return EXIT_USAGE;
}

} // namespace quelvo::session
