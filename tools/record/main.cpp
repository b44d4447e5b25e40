// quelvo-record: records a measurement to an EDF+ (or BDF+) file.
#include "Console.h"
#include "HeadlessRun.h"
#include "MeasurementSession.h"
#include "QuelvoSerialSDK.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace quelvo::session;

namespace {

// Printed by --help. The option names and defaults are typed here by hand, apart from the table in
// main, so a change to one needs the same change in the other.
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
  --duration SECONDS   record this many seconds (data records, lost seconds
                       included), then stop
  --max-silence SECONDS
                       end with status 9 when no data comes for this long
                       (default 60; a port that vanished looks the same)
  --markers            every line on standard input (UTF-8; empty lines are
                       ignored) becomes an annotation at the moment it arrives;
                       the end of standard input does not end the recording
  --bdf                write BDF+ (24-bit) instead of EDF+
  --force              overwrite OUTPUT if it exists
  --list-ports         list the ports the receiver may be on, and end
  --help               this text

Header (printable ASCII; spaces become '_'):
  --patient-code TEXT  the patient's code
  --sex F|M            the patient's sex
  --birthdate YYYY-MM-DD
                       the patient's birth date
  --patient TEXT       the patient's name
  --technician TEXT    who records
  --recording TEXT     a remark for the recording field
  --eeg-site TEXT      the EEG electrode site: the signal is labelled
                       "EEG TEXT" (default Ch1; at most 12 characters)
  --emg-site TEXT      the EMG site: "EMG TEXT" (default Ch2)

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
  9  the receiver went silent (see --max-silence), or less than --duration
     arrived; the file holds what came
)";

// One decimal, in KiB below 1 MiB and in MiB from there on: 1536 gives "1.5 KiB" and 1048576 gives
// "1.0 MiB". There is no larger unit, so 5 GiB shows as "5120.0 MiB".
std::string Size(long long bytes) {
  char text[32];
  if (bytes < 1024LL * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

// Builds the text that main's progress callback hands to ProgressLine. The buffers are fixed, and
// snprintf cuts a longer text instead of overrunning them.
std::string Progress(const SessionProgress &shown) {
  const QREC_STATS &stats = shown.stats;
  char state[64];
  // During a silence its length takes the place of the measuring state, so the line shows one or
  // the other.
  if (shown.silentFor > 0)
    std::snprintf(state, sizeof state, "NO DATA for %.0f s", shown.silentFor);
  else
    std::snprintf(state, sizeof state, "state %s", StateName(stats.measuringState));
  char text[192];
  std::snprintf(text, sizeof text, "%s  frames %lld  missing %lld  %s  %s",
                ClockText(shown.elapsed).c_str(), stats.frames, stats.missingFrames, state,
                Size(stats.fileBytes).c_str());
  return text;
}

// Seconds of recording below which the disk's room is worth a warning.
constexpr long long LOW_DISK_SECONDS = 600;
// Without --duration there is no length to hold the disk's room against, so the first room check
// assumes one hour.
constexpr long long UNBOUNDED_WANTED_SECONDS = 3600;

// Whole minutes, with the seconds cut off: 5400 gives 5400 / 3600 = 1 and 5400 / 60 % 60 = 30, so
// "1 h 30 min"; 59 gives "0 h 00 min".
std::string Duration(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld h %02lld min", seconds / 3600, seconds / 60 % 60);
  return text;
}

// The result is an exit status: main returns it directly, so a bad command line ends the program
// before a measurement starts.
int Usage(const std::string &message, const std::string &hint = std::string()) {
  return UsageError("quelvo-record", message, hint);
}

// Why the header cannot take the given texts; empty when it can. The
// receiver's version and serial number, not known yet, take some of the
// recording field's room too.
std::string CheckHeader(const SessionOptions &settings) {
  // The check takes an address, so the options need a named object that lasts through the call.
  const QREC_OPTIONS options = settings.RecordingOptions();
  char error[QREC_ERROR_SIZE] = {};
  return QREC_CheckOptions(&options, error, sizeof error) == 1 ? std::string() : error;
}

} // namespace

// Parses the whole command line into settings, then refuses an existing file or an unusable
// header, and hands over to RunHeadless last. The refusals come first so that they cost no started
// measurement.
int main(int argc, char **argv) {
  // getopt_long returns these values for the long options. Starting at 1000 keeps them clear of
  // character codes such as the '?' it returns for an error.
  enum {
    PORT = 1000,
    DURATION,
    MAX_SILENCE,
    BDF,
    PATIENT,
    PATIENT_CODE,
    SEX,
    BIRTHDATE,
    TECHNICIAN,
    RECORDING,
    EEG_SITE,
    EMG_SITE,
    FORCE,
    MARKERS,
    LIST,
    HELP
  };
  // The row of zeros marks the end of the table for getopt_long and must stay last.
  const option options[] = {
      {"port", required_argument, nullptr, PORT},
      {"duration", required_argument, nullptr, DURATION},
      {"max-silence", required_argument, nullptr, MAX_SILENCE},
      {"bdf", no_argument, nullptr, BDF},
      {"patient", required_argument, nullptr, PATIENT},
      {"patient-code", required_argument, nullptr, PATIENT_CODE},
      {"sex", required_argument, nullptr, SEX},
      {"birthdate", required_argument, nullptr, BIRTHDATE},
      {"technician", required_argument, nullptr, TECHNICIAN},
      {"recording", required_argument, nullptr, RECORDING},
      {"eeg-site", required_argument, nullptr, EEG_SITE},
      {"emg-site", required_argument, nullptr, EMG_SITE},
      {"force", no_argument, nullptr, FORCE},
      {"markers", no_argument, nullptr, MARKERS},
      {"list-ports", no_argument, nullptr, LIST},
      {"help", no_argument, nullptr, HELP},
      {nullptr, 0, nullptr, 0},
  };
  // An option that is not given leaves its default here, and one given twice keeps the later
  // value.
  SessionOptions settings;
  bool list = false;
  bool markers = false;
  int c;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): option parsing, before any thread
  while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (c) {
    case PORT:
      settings.port = optarg;
      break;
    case DURATION:
      // Zero must be refused here, because a durationSeconds of 0 means "no limit" in the room
      // check below.
      if (!PositiveSeconds(optarg, settings.durationSeconds))
        return Usage("--duration needs a positive number of seconds");
      break;
    case MAX_SILENCE:
      if (!PositiveSeconds(optarg, settings.maxSilenceSeconds))
        return Usage("--max-silence needs a positive number of seconds");
      break;
    case BDF:
      settings.recording.format = QREC_FORMAT_BDF;
      break;
    case PATIENT:
      settings.patient = optarg;
      break;
    case PATIENT_CODE:
      settings.patientCode = optarg;
      break;
    case SEX:
      settings.patientSex = optarg;
      break;
    case BIRTHDATE:
      settings.patientBirthdate = optarg;
      break;
    case TECHNICIAN:
      settings.technician = optarg;
      break;
    case RECORDING:
      settings.remark = optarg;
      break;
    case EEG_SITE:
      settings.eegSite = optarg;
      break;
    case EMG_SITE:
      settings.emgSite = optarg;
      break;
    case FORCE:
      // Also switches off the check for an existing OUTPUT further down.
      settings.recording.overwrite = 1;
      break;
    case MARKERS:
      markers = true;
      break;
    case LIST:
      list = true;
      break;
    case HELP:
      // Ends at once, without looking at the arguments after it; a bad option before it has
      // already ended the program.
      std::fputs(USAGE, stdout);
      return EXIT_COMPLETE;
    // Reached for an unknown or ambiguous option and for a missing argument; getopt_long has by
    // then printed its own message about it.
    default:
      return Usage("unknown option");
    }
  }
  // Tested after the loop so that --list-ports works at any place among the options. optind is
  // then the index of the first argument that is not an option.
  if (list)
    return optind == argc ? ListPorts() : Usage("--list-ports takes no file");
  // Exactly one argument may remain: for "quelvo-record --bdf night.bdf" argc is 3 and optind is
  // 2, which passes.
  if (optind + 1 != argc)
    return Usage("one OUTPUT file is needed");
  settings.output = argv[optind];
  // Taking an error code keeps symlink_status from throwing. A path that cannot be examined counts
  // as not existing here, and the run goes on.
  std::error_code unknown;
  // The link itself is examined, not its target, so a symbolic link that points nowhere also
  // counts as existing.
  if (!settings.recording.overwrite &&
      std::filesystem::exists(std::filesystem::symlink_status(settings.output, unknown)))
    return Usage(settings.output + " exists", "Use --force to overwrite it.");
  if (const std::string refused = CheckHeader(settings); !refused.empty())
    return Usage(refused);

  // These three outlive the single calls of the progress callback, which captures them by
  // reference to remember what it has already told.
  bool roomChecked = false;
  bool lowWarned = false;
  bool wasSilent = false;
  HeadlessRun run;
  run.program = "quelvo-record";
  run.markers = markers;
  run.refusal = [](const MeasurementSession &session) {
    return "not recorded: " + session.WhyNotRecorded();
  };
  // Gives at most two warnings about the disk, one from the first known figure and one when room
  // runs low, and then updates the line.
  run.progress = [&](ProgressLine &line, const SessionProgress &shown) {
    // Each second takes room twice: in the file and in its spare copy.
    const long long left = shown.stats.secondsLeft;
    // For --duration 7200 this is 7200; with no duration it is 3600.
    const auto wanted = static_cast<long long>(
        settings.durationSeconds > 0 ? settings.durationSeconds : UNBOUNDED_WANTED_SECONDS);
    // A negative figure is passed over, so the first check waits for a usable one. The low-disk
    // test sits in the else branch and can therefore come no earlier than the next call.
    if (!roomChecked && left >= 0) {
      roomChecked = true;
      // Records already written need no more room. With 7200 wanted, 1 written and room for 5400,
      // 5400 < 7199 warns of "1 h 30 min".
      if (left < wanted - shown.stats.records)
        line.Warn("the disk has room for only about " + Duration(left) + " of recording");
    } else if (!lowWarned && left >= 0 && left < LOW_DISK_SECONDS) {
      lowWarned = true;
      // Formatted whole: a text pieced together in place leaves fragments
      // ("mor") in the program that spelling checks of packages flag.
      char text[96];
      std::snprintf(text, sizeof text, "the disk is nearly full: room for about %s more",
                    Duration(left).c_str());
      line.Warn(text);
    }
    // A silence shows at once, beginning and end, also in a log.
    const bool silent = shown.silentFor > 0;
    // The last argument is true just for the update in which a silence begins or ends, not for
    // those during it.
    line.Show(shown.elapsed, Progress(shown), silent != wasSilent);
    wasSilent = silent;
  };
  run.done = "recorded to " + settings.output;
  // Everything in run must be set by now. The callbacks refer to main's local variables, which
  // last until this call returns, and its result becomes the exit status.
  return RunHeadless(settings, run);
}
