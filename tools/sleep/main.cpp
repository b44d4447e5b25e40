// quelvo-sleep: a night's scoring in figures, two scorers compared, the
// whole-night spectrogram as CSV, the night as a picture and its spindles
// and slow waves.
#include "Agreement.h"
#include "AtomicFile.h"
#include "Cohort.h"
#include "Consensus.h"
#include "EdfReader.h"
#include "EventOutput.h"
#include "NightEvents.h"
#include "NightFigures.h"
#include "NightPower.h"
#include "ScoringFiles.h"
#include "SleepOutput.h"
#include "plot/NightPicture.h"
#include "plot/NightReport.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quelvo::sleep;

namespace {

// Turns one command line into one result: main checks the command's name, Parse fills an Options,
// Run picks the command's function, and that function reads scorings or recordings, computes and
// writes. A table or summary joins the result on standard output only when no JSON or CSV went
// there. Faults in the options end the process at once through Usage with status 2, while failures
// with files travel as exceptions to main and give 1. Scoring and recording may start at different
// moments, so times are shifted by RecordingOffset before the two meet. Qt is started only to
// draw, once the night has been read.
const char *USAGE = R"(Usage: quelvo-sleep report SCORING... [--lights-off T] [--lights-on T]
                           [--json FILE|-] [--csv FILE] [--pdf FILE] [--jobs N]
       quelvo-sleep compare REFERENCE OTHER [--json FILE|-]
       quelvo-sleep consensus SCORING SCORING... [--judge SCORING]
                           [--lights-off T] [--lights-on T] [--out FILE] [--json FILE|-]
       quelvo-sleep spectrogram RECORDING --csv FILE [--eeg LABEL] [--emg LABEL]
       quelvo-sleep plot RECORDING|SCORING -o PICTURE.png|PICTURE.pdf [--scoring FILE]
                           [--eeg LABEL] [--emg LABEL] [--width N] [--height N]
       quelvo-sleep convert SCORING OUTPUT.edf|OUTPUT.csv|OUTPUT.txt
                           [--lights-off T] [--lights-on T]
       quelvo-sleep spindles|slow-waves RECORDING [--eeg LABEL] [--scoring FILE]
                           [--stages LIST] [--csv FILE] [--json FILE|-] [--edf FILE]
       quelvo-sleep epochs RECORDING --csv FILE [--eeg LABEL] [--scoring FILE]

A scoring is 30-s epochs scored W, N1, N2, N3, R or unscored. SCORING is an
EDF+/BDF+ file with "Sleep stage ..." annotations, a CSV file (header
onset,duration,stage or epoch,stage) or a text file with one stage a line
(W, N1, N2, N3, R/REM, 1-4, ?, M); a recording NIGHT.edf stands for its
NIGHT.scoring.edf when that exists.

  report       the night's figures (TIB, SOL, TST, SPT, WASO, SE, REM latency,
               minutes and percent per stage, awakenings, LPS); with several
               nights, one row per night (--csv FILE, or --json); for one
               recording with its scoring, also its spindles and slow waves
               a minute of N2 and of N3 (those the scoring keeps, when it
               keeps some, else found); --pdf FILE writes one night's report
               as a document (figures, overview, events)
  compare      agreement, Cohen's kappa, the confusion matrix and F1 per stage
               of OTHER against REFERENCE
  consensus    a panel of scorers of one night: each scorer's soft agreement
               and rank, and each judged against the consensus of the others
               (accuracy, kappa, F1), weighted by the consensus' confidence
  spectrogram  per 30-s epoch: the EEG's Welch density (4-s Hann windows, 50 %
               overlap), band powers and the EMG's RMS
  plot         hypnogram, spectrogram (with its colour scale) and EMG level of
               the night as a PNG or PDF picture; a scoring alone, its
               hypnogram
  convert      a scoring written as an EDF+ annotation file, CSV or text,
               with the lights given (an EDF+ file keeps them)
  spindles     the EEG's sleep spindles (11-16 Hz, 0.5-2 s), each with its
               stage when the night is scored; a table on standard output
               unless written elsewhere
  slow-waves   the EEG's slow waves (0.3-1.5 Hz, 75-350 uV peak to peak)
  epochs       per 30-s epoch: stage, valid, the percent of it slow waves
               cover (the N3 rule's 20 %), its spindles and slow waves, and
               the spectrogram's band powers

Options:
  --lights-off T, --lights-on T
               seconds from the scoring's start, or a clock time HH:MM[:SS]
               (consensus: of the first scoring)
  --jobs N     nights read side by side (default: the machine's cores)
  --judge SCORING
               a candidate judged against the consensus of the panel's best
               n - 1 scorers
  --out FILE   the consensus of all scorers as a scoring (.edf, .csv or .txt)
  --pdf FILE   the night's report as a PDF document
  --json FILE  the result as one JSON object (- for standard output)
  --csv FILE   the result as CSV
  --eeg LABEL, --emg LABEL
               the signals to use (default: the first labelled "EEG ..." and
               "EMG ...", an EMG at another rate than the EEG's left out);
               --emg "" for none
  --scoring FILE
               the night's scoring (default: the recording's own, when it
               exists)
  --stages LIST
               look for events only in epochs scored so, e.g. N2,N3
  --edf FILE   the events as EDF+ annotations ("Sleep spindle", "Slow wave")
  -o FILE      the picture to write (.png or .pdf)
  --help       this text

Exit status: 0 done, 1 a file could not be read or written (with several
nights: some could not), 2 bad options.
)";

// Filled by Parse and only read after it. An absent optional means the option was not given, which
// differs from an empty text: --emg "" stores an empty label for no EMG, while leaving it out lets
// the default be chosen. When an option is repeated, the last value stays.
struct Options {
  std::vector<std::string> files;
  std::optional<std::string> lightsOff, lightsOn, json, csv, output, scoring, eeg, emg, judge, out,
      edf, pdf;
  // Empty without --stages. EventOptionsOf hands the list on as it is, so an empty one has to mean
  // no limit.
  std::vector<Stage> stages;
  // In pixels. These defaults do not pass through Size, but lie inside the range it allows.
  int width = 1400, height = 640;
  unsigned jobs = 0; // 0: the machine's cores
};

// Ends the process, so callers need no return after it and the code below a call can count on the
// checked condition. std::exit does not unwind the callers' locals, so call it before any output
// is begun, as the commands here do.
[[noreturn]] void Usage(const std::string &problem) {
  std::fprintf(stderr, "quelvo-sleep: %s\nTry 'quelvo-sleep --help'.\n", problem.c_str());
  std::exit(2); // NOLINT(concurrency-mt-unsafe): option parsing, before any thread
}

// strtol leaves end at the first character it cannot use, which tells no number at all (end ==
// text) from trailing text: "8x" stops at x and is refused. A number too large for long comes back
// as LONG_MAX and falls to the range check. As 1 is the lowest value, 0 stays free to mean that
// the option was not given.
unsigned Jobs(const char *text) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1024)
    Usage("--jobs must be a number from 1 to 1024");
  return static_cast<unsigned>(value);
}

// Checks as Jobs does; `what` names the option in the message, since width and height share this
// function. The upper bound also limits the memory a PNG takes: 20000 by 20000 pixels at 4 bytes
// each are 1.6 GB.
int Size(const char *text, const char *what) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 200 || value > 20000)
    Usage(std::string(what) + " must be a number of pixels from 200 to 20000");
  return static_cast<int>(value);
}

// The options each command takes, each between spaces.
std::string_view Accepted(const std::string &command) {
  // The spaces let Parse search for a whole name with a space on either side. Without them "-o"
  // would be found inside "--out", and consensus would take an option it does not have. The views
  // point at literals, so they stay valid after the return.
  if (command == "report")
    return " --lights-off --lights-on --json --csv --pdf --jobs ";
  if (command == "compare")
    return " --json ";
  if (command == "consensus")
    return " --judge --lights-off --lights-on --out --json ";
  if (command == "spectrogram")
    return " --csv --eeg --emg ";
  if (command == "plot")
    return " -o --scoring --eeg --emg --width --height ";
  if (command == "convert")
    return " --lights-off --lights-on ";
  if (command == "spindles" || command == "slow-waves")
    return " --eeg --scoring --stages --csv --json --edf ";
  if (command == "epochs")
    return " --csv --eeg --scoring ";
  // A lone space marks an unknown command, and main compares with it before Parse runs. A new
  // command needs an entry above even if it takes no options of its own.
  return " ";
}

// Needs argv[1], which main has checked. getopt_long is given the arguments from argv[1] on, so it
// takes the command for the program's name, and optind counts from there: one has to be added to
// use it as an index into the whole argv.
Options Parse(int argc, char **argv) {
  const std::string command = argv[1];
  enum {
    // Starts above every char value, so that a long option's code cannot be taken for 'o', ':' or
    // '?'.
    LIGHTS_OFF = 256,
    LIGHTS_ON,
    JSON,
    CSV,
    SCORING,
    EEG,
    EMG,
    WIDTH,
    HEIGHT,
    JUDGE,
    OUT,
    JOBS,
    STAGES_OPTION,
    EDF,
    PDF,
    HELP
  };
  static const option LONG[] = {{"lights-off", required_argument, nullptr, LIGHTS_OFF},
                                {"lights-on", required_argument, nullptr, LIGHTS_ON},
                                {"json", required_argument, nullptr, JSON},
                                {"csv", required_argument, nullptr, CSV},
                                {"scoring", required_argument, nullptr, SCORING},
                                {"eeg", required_argument, nullptr, EEG},
                                {"emg", required_argument, nullptr, EMG},
                                {"width", required_argument, nullptr, WIDTH},
                                {"height", required_argument, nullptr, HEIGHT},
                                {"judge", required_argument, nullptr, JUDGE},
                                {"out", required_argument, nullptr, OUT},
                                {"jobs", required_argument, nullptr, JOBS},
                                {"stages", required_argument, nullptr, STAGES_OPTION},
                                {"edf", required_argument, nullptr, EDF},
                                {"pdf", required_argument, nullptr, PDF},
                                {"help", no_argument, nullptr, HELP},
                                {nullptr, 0, nullptr, 0}};
  Options o;
  int c;
  int index = -1;
  opterr = 0; // our own messages, one for each fault
  // Options after the operands too; argv[1] is the subcommand.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): option parsing, before any thread
  while ((c = getopt_long(argc - 1, argv + 1, ":o:", LONG, &index)) != -1) {
    // getopt_long also takes a long option shortened to an unambiguous beginning, so the full name
    // is looked up in LONG: "--wid 900" is checked against Accepted as "--width".
    const std::string name =
        c == 'o' ? "-o" : (index >= 0 ? std::string("--") + LONG[index].name : std::string());
    // index is written only when a long option matched. Setting it back keeps a later round
    // without a match from looking up the entry of an earlier one.
    index = -1;
    // The leading ':' in the option string makes a missing value come back as ':' instead of '?'.
    // The option that lacks it was the last argument read, at optind - 1 in the shifted array,
    // which is argv[optind] here.
    if (c == ':')
      Usage(std::string(argv[optind]) + " needs a value");
    // Checked before the value is converted or stored, so "spectrogram --width 9" is told that the
    // command does not take --width, not that 9 is too small. --help passes for every command.
    if (c != HELP && c != '?' && Accepted(command).find(' ' + name + ' ') == std::string::npos)
      Usage(command + " does not take " += name);
    switch (c) {
    case LIGHTS_OFF:
      o.lightsOff = optarg;
      break;
    case LIGHTS_ON:
      o.lightsOn = optarg;
      break;
    case JSON:
      o.json = optarg;
      break;
    case CSV:
      o.csv = optarg;
      break;
    case SCORING:
      o.scoring = optarg;
      break;
    case EEG:
      o.eeg = optarg;
      break;
    case EMG:
      o.emg = optarg;
      break;
    case WIDTH:
      o.width = Size(optarg, "--width");
      break;
    case HEIGHT:
      o.height = Size(optarg, "--height");
      break;
    case 'o':
      o.output = optarg;
      break;
    case JUDGE:
      o.judge = optarg;
      break;
    case OUT:
      o.out = optarg;
      break;
    case JOBS:
      o.jobs = Jobs(optarg);
      break;
    case STAGES_OPTION:
      if (const auto stages = StagesFromList(optarg))
        o.stages = *stages;
      else
        Usage(std::string("--stages takes stages such as N2,N3, not \"") + optarg + "\"");
      break;
    case EDF:
      o.edf = optarg;
      break;
    case PDF:
      o.pdf = optarg;
      break;
    // Ends the run as soon as it is met, whatever comes after it; a fault in an option before it
    // is still reported first.
    case HELP:
      std::fputs(USAGE, stdout);
      std::exit(0); // NOLINT(concurrency-mt-unsafe): option parsing, before any thread
    default:
      Usage("unknown option " + std::string(argv[optind]));
    }
  }
  // getopt_long has moved the operands behind the options. For "quelvo-sleep report a.edf --jobs
  // 2" the shifted array becomes report, --jobs, 2, a.edf with optind 3, so the files start at
  // argv[4]. How many a command takes is checked by the command itself.
  for (int i = optind + 1; i < argc; ++i)
    o.files.emplace_back(argv[i]);
  // Tested after the loop, since the two options may come in either order.
  if (o.json && o.csv && *o.json == "-" && *o.csv == "-")
    Usage("--json - and --csv - would mix two formats on standard output; give one a file");
  return o;
}

// For commands with a fixed number of files; report and consensus take a varying number and check
// theirs themselves.
void Expect(const Options &o, size_t files, const char *command) {
  if (o.files.size() != files)
    Usage(std::string(command) + " takes " + std::to_string(files) +
          (files == 1 ? " file" : " files"));
}

// Whether a result goes to standard output, where no table may join it.
bool ToStandardOutput(const Options &o) {
  return (o.json && *o.json == "-") || (o.csv && *o.csv == "-");
}

// Writes `text` to FILE, or to standard output for "-".
void Emit(const std::string &where, const std::string &text) {
  // The result of fputs is not looked at here: main flushes standard output at the end and turns
  // an error into status 1.
  if (where == "-") {
    std::fputs(text.c_str(), stdout);
    return;
  }
  WriteWholeFile(where, text);
}

// A time option in seconds from the scoring's start; a clock time taken as
// the next day is told of in `notes`, for a window that then makes no sense.
double Time(const std::string &text, const Scoring &scoring, const char *option,
            std::string *notes = nullptr) {
  std::string reason;
  bool nextDay = false;
  // A text that cannot be read ends the process through Usage with the reason, so a caller gets a
  // time or does not go on. A clock time is resolved against this scoring's start, so the same
  // text can give other seconds for another night.
  const auto seconds = ParseTimeOption(text, scoring.start, reason, &nextDay);
  if (!seconds)
    Usage(std::string(option) + ": " + reason);
  // With a recording that starts at 23:10, a time of 22:50 is read as the next day's. The note is
  // only gathered here; Report shows it if the figures then cannot be computed, and callers that
  // pass no string get none.
  if (nextDay && notes != nullptr)
    *notes += " (" + text + " is before the recording's start " + ClockText(*scoring.start, 0) +
              ", so it was read as the next day)";
  return *seconds;
}

// Several nights: one row each, a night that fails kept with its reason.
int ReportNights(const Options &o) {
  // The lights are handed on as text, not as seconds, because a clock time lies at a different
  // distance from each night's start.
  const std::vector<NightRow> rows = SummarizeNights(o.files, o.lightsOff, o.lightsOn, o.jobs);
  if (o.csv)
    Emit(*o.csv, NightsCsv(rows));
  if (o.json)
    Emit(*o.json, NightsJson(rows));
  // Counted after the files are written, so the nights that worked keep their results. One failed
  // night of five still gives status 1.
  size_t failed = 0;
  for (const NightRow &row : rows)
    if (!row.figures) {
      ++failed;
      std::fprintf(stderr, "quelvo-sleep: %s\n", row.error.c_str());
    }
  if (!ToStandardOutput(o))
    std::printf("%zu nights, %zu failed\n", rows.size(), failed);
  return failed ? 1 : 0;
}

// Qt's notes on the session it runs in (no runtime folder for a command
// started from cron or a service) are no concern of a command that only
// draws: standard error keeps the command's own messages.
QtMessageHandler qtHandler = nullptr;
// Works as Qt's message handler and hands all other texts to the one that was installed before.
// GuiWithoutDisplay may therefore run only once in a process: a second call would store this
// function in qtHandler, and the next message would call itself without end.
void QuietAboutTheSession(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (!text.startsWith("QStandardPaths: ") && qtHandler != nullptr)
    qtHandler(type, context, text);
}

// Texts need a GUI application, but no display.
std::unique_ptr<QGuiApplication> GuiWithoutDisplay(int &argc, char **argv) {
  // A platform chosen by the user is kept. The variable has to be set before the application is
  // constructed, as Qt picks its platform plugin there.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1); // NOLINT(concurrency-mt-unsafe): before any thread
  // Installed before the application exists, so that messages from its constructor pass the filter
  // too.
  qtHandler = qInstallMessageHandler(QuietAboutTheSession);
  // QGuiApplication keeps the reference to argc and the pointer argv, so both have to outlive it.
  // The callers pass their own parameters, which live longer than the local that holds the result.
  return std::make_unique<QGuiApplication>(argc, argv);
}

// One night's report as a PDF: the recording's overview when the night was
// given as its recording, its hypnogram alone for a scoring.
void WriteReport(const Options &o, const std::string &scoringPath, const Scoring &scoring,
                 const NightFigures &figures, const std::optional<EventDensities> &events, int argc,
                 char **argv) {
  const std::string &given = o.files[0];
  NightReport report;
  // Takes what follows the last slash: "data/n1.edf" gives "n1.edf". Without a slash find_last_of
  // returns npos, and adding 1 wraps to 0, which keeps the whole name.
  report.name = QString::fromStdString(given.substr(given.find_last_of('/') + 1));
  report.start = scoring.start;
  report.scoring = scoring;
  report.figures = figures;
  report.events = events;
  // The two paths differ when a recording was given and its scoring was read in its place. A
  // SleepError from reading the recording is caught here, so the figures still reach the document
  // without the overview.
  if (scoringPath != given) {
    try {
      report.night = ComputeSpectrogram(given, {}, {}, scoringPath);
      report.subject = QString::fromStdString(quelvo::edf::EdfReader(given).Header().patient);
      // A scoring without a start of its own is the recording's, from its start.
      if (!report.start)
        report.start = report.night->start;
    } catch (const SleepError &error) {
      std::fprintf(stderr, "quelvo-sleep: the report has no overview: %s\n", error.what());
    }
  }
  // Not used by name, but it has to live until ReportPdf has drawn its texts.
  const auto application = GuiWithoutDisplay(argc, argv);
  const QByteArray pdf = ReportPdf(report);
  // An empty array is the sign of a failed drawing. Throwing before the write leaves an earlier
  // report at this path as it was.
  if (pdf.isEmpty())
    throw SleepError(*o.pdf + ": the report could not be drawn");
  WriteWholeFile(*o.pdf, pdf.toStdString());
}

// Keeps an option not given apart from a time of 0 s: with nullopt the choice of lights is left to
// the function that receives it.
std::optional<double> Lights(const std::optional<std::string> &text, const Scoring &scoring,
                             const char *option, std::string *notes = nullptr) {
  return text ? std::optional<double>(Time(*text, scoring, option, notes)) : std::nullopt;
}

// Reads, resolves the lights, computes and looks for events before it writes anything, so bad
// input ends it with no output file touched. Several files go to ReportNights instead, which
// cannot write a PDF.
int Report(const Options &o, int argc, char **argv) {
  if (o.files.empty())
    Usage("report takes at least one file");
  if (o.files.size() > 1) {
    if (o.pdf)
      Usage("--pdf writes one night's report; give one file");
    return ReportNights(o);
  }
  // For a recording this is the scoring that stands in for it. Whether it differs from the file
  // given decides below if there is a recording to search and, in WriteReport, to draw.
  const std::string path = ResolveScoringPath(o.files[0]);
  const Scoring scoring = ReadScoring(path);
  std::string notes;
  const auto off = Lights(o.lightsOff, scoring, "--lights-off", &notes);
  const auto on = Lights(o.lightsOn, scoring, "--lights-on", &notes);
  NightFigures figures;
  try {
    figures = ComputeFigures(scoring, off, on);
  } catch (const SleepError &error) {
    // Thrown again with the file's name and the next-day notes, because an impossible window can
    // come from a clock time that was taken a day later than meant.
    throw SleepError(path + ": " + error.what() + notes);
  }
  // The events the scoring keeps (detected in the review window and
  // corrected there) count as they are; else a recording given with its
  // scoring beside it is searched.
  std::optional<EventDensities> events;
  // The document draws each epoch's slow-wave share from the scoring's
  // events: those it keeps, or those found, in the scoring's seconds.
  Scoring shown = scoring;
  // Events kept in the scoring are on its own time scale already, so the lights go in without a
  // shift.
  if (HoldsSleepEvents(scoring.events)) {
    events = DensitiesOf(scoring, {figures.lightsOff, figures.lightsOn});
  } else if (path != o.files[0]) {
    EventOptions options;
    options.scoringPath = path;
    // The figures stand without the events: a recording whose EEG cannot be
    // searched is told of, not a failure of the report.
    try {
      const NightEvents found = DetectNightEvents(o.files[0], options);
      // Seconds to add to a time in the recording to get the scoring's. If the recording starts 60
      // s after the scoring, shift is 60: lights off at 300 s in the scoring are 240 s in the
      // recording, and a spindle found at 10 s belongs at 70 s. The window is moved one way here,
      // the events the other way below.
      const double shift = RecordingOffset(scoring.start, found.start, found.startFraction);
      events = DensitiesOf(found, {figures.lightsOff - shift, figures.lightsOn - shift});
      for (ScoredEvent event : DetectedEvents(found)) {
        event.onset += shift;
        // If the recording starts 60 s before the scoring, an event at 20 s lands at -40 s, ahead
        // of the first epoch, and is left out of the drawing.
        if (event.onset >= 0)
          shown.events.push_back(std::move(event));
      }
    } catch (const SleepError &error) {
      std::fprintf(stderr, "quelvo-sleep: no event densities: %s\n", error.what());
    }
  }
  // Null tells the writers that there are no densities to show. The pointer leads into the local
  // above, which outlives the calls below.
  const EventDensities *densities = events ? &*events : nullptr;
  // The PDF comes first: if it fails, the exception leaves before JSON, CSV or the table go out.
  if (o.pdf)
    WriteReport(o, path, shown, figures, events, argc, argv);
  if (o.json)
    Emit(*o.json, FiguresJson(figures, densities));
  if (o.csv)
    Emit(*o.csv, FiguresCsv(figures, nullptr, densities));
  if (!ToStandardOutput(o)) {
    std::fputs(FiguresTable(figures, scoring.start, densities).c_str(), stdout);
    if (o.pdf)
      std::printf("\nThe report written to %s\n", o.pdf->c_str());
  }
  return 0;
}

int CompareCommand(const Options &o) {
  Expect(o, 2, "compare");
  // Either side may be named by its recording, whose scoring is then read.
  const Scoring reference = ReadScoring(ResolveScoringPath(o.files[0]));
  const Scoring other = ReadScoring(ResolveScoringPath(o.files[1]));
  const Agreement agreement = Compare(reference, other);
  // With no epoch in common there is nothing to take a share of, so this ends as an error before
  // any output.
  if (agreement.epochs == 0)
    throw SleepError(o.files[0] + " and " + o.files[1] + " have no epoch scored in both");
  if (o.json)
    Emit(*o.json, AgreementJson(agreement));
  if (!ToStandardOutput(o))
    std::fputs(AgreementTable(agreement).c_str(), stdout);
  return 0;
}

int Consensus(const Options &o) {
  if (o.files.size() < 2)
    Usage("consensus takes at least two scorings");
  std::vector<Scoring> panel;
  for (const std::string &file : o.files)
    panel.push_back(ReadScoring(ResolveScoringPath(file)));
  std::optional<Scoring> candidate;
  // Runs parallel to the scorers: the panel in the order given, then the candidate. With three
  // files and --judge the candidate is names[3]. JudgePanel, the JSON and the table all get this
  // same list, so the order must not change in between.
  std::vector<std::string> names = o.files;
  if (o.judge) {
    candidate = ReadScoring(ResolveScoringPath(*o.judge));
    names.push_back(*o.judge);
  }
  // A null candidate means that nobody is judged beside the panel. Clock times count from the
  // first scoring's start, which the size check above makes sure exists, and a bad time ends here
  // before --out is written.
  const Panel judged = JudgePanel(panel, candidate ? &*candidate : nullptr,
                                  Lights(o.lightsOff, panel[0], "--lights-off"),
                                  Lights(o.lightsOn, panel[0], "--lights-on"), names);
  if (o.out)
    WriteScoringByName(judged.consensus, *o.out);
  if (o.json)
    Emit(*o.json, PanelJson(judged, names));
  if (!ToStandardOutput(o)) {
    std::fputs(PanelTable(judged, names, panel[0].start).c_str(), stdout);
    if (o.out)
      std::printf("\nThe consensus written to %s\n", o.out->c_str());
  }
  return 0;
}

int SpectrogramCommand(const Options &o) {
  Expect(o, 1, "spectrogram");
  if (!o.csv)
    Usage("spectrogram needs --csv FILE");
  // The EMG goes on as an optional, so that "not given" and "none" stay apart. For the EEG both
  // become the empty text.
  const NightSpectrogram night = ComputeSpectrogram(o.files[0], o.eeg.value_or(""), o.emg);
  if (!night.notice.empty())
    std::fprintf(stderr, "quelvo-sleep: %s: %s\n", o.files[0].c_str(), night.notice.c_str());
  Emit(*o.csv, SpectrogramCsv(night));
  if (*o.csv != "-") {
    // The sum is the number of valid epochs as long as each flag is 0 or 1.
    size_t valid = 0;
    for (const uint8_t v : night.valid)
      valid += v;
    // The joined text in the conditional is a temporary. Its c_str() can be printed because the
    // temporary lives until the end of the whole call; moved into a pointer variable first, it
    // would dangle.
    std::printf("%zu epochs (%zu valid) of \"%s\"%s written to %s\n", night.Epochs(), valid,
                night.eegLabel.c_str(),
                night.emgLabel.empty() ? ", no EMG" : (" and \"" + night.emgLabel + "\"").c_str(),
                o.csv->c_str());
  }
  return 0;
}

// A file name's ending from its last dot, in lower case ("" without one).
std::string Extension(const std::string &path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is defined only for unsigned char values and EOF, so a byte above 127, as in a UTF-8
  // name, must not reach it as a negative char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Whether `path` is a recording with signals, not a scoring alone.
bool HasSignals(const std::string &path) {
  // The ending is tested first, so a CSV or text scoring is not opened as EDF. An .edf file whose
  // Signals() is 0 counts as a scoring.
  const std::string extension = Extension(path);
  return (extension == ".edf" || extension == ".bdf") && quelvo::edf::EdfReader(path).Signals() > 0;
}

// The lights a recording's own annotations give, for a scoring without its
// own, in the scoring's seconds.
void TakeLights(const std::string &recording, Scoring &scoring) {
  // One light of its own is enough to leave the scoring as it is, so lights from two sources are
  // not mixed.
  if (scoring.lightsOff || scoring.lightsOn)
    return;
  const quelvo::edf::EdfReader file(recording);
  // ANONYMOUS_START is a placeholder, not a clock time. It is passed on as no start, so that no
  // offset is worked out from it.
  const auto start =
      file.Start() == ANONYMOUS_START ? std::nullopt : std::optional<CivilTime>(file.Start());
  const double shift = RecordingOffset(scoring.start, start, file.StartFraction());
  for (const quelvo::edf::EdfAnnotation &a : file.Annotations()) {
    // Keeps the first lights-off and the last lights-on. With annotations in time order, off at
    // 600 and 900 s and on at 27000 and 28800 s give 600 to 28800 s, before the shift is added.
    const AnnotationKind kind = ReadAnnotation(a.text).kind;
    if (kind == AnnotationKind::LightsOff && !scoring.lightsOff)
      scoring.lightsOff = a.onset + shift;
    else if (kind == AnnotationKind::LightsOn)
      scoring.lightsOn = a.onset + shift; // the last one
  }
}

int Plot(const Options &o, int argc, char **argv) {
  Expect(o, 1, "plot");
  if (!o.output)
    Usage("plot needs -o PICTURE.png or PICTURE.pdf");
  // Holds the ending, not the picture. It is tested before the night is read, so a wrong name is
  // told of at once and not after the computing.
  const std::string picture = Extension(*o.output);
  const bool pdf = picture == ".pdf";
  if (!pdf && picture != ".png")
    Usage("plot writes PICTURE.png or PICTURE.pdf");
  const std::string &file = o.files[0];
  const bool recording = HasSignals(file);
  // Below, either night is set, with or without a scoring, or night is empty and scoring is set.
  // The painting and the last message rely on this when they read *scoring unchecked.
  std::optional<NightSpectrogram> night;
  std::optional<Scoring> scoring;
  std::string scoringPath;
  if (recording) {
    night = ComputeSpectrogram(file, o.eeg.value_or(""), o.emg, o.scoring);
    if (!night->notice.empty())
      std::fprintf(stderr, "quelvo-sleep: %s: %s\n", file.c_str(), night->notice.c_str());
    // A scoring named by the user goes to ReadScoring in any case; the recording's own is taken
    // only if it can be opened, and without it the night is drawn unscored.
    scoringPath = o.scoring ? *o.scoring : ScoringPathFor(file);
    if (o.scoring || std::ifstream(scoringPath).good()) {
      scoring = ReadScoring(scoringPath);
      TakeLights(file, *scoring);
    }
  } else {
    // A scoring alone: its hypnogram.
    if (o.scoring || o.eeg || o.emg)
      Usage("a scoring alone takes no --scoring, --eeg or --emg");
    scoringPath = file;
    scoring = ReadScoring(file);
  }
  const auto application = GuiWithoutDisplay(argc, argv);
  const QString name = QString::fromStdString(file.substr(file.find_last_of('/') + 1));
  const QSize size(o.width, o.height);
  // Shared by both formats, so that PDF and PNG show the same drawing.
  const auto paint = [&](QPainter &painter) {
    if (night)
      PaintNight(painter, size, *night, scoring, name);
    else
      PaintScoring(painter, size, *scoring, name);
  };
  // Drawn into memory and written whole, so that a failed write leaves the
  // earlier file as it was.
  QByteArray bytes;
  // Writes into bytes, which has to be declared before it so as to outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bool drawn = false;
  if (pdf) {
    // One page the picture's size, a point a pixel: lines and text stay
    // sharp at any zoom.
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one unit of the painter is one point. A size of 1400 by 640 gives a page
    // of 1400 by 640 points, and the painting can use the PNG's coordinates.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator("quelvo-sleep");
    QPainter painter;
    // If begin fails, drawn stays false and the check below throws. end() completes the document
    // in the buffer, so it has to come before bytes is read.
    if (painter.begin(&writer)) {
      paint(painter);
      drawn = painter.end();
    }
  } else {
    QImage image(size, QImage::Format_RGB32);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      paint(painter);
    }
    drawn = image.save(&buffer, "PNG");
  }
  if (!drawn || bytes.isEmpty())
    throw SleepError(*o.output + ": the picture could not be drawn");
  WriteWholeFile(*o.output, bytes.toStdString());
  if (night)
    std::printf("%s written (%zu epochs%s)\n", o.output->c_str(), night->Epochs(),
                scoring ? (", scoring " + scoringPath).c_str() : ", no scoring");
  else
    std::printf("%s written (the hypnogram of %zu epochs)\n", o.output->c_str(),
                scoring->stages.size());
  return 0;
}

int Convert(const Options &o) {
  Expect(o, 2, "convert");
  // Read under the name given, without ResolveScoringPath: here a recording does not stand for the
  // scoring beside it.
  Scoring scoring = ReadScoring(o.files[0]);
  // Lights given here are the ones written.
  if (o.lightsOff)
    scoring.lightsOff = Time(*o.lightsOff, scoring, "--lights-off");
  if (o.lightsOn)
    scoring.lightsOn = Time(*o.lightsOn, scoring, "--lights-on");
  const std::string &out = o.files[1];
  // Refused before anything is written, so a wrong ending leaves no file behind.
  if (!HasScoringFormat(out))
    Usage("convert writes OUTPUT.edf, OUTPUT.csv or OUTPUT.txt");
  WriteScoringByName(scoring, out);
  std::printf("%zu epochs written to %s\n", scoring.stages.size(), out.c_str());
  return 0;
}

// Shared by Events and Epochs. Parse refuses --stages for epochs, so there the list stays empty.
EventOptions EventOptionsOf(const Options &o) {
  EventOptions options;
  options.eegLabel = o.eeg.value_or("");
  options.scoringPath = o.scoring;
  options.stages = o.stages;
  return options;
}

int Events(const Options &o, EventKind kind) {
  Expect(o, 1, kind == EventKind::Spindle ? "spindles" : "slow-waves");
  EventOptions options = EventOptionsOf(o);
  // Switches on the kind asked for and the other one off. Epochs leaves both flags at their
  // defaults instead.
  options.spindles = kind == EventKind::Spindle;
  options.slowWaves = kind == EventKind::SlowWave;
  const NightEvents night = DetectNightEvents(o.files[0], options);
  // Made once for two uses: the --csv file, or the table on standard output when no output option
  // is given. With --edf alone the summary line is printed, not the table.
  const std::string csv = EventsCsv(night, kind);
  if (o.csv)
    Emit(*o.csv, csv);
  if (o.json)
    Emit(*o.json, EventsJson(night, kind));
  if (o.edf)
    WriteEventsEdf(night, kind, *o.edf);
  if (ToStandardOutput(o))
    return 0;
  const size_t count = kind == EventKind::Spindle ? night.spindles.size() : night.slowWaves.size();
  const char *name = kind == EventKind::Spindle ? "spindles" : "slow waves";
  if (!o.csv && !o.json && !o.edf) {
    std::fputs(csv.c_str(), stdout);
    return 0;
  }
  std::printf("%zu %s in \"%s\"%s\n", count, name, night.eegLabel.c_str(),
              night.scoring ? (", scoring " + night.scoringPath).c_str() : ", no scoring");
  return 0;
}

int Epochs(const Options &o) {
  Expect(o, 1, "epochs");
  if (!o.csv)
    Usage("epochs needs --csv FILE");
  const NightEvents night = DetectNightEvents(o.files[0], EventOptionsOf(o));
  // The recording is read a second time with the same EEG label and scoring, so that EpochsCsv can
  // put events and band powers of one epoch in one row. The empty text asks for no EMG, which this
  // table does not use.
  const NightSpectrogram power =
      ComputeSpectrogram(o.files[0], o.eeg.value_or(""), std::string(), o.scoring);
  Emit(*o.csv, EpochsCsv(night, power));
  if (*o.csv != "-")
    std::printf("%zu epochs of \"%s\"%s written to %s\n", night.epochStages.size(),
                night.eegLabel.c_str(),
                night.scoring ? (", scoring " + night.scoringPath).c_str() : ", no scoring",
                o.csv->c_str());
  return 0;
}

int Run(const std::string &command, const Options &o, int argc, char **argv) {
  if (command == "report")
    return Report(o, argc, argv);
  if (command == "compare")
    return CompareCommand(o);
  if (command == "consensus")
    return Consensus(o);
  if (command == "spectrogram")
    return SpectrogramCommand(o);
  if (command == "plot")
    return Plot(o, argc, argv);
  if (command == "spindles")
    return Events(o, EventKind::Spindle);
  if (command == "slow-waves")
    return Events(o, EventKind::SlowWave);
  if (command == "epochs")
    return Epochs(o);
  // Reached for convert alone, as main has refused unknown names. A new command needs a branch
  // above, or it would run as convert.
  return Convert(o);
}

} // namespace

int main(int argc, char **argv) {
  // Over a file-size limit a write then fails with its reason, and the
  // earlier file stays, instead of the signal killing the command mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2)
    Usage("a command is needed: report, compare, consensus, spectrogram, plot, convert, "
          "spindles, slow-waves or epochs");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (Accepted(command) == " ")
    Usage("unknown command \"" + command + "\"");
  try {
    const Options o = Parse(argc, argv);
    // The status is held back until standard output is flushed, since a write error may show only
    // when the buffer is emptied. It then gives way to 1 through the catch below.
    const int status = Run(command, o, argc, argv);
    // A result that did not reach its reader is a failure (a full disk, a
    // closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
      throw SleepError("standard output cannot be written");
    return status;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quelvo-sleep: %s\n", error.what());
    return 1;
  }
}
