// quelvo-receiver-sim: a simulated receiver on a pseudo-terminal.
#include "simulator/ReceiverSimulator.h"

#include <getopt.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

using namespace quelvo::receiver;

namespace {

// The SDK reads its port every 50 ms and takes one frame a pass.
constexpr double MOST_FRAMES_PER_SECOND = 20;

// Written by the signal handler and polled by main's waiting loop. This type is one a handler may
// store to at any moment, and volatile makes the loop read it afresh on each pass.
volatile sig_atomic_t stopRequested = 0;
// Does no more than set the flag, because few functions may be called inside a signal handler; the
// actual shutdown happens in main.
void OnSignal(int) { stopRequested = 1; }

// Goes to standard output for --help and to standard error after a bad command line. The defaults
// named here are typed by hand and come from SimulatorOptions, so a change there needs one here
// too.
const char *USAGE = R"(Usage: quelvo-receiver-sim [options]

Plays the Quelvo receiver on a pseudo-terminal and publishes it as a port in a
port-map directory, for QuelvoSerialSDK hosts to use as QUELVO_COM_DIR.
Logs one line per request and per fault on standard error. Ends on SIGINT or
SIGTERM (or when it vanishes) and removes its link.

Device:
  --com-dir DIR            port-map directory (default: a new temporary one; its
                           'export QUELVO_COM_DIR=...' line is printed)
  --port NAME              link name in the directory (default COM3)
  --version V              receiver version (default 2.0.1.3, which goes out as
                           2013). Versions up to 1.36 have 4-character serial
                           numbers, which cannot hold the model code, so our
                           programs refuse them
  --model CODE             model code in the serial number: KRV30 (default),
                           KRT30 or another
  --sd TOTAL,FREE          memory-card space in MB (default 7580,7400)
  --sd-error KIND          answer the memory-card request with an error:
                           not-inserted, unreadable or other (neither ACK
                           nor NAK)
  --frames-per-second F    measurement frames per second (default 1)
  --first-frame N          number of the first frame (default 0; wraps after 65535)
  --line-rate BYTES        bytes per second on the line (default 3840, the rate
                           of 38400 baud; 0 = as fast as the pty takes them)
  --frame-log FILE         write one line per frame sent: its number, then its
                           128 raw EEG and 128 raw EMG codes
  --signal KIND            the made-up signal: rhythms (default: alpha, drift,
                           EMG bursts), bench (a poorly attached electrode:
                           the EEG's alpha of 20 uV under a 150 uV offset and
                           80 uV of 50 Hz hum; the EMG under 300 uV and 40 uV)
                           or night (a staged night from lights off: 90-min
                           cycles of W, N1, N2 with spindles and K-complexes,
                           N3 with slow waves, and REM without chin tone; try
                           --frames-per-second 16 --line-rate 0 to see it pass)
  --replay FILE            stream a recording (EDF+/BDF+ of quelvo-record or
                           QuelvoSample) instead of the made-up signal: its
                           codes, numbered from --first-frame, without its
                           missing seconds; the stream ends with the file

Faults:
  --silent                 never answer
  --nak LETTER             answer requests with this letter (e, n, b, d, w, v,
                           g, s) with NAK; may be repeated
  --start-without-stream   acknowledge the start request but stream nothing
  --bad-checksum-every N   a bad checksum in every N-th frame
  --drop-frame N           never send frame N; may be repeated
  --repeat-frame N         send frame N twice; may be repeated
  --status A,B,K           status bytes A,B (hex or decimal) from frame K on
  --reset-marker-at K      a transmitter-reset marker before frame K
  --noise-bytes N          N noise bytes between frames
  --vanish-after K         close the pty after K frames and end
  --help                   this text
)";

// Base 0 lets strtol read the notation from the prefix: 0x1F gives 31, 31 gives 31, and a leading
// zero means octal, so 010 gives 8. On bad text it ends the program with status 2, so callers need
// no error path.
long Number(const char *text, const char *option) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 0);
  // The first test catches text without any digits, including an empty one; the second catches
  // leftovers, such as the x in 12x.
  if (end == text || *end != '\0') {
    std::cerr << "quelvo-receiver-sim: " << option << " needs a number, not '" << text << "'\n";
    std::exit(2); // NOLINT(concurrency-mt-unsafe): option parsing, before any thread
  }
  return value;
}

// Splits at commas and passes each part through Number, so an empty part, as in 1,,2, ends the
// program there. The count is checked last, which lets callers index the result without a check of
// their own.
std::vector<long> Numbers(const char *text, size_t count, const char *option) {
  std::vector<long> values;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    values.push_back(Number(part.c_str(), option));
  if (values.size() != count) {
    std::cerr << "quelvo-receiver-sim: " << option << " needs " << count
              << " comma-separated numbers\n";
    std::exit(2); // NOLINT(concurrency-mt-unsafe): option parsing, before any thread
  }
  return values;
}

} // namespace

// Reads the options into one SimulatorOptions, warns about rates that will not work out, then runs
// the simulator until a signal or its own end. The exit status is 2 for a bad command line or
// replay file, 1 for an exception while running, and 0 otherwise.
int main(int argc, char **argv) {
  // The values start at 1000 to stay clear of character codes, since getopt_long also returns '?'
  // for an option it cannot accept.
  enum {
    COM_DIR = 1000,
    PORT,
    VERSION,
    MODEL,
    SD,
    SD_ERROR,
    FPS,
    FIRST,
    LINE_RATE,
    FRAME_LOG,
    REPLAY,
    SIGNAL,
    SILENT,
    NAK_OPT,
    NO_STREAM,
    BAD_CHECKSUM,
    DROP,
    REPEAT,
    STATUS,
    RESET,
    NOISE,
    VANISH,
    HELP
  };
  // With a null flag pointer, getopt_long returns the last field of the matching row. The rows
  // with required_argument guarantee that optarg is set in their cases below, and the row of zeros
  // ends the table. Unambiguous abbreviations are accepted too, so a new name sharing a prefix
  // with an old one can break a shortened spelling.
  const option options[] = {
      {"com-dir", required_argument, nullptr, COM_DIR},
      {"port", required_argument, nullptr, PORT},
      {"version", required_argument, nullptr, VERSION},
      {"model", required_argument, nullptr, MODEL},
      {"sd", required_argument, nullptr, SD},
      {"sd-error", required_argument, nullptr, SD_ERROR},
      {"frames-per-second", required_argument, nullptr, FPS},
      {"first-frame", required_argument, nullptr, FIRST},
      {"line-rate", required_argument, nullptr, LINE_RATE},
      {"frame-log", required_argument, nullptr, FRAME_LOG},
      {"replay", required_argument, nullptr, REPLAY},
      {"signal", required_argument, nullptr, SIGNAL},
      {"silent", no_argument, nullptr, SILENT},
      {"nak", required_argument, nullptr, NAK_OPT},
      {"start-without-stream", no_argument, nullptr, NO_STREAM},
      {"bad-checksum-every", required_argument, nullptr, BAD_CHECKSUM},
      {"drop-frame", required_argument, nullptr, DROP},
      {"repeat-frame", required_argument, nullptr, REPEAT},
      {"status", required_argument, nullptr, STATUS},
      {"reset-marker-at", required_argument, nullptr, RESET},
      {"noise-bytes", required_argument, nullptr, NOISE},
      {"vanish-after", required_argument, nullptr, VANISH},
      {"help", no_argument, nullptr, HELP},
      {nullptr, 0, nullptr, 0},
  };
  // Starts out with the defaults of SimulatorOptions, and each option overwrites its own part. A
  // single value given twice keeps the later one, while the letters and frame numbers held in sets
  // add up.
  SimulatorOptions settings;
  int c;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): option parsing, before any thread
  while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (c) {
    case COM_DIR:
      settings.comDir = optarg;
      break;
    case PORT:
      settings.port = optarg;
      break;
    case VERSION:
      settings.version = optarg;
      break;
    case MODEL:
      settings.model = optarg;
      break;
    case SD: {
      const auto v = Numbers(optarg, 2, "--sd");
      // Total comes first, then free: 7580,7400 means 7400 MB free of 7580.
      settings.sdTotalMb = static_cast<int>(v[0]);
      settings.sdFreeMb = static_cast<int>(v[1]);
      break;
    }
    case SD_ERROR:
      if (std::string(optarg) == "not-inserted") {
        settings.faults.sdError = SdError::NotInserted;
      } else if (std::string(optarg) == "unreadable") {
        settings.faults.sdError = SdError::Unreadable;
      } else if (std::string(optarg) == "other") {
        settings.faults.sdError = SdError::Other;
      } else {
        std::cerr << "quelvo-receiver-sim: --sd-error is not-inserted, unreadable or other\n";
        return 2;
      }
      break;
    case FPS: {
      char *end = nullptr;
      settings.framesPerSecond = std::strtod(optarg, &end);
      // Written as a negated comparison so that "nan", which strtod accepts, is refused as well; a
      // plain test for <= 0 would let it pass.
      if (end == optarg || *end != '\0' || !(settings.framesPerSecond > 0)) {
        std::cerr << "quelvo-receiver-sim: --frames-per-second needs a positive number\n";
        return 2;
      }
      // Only a warning: the rate stays as asked, so that an overrun can be played on purpose.
      // Exactly 20 passes without a word, while 25 would leave five frames a second waiting.
      if (settings.framesPerSecond > MOST_FRAMES_PER_SECOND)
        std::cerr << "quelvo-receiver-sim: " << settings.framesPerSecond
                  << " frames a second is more than the SDK takes (" << MOST_FRAMES_PER_SECOND
                  << ", one each 50-ms pass): frames will pile up and, past its 32-KiB buffer, "
                     "be dropped\n";
      break;
    }
    case FIRST:
      settings.firstFrame = static_cast<uint16_t>(Number(optarg, "--first-frame"));
      break;
    case FRAME_LOG:
      settings.frameLog = optarg;
      break;
    case REPLAY:
      try {
        // The whole recording is read while options are still being parsed, so an unsuitable file
        // ends the program before any port is published.
        settings.replay = LoadReplay(optarg);
      } catch (const std::exception &error) {
        std::cerr << "quelvo-receiver-sim: " << error.what() << "\n";
        return 2;
      }
      break;
    case SIGNAL:
      if (std::string(optarg) == "rhythms") {
        settings.signal = SimulatedSignal::Rhythms;
      } else if (std::string(optarg) == "bench") {
        settings.signal = SimulatedSignal::Bench;
      } else if (std::string(optarg) == "night") {
        settings.signal = SimulatedSignal::Night;
      } else {
        std::cerr << "quelvo-receiver-sim: --signal is rhythms, bench or night\n";
        return 2;
      }
      break;
    case LINE_RATE:
      // Compared with the frame rate only after the loop, because the two options may come in
      // either order.
      settings.lineBytesPerSecond = static_cast<int>(Number(optarg, "--line-rate"));
      break;
    case SILENT:
      settings.faults.silent = true;
      break;
    case NAK_OPT: {
      // Takes one letter per option, so refusing both e and n needs --nak e --nak n.
      const char letter = optarg[0];
      settings.faults.nak.insert(letter);
      break;
    }
    case NO_STREAM:
      settings.faults.startWithoutStream = true;
      break;
    case BAD_CHECKSUM: {
      settings.faults.badChecksumEvery = static_cast<int>(Number(optarg, "--bad-checksum-every"));
      break;
    }
    case DROP: {
      settings.faults.drop.insert(static_cast<uint16_t>(Number(optarg, "--drop-frame")));
      break;
    }
    case REPEAT: {
      settings.faults.repeat.insert(static_cast<uint16_t>(Number(optarg, "--repeat-frame")));
      break;
    }
    case STATUS: {
      // The order is A, B, then the frame number: 0x10,0,300 sends 16 and 0 as status bytes from
      // frame 300 on. Setting statusFrom is what switches the fault on, so the two bytes have no
      // need of a value that means "unset".
      const auto v = Numbers(optarg, 3, "--status");
      settings.faults.statusA = static_cast<uint8_t>(v[0]);
      settings.faults.statusB = static_cast<uint8_t>(v[1]);
      settings.faults.statusFrom = static_cast<uint16_t>(v[2]);
      break;
    }
    case RESET: {
      // Held as an optional, so frame 0 can be named and still differs from the option not being
      // given.
      settings.faults.resetAt = static_cast<uint16_t>(Number(optarg, "--reset-marker-at"));
      break;
    }
    case NOISE: {
      settings.faults.noiseBytes = static_cast<size_t>(Number(optarg, "--noise-bytes"));
      break;
    }
    case VANISH: {
      settings.faults.vanishAfter = Number(optarg, "--vanish-after");
      break;
    }
    case HELP:
      std::cout << USAGE;
      return 0;
    // Reached for an unknown option or a missing argument. getopt_long has already printed which
    // one it was, so the usage text is enough here.
    default:
      std::cerr << USAGE;
      return 2;
    }
  }
  // Words that belong to no option end up after the parsed ones, for example a COM5 typed without
  // --port. Refusing them keeps a mistyped command from running with defaults.
  if (optind < argc) {
    std::cerr << "quelvo-receiver-sim: unexpected argument '" << argv[optind] << "'\n" << USAGE;
    return 2;
  }
  // A rate the line cannot carry is told before it streams, not found later
  // as missing frames.
  if (const double carried =
          settings.lineBytesPerSecond / static_cast<double>(quelvo::MEASUREMENT_FRAME_SIZE);
      settings.lineBytesPerSecond > 0 && settings.framesPerSecond > carried)
    std::cerr << "quelvo-receiver-sim: " << settings.framesPerSecond
              << " frames a second do not fit a line of " << settings.lineBytesPerSecond
              << " bytes a second (at most " << carried << " frames of "
              << quelvo::MEASUREMENT_FRAME_SIZE
              << " bytes); --line-rate 0 sends as fast as the host reads\n";

  // The handlers go in before Start, so a signal that arrives during start-up is remembered and
  // still leads to Stop, which removes the link. Until this point SIGINT and SIGTERM keep their
  // usual effect and end the program at once, for instance while a long recording loads.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  try {
    ReceiverSimulator simulator(settings);
    simulator.Start();
    // Printed after Start, so the port already exists for whoever reads this line. std::endl
    // flushes it, which matters when the output is a pipe: the text would otherwise sit in the
    // buffer while the loop below runs.
    std::cout << "export QUELVO_COM_DIR=" << simulator.ComDir() << std::endl;
    // Ends on a signal or when the simulator stops running by itself, as after --vanish-after. The
    // flag is looked at about every 50 ms, which bounds the delay whichever thread receives the
    // signal.
    while (!stopRequested && simulator.Running())
      usleep(50000);
    // Called for both ways out of the loop, and inside the try so that an exception from it is
    // still reported.
    simulator.Stop();
  } catch (const std::exception &error) {
    std::cerr << "quelvo-receiver-sim: " << error.what() << "\n";
    return 1;
  }
  // A device that vanished as requested counts as success, just like an end by SIGINT or SIGTERM.
  return 0;
}
