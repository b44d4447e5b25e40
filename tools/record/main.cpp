// quelvo-record: records a measurement to an EDF+ (or BDF+) file.
#include "QuelvoSerialSDK.h"
#include "record/RecordSession.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quelvo::record;

namespace {

std::atomic<bool> interrupted{false};
void OnSignal(int) { interrupted.store(true); }

const char *USAGE = R"(Usage: quelvo-record [options] OUTPUT
       quelvo-record --list-ports

Starts a measurement on the Quelvo receiver and records every frame to OUTPUT,
an EDF+ file (BDF+ with --bdf): the signals EEG and EMG in uV, 128 samples per
second, with annotations for missing and damaged seconds, changes of the
measuring state, silences and transmitter resets. The file is checkpointed
every second and stays readable if the program or the machine dies.
Ends after --duration, or on Ctrl-C or SIGTERM, then stops the measurement.

Options:
  --port COMn          the receiver's port (default: the lowest port found)
  --duration SECONDS   record this many seconds, then stop
  --bdf                write BDF+ (24-bit) instead of EDF+
  --patient TEXT       patient name or code for the header (printable ASCII;
                       spaces become '_')
  --recording TEXT     a remark for the header's recording field (printable
                       ASCII; spaces become '_')
  --force              overwrite OUTPUT if it exists
  --list-ports         list the ports the receiver may be on, and end
  --help               this text

Exit status:
  0  the recording is complete
  1  the receiver refused the start or could not measure
  2  bad options, or OUTPUT exists without --force
  3  no port found, or the port is missing or in use
  4  the receiver did not answer
  5  the receiver is of a kind that cannot measure online
  6  the file could not be written (what was written stays readable)
  7  interrupted before the first frame
  8  the transmitter was reset, which ends the measurement
)";

const char *StateName(int state) {
  static const char *const NAMES[] = {"normal",      "battery low",         "radio error",
                                      "noise error", "no transmitter data", "no data"};
  return state >= 0 && state < 6 ? NAMES[state] : "-";
}

std::string Size(long long bytes) {
  char text[32];
  if (bytes < 1024LL * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

std::string Progress(const QREC_STATS &stats, double elapsed) {
  const long seconds = std::lround(std::floor(elapsed));
  char text[160];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld  frames %lld  missing %lld  state %s  %s",
                seconds / 3600, seconds / 60 % 60, seconds % 60, stats.frames, stats.missingFrames,
                StateName(stats.measuringState), Size(stats.fileBytes).c_str());
  return text;
}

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

int Usage(const std::string &message) {
  std::fprintf(stderr, "quelvo-record: %s\n%s", message.c_str(), USAGE);
  return EXIT_USAGE;
}

} // namespace

int main(int argc, char **argv) {
  enum { PORT = 1000, DURATION, BDF, PATIENT, RECORDING, FORCE, LIST, HELP };
  const option options[] = {
      {"port", required_argument, nullptr, PORT},
      {"duration", required_argument, nullptr, DURATION},
      {"bdf", no_argument, nullptr, BDF},
      {"patient", required_argument, nullptr, PATIENT},
      {"recording", required_argument, nullptr, RECORDING},
      {"force", no_argument, nullptr, FORCE},
      {"list-ports", no_argument, nullptr, LIST},
      {"help", no_argument, nullptr, HELP},
      {nullptr, 0, nullptr, 0},
  };
  SessionOptions settings;
  bool list = false;
  int c;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): option parsing, before any thread
  while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (c) {
    case PORT:
      settings.port = optarg;
      break;
    case DURATION: {
      char *end = nullptr;
      settings.durationSeconds = std::strtod(optarg, &end);
      if (end == optarg || *end != '\0' || !(settings.durationSeconds > 0) ||
          !std::isfinite(settings.durationSeconds))
        return Usage("--duration needs a positive number of seconds");
      break;
    }
    case BDF:
      settings.recording.format = QREC_FORMAT_BDF;
      break;
    case PATIENT:
      settings.patient = optarg;
      break;
    case RECORDING:
      settings.remark = optarg;
      break;
    case FORCE:
      settings.recording.overwrite = 1;
      break;
    case LIST:
      list = true;
      break;
    case HELP:
      std::fputs(USAGE, stdout);
      return EXIT_COMPLETE;
    default:
      return Usage("unknown option");
    }
  }
  if (list)
    return optind == argc ? ListPorts() : Usage("--list-ports takes no file");
  if (optind + 1 != argc)
    return Usage("one OUTPUT file is needed");
  settings.output = argv[optind];
  for (const std::string *text : {&settings.patient, &settings.remark})
    for (char ch : *text)
      if (ch < 0x20 || ch > 0x7E)
        return Usage("--patient and --recording take printable ASCII only, as EDF allows");
  struct stat existing {};
  if (!settings.recording.overwrite && lstat(settings.output.c_str(), &existing) == 0)
    return Usage(settings.output + " exists; use --force to overwrite it");

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool terminal = isatty(STDERR_FILENO) == 1;
  double lastShown = -1;
  bool lineOpen = false;
  RecordSession session(settings);
  const int code = session.Run(interrupted, [&](const QREC_STATS &stats, double elapsed) {
    const double every = terminal ? 1.0 : 10.0;
    if (lastShown >= 0 && elapsed - lastShown < every)
      return;
    lastShown = elapsed;
    if (terminal) {
      std::fprintf(stderr, "\r\033[K%s", Progress(stats, elapsed).c_str());
      lineOpen = true;
    } else {
      std::fprintf(stderr, "%s\n", Progress(stats, elapsed).c_str());
    }
  });
  if (lineOpen)
    std::fputc('\n', stderr);
  if (code == EXIT_COMPLETE)
    std::fprintf(stderr, "quelvo-record: recorded to %s\n", settings.output.c_str());
  else
    std::fprintf(stderr, "quelvo-record: %s\n", session.Message().c_str());
  return code;
}
