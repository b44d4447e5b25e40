// quelvo-stream: streams a measurement to the lab's network through LSL.
#include "Console.h"
#include "HeadlessRun.h"
#include "MeasurementSession.h"
#include "QuelvoSerialSDK.h"
#include "QuelvoStreaming.h"

#include <getopt.h>

#include <cstdio>
#include <string>

using namespace quelvo::session;

namespace {

// Fills a SessionOptions from the command line and hands the measurement to RunHeadless, whose
// result becomes the exit status. What is set up here is how the run speaks to its user: the
// progress line, the answer to a marker that cannot be sent, and the closing text. The checks go
// in a fixed order, from the options through the listing of ports and the streams' name to liblsl,
// so ports can be listed without that library. The progress callback remembers its last state in
// locals of main, which outlive the run.
const char *USAGE = R"(Usage: quelvo-stream [options]
       quelvo-stream --list-ports

Starts a measurement on the Quelvo receiver and streams it to the lab's
network through the Lab Streaming Layer (LSL), where LabRecorder, MNE-LSL and
stimulus software find it:
  NAME (default "Quelvo"), type EEG: the channels EEG and EMG in microvolts,
      float32, 128 Hz, source id the receiver's serial number;
  "NAME Markers", type Markers: changes of the measuring state, missing and
      damaged frames, silences and transmitter resets, as text.
Every sample is stamped on LSL's clock. When the receiver goes silent the
streams stay open and go on when data returns. A receiver unplugged and
plugged in again (its port back under the same name) is opened again and
measures on into the same streams ("Measurement started again"). Ends after
--duration, or on Ctrl-C or SIGTERM, then stops the measurement.

Needs liblsl 1.10 or newer: from the path in QUELVO_LSL_LIBRARY, else
liblsl.so.2, liblsl.so or liblsl64.so from the system's library path.

Options:
  --port COMn          the receiver's port (default: the lowest port found)
  --name NAME          the streams' name (UTF-8, no quotation marks)
  --duration SECONDS   stream this many seconds (frames sent, lost seconds
                       included), then stop
  --markers            every line on standard input (UTF-8; empty lines are
                       ignored) goes out on the markers stream, stamped with
                       the moment it arrives; the end of standard input does
                       not end the streaming
  --list-ports         list the ports the receiver may be on, and end
  --help               this text

Exit status:
  0  streamed until the duration or the interruption
  1  the receiver refused the start or could not measure
  2  bad options
  3  no port found, or the port is missing or in use
  4  the receiver did not answer
  5  the receiver is of a kind that cannot measure online
  7  interrupted before the first frame
  8  the transmitter was reset, which ends the measurement
  9  less than --duration arrived
  10 liblsl is missing or too old, or could not open the streams
)";

// Returns the status and does not end the process, so a caller has to return it; a bare call would
// let the program go on.
int Usage(const std::string &message) { return UsageError("quelvo-stream", message); }

std::string Progress(const SessionProgress &shown) {
  const QLSL_STATS &stats = shown.streamStats;
  char state[96];
  // Tested before the silence, because data is missing during a restart as well: with restarting
  // set and 12 s of silence the line says that the port is back, not that the receiver is waited
  // for.
  if (shown.restarting)
    std::snprintf(state, sizeof state, "NO DATA for %.0f s, port back: starting again",
                  shown.silentFor);
  else if (shown.silentFor > 0)
    std::snprintf(state, sizeof state, "NO DATA for %.0f s, waiting for the receiver",
                  shown.silentFor);
  else
    std::snprintf(state, sizeof state, "state %s", StateName(stats.measuringState));
  // Starts as an empty string, so the %s below prints nothing until the port has been reopened
  // once.
  char reopened[48] = "";
  if (shown.reopenings > 0)
    std::snprintf(reopened, sizeof reopened, "  port reopened %ld x", shown.reopenings);
  char text[256];
  // snprintf cuts the line at the size of the buffer, so long counts shorten the text and do not
  // overrun it.
  std::snprintf(text, sizeof text, "%s  frames %lld  missing %lld  %s%s  consumers: %s",
                ClockText(shown.elapsed).c_str(), stats.frames, stats.missingFrames, state,
                reopened, stats.connected != 0 ? "connected" : "none");
  return text;
}

} // namespace

int main(int argc, char **argv) {
  enum { PORT = 1000, NAME, DURATION, MARKERS, LIST, HELP };
  const option options[] = {
      {"port", required_argument, nullptr, PORT},
      {"name", required_argument, nullptr, NAME},
      {"duration", required_argument, nullptr, DURATION},
      {"markers", no_argument, nullptr, MARKERS},
      {"list-ports", no_argument, nullptr, LIST},
      {"help", no_argument, nullptr, HELP},
      {nullptr, 0, nullptr, 0},
  };
  SessionOptions settings;
  settings.stream = true;
  settings.streamName = "Quelvo";
  settings.program = "quelvo-stream";
  settings.programVersion = QUELVO_VERSION;
  // The streams stay open through any silence: consumers keep their
  // connection, and a receiver plugged in again measures on into them.
  settings.maxSilenceSeconds = 0;
  settings.reopenVanishedPort = true;
  bool list = false;
  bool markers = false;
  int c;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): option parsing, before any thread
  while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (c) {
    case PORT:
      settings.port = optarg;
      break;
    case NAME:
      settings.streamName = optarg;
      break;
    case DURATION:
      if (!PositiveSeconds(optarg, settings.durationSeconds))
        return Usage("--duration needs a positive number of seconds");
      break;
    case MARKERS:
      markers = true;
      break;
    case LIST:
      list = true;
      break;
    case HELP:
      std::fputs(USAGE, stdout);
      return EXIT_COMPLETE;
    // An unknown option and one without its value both end up here. opterr is left on, so getopt
    // prints its own line, which names the option, before this message.
    default:
      return Usage("unknown option");
    }
  }
  // getopt_long moves operands behind the options, so anything left from optind on is one,
  // wherever it stood.
  if (optind != argc)
    return Usage("unexpected argument " + std::string(argv[optind]));
  // Handled after the whole command line is read, so a bad option beside --list-ports still gives
  // status 2.
  if (list)
    return ListPorts();
  char error[QLSL_ERROR_SIZE] = {};
  // Only 1 counts as accepted; otherwise the text in error is shown. A bad name is a fault in the
  // options and gives 2, whether liblsl is there or not.
  if (QLSL_CheckName(settings.streamName.c_str(), error, sizeof error) != 1)
    return Usage(error);
  if (QLSL_Available(error, sizeof error) != 1) {
    std::fprintf(stderr, "quelvo-stream: %s\n", error);
    return EXIT_NO_LSL;
  }

  // The state at the last progress call, captured by reference below. All start false, so a
  // consumer that is connected at the first call shows at once.
  bool wasSilent = false;
  bool wasConnected = false;
  bool wasRestarting = false;
  HeadlessRun run;
  run.program = "quelvo-stream";
  run.markers = markers;
  // Supplies the reason shown for a marker that could not go out; it is the same whatever the
  // session's state.
  run.refusal = [](const MeasurementSession &) {
    return std::string("not sent: the streams are not open");
  };
  run.progress = [&](ProgressLine &line, const SessionProgress &shown) {
    // A silence and a consumer coming or going show at once, also in a log.
    const bool silent = shown.silentFor > 0;
    const bool connected = shown.streamStats.connected != 0;
    // The last argument asks for the line at once, on a change only. When silentFor goes from 0 to
    // 3 it is true; at 4 silent equals wasSilent, so it is false again. The flags have to be
    // updated after this call, or no change would be seen.
    line.Show(shown.elapsed, Progress(shown),
              silent != wasSilent || connected != wasConnected ||
                  shown.restarting != wasRestarting);
    wasSilent = silent;
    wasConnected = connected;
    wasRestarting = shown.restarting;
  };
  // Built after the options are read, so it carries the name from --name.
  run.done = "streamed as \"" + settings.streamName + "\"";
  return RunHeadless(settings, run);
}
