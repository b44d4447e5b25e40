// Reading a scoring from EDF+ annotations, CSV or plain text.
#include "EdfReader.h"
#include "ScoringFiles.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace quelvo::sleep {
namespace {

// How far an onset may lie from the epoch grid and still be on it: EDF+
// writes onsets as decimals, which are exact to far better than this.
constexpr double GRID_TOLERANCE = 1e-3;

// "FILE: WHERE: WHAT" (or "FILE: WHERE WHAT" for a `what` that goes on the
// sentence).
SleepError Fault(const std::string &path, const std::string &where, const std::string &what) {
  // No separator is put between `where` and `what`, so the caller starts `what` with ": " or with
  // a blank. The error is returned and not thrown, which leaves the `throw` visible at the call.
  std::string text = path;
  text += ": ";
  text += where;
  text += what;
  return SleepError(text);
}

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Stages placed on the epoch grid, each epoch by one source at most.
class EpochGrid {
public:
  explicit EpochGrid(std::string path) : m_path(std::move(path)) {}

  // `where` names the source in errors ("annotation 3 "Sleep stage W" at
  // 120 s", "line 4").
  void Place(double onset, double duration, Stage stage, const std::string &where) {
    // Onset and duration become epoch units here: an onset of 120 s and a duration of 60 s give
    // first = 4 and count = 2, which fills the epochs with index 4 and 5. The checks below run
    // before anything is stored.
    const double first = onset / EPOCH_SECONDS;
    const double count = duration / EPOCH_SECONDS;
    if (onset < 0)
      throw SleepError(m_path + ": " + where + " lies before the start (onset " + Number(onset) +
                       " s)");
    // This bound is tested on the doubles, before the rounding to integers below, because llround
    // has no defined result for a value too large for its type.
    if (first + count > static_cast<double>(MAX_EPOCHS))
      throw SleepError(m_path + ": " + where + " reaches past " + std::to_string(MAX_EPOCHS) +
                       " epochs (a year)");
    // The distance to the nearest epoch is multiplied back into seconds, as the tolerance is in
    // seconds: an onset of 30.0004 s is taken as epoch index 1, one of 31 s is refused.
    if (std::abs(first - std::round(first)) * EPOCH_SECONDS > GRID_TOLERANCE)
      throw SleepError(m_path + ": " + where + " does not start on the 30-s epoch grid (onset " +
                       Number(onset) + " s)");
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones. Callers that read 0 as "one epoch" must replace it before they call.
    if (!(duration > 0) || std::abs(count - std::round(count)) * EPOCH_SECONDS > GRID_TOLERANCE)
      throw SleepError(m_path + ": " + where + " does not last a whole number of 30-s epochs (" +
                       Number(duration) + " s)");
    // Rounded, not cut off: an onset of 29.9996 s is within the tolerance of epoch index 1, and a
    // plain cast would put it at 0.
    const auto from = static_cast<size_t>(std::llround(first));
    const auto n = static_cast<size_t>(std::llround(count));
    if (from + n > MAX_EPOCHS)
      throw SleepError(m_path + ": " + where + " reaches past " + std::to_string(MAX_EPOCHS) +
                       " epochs (a year)");
    // The grid grows to the furthest epoch placed so far. Epochs that no source covers keep the
    // owner -1 and the stage Unscored, so gaps between sources need no step of their own, and
    // sources may come in any order.
    if (m_owner.size() < from + n) {
      m_owner.resize(from + n, -1);
      m_stages.resize(from + n, Stage::Unscored);
    }
    for (size_t e = from; e < from + n; ++e) {
      // An epoch that already has an owner is an error even if both sources give the same stage.
      // The message names both sources and counts the epoch from 1, as a user would.
      if (m_owner[e] >= 0)
        throw SleepError(m_path + ": " + where + " overlaps " +
                         m_where[static_cast<size_t>(m_owner[e])] + " (epoch " +
                         std::to_string(e + 1) + ")");
      // The owner is the index that `where` gets in m_where once the loop is done, so the
      // push_back must stay after the loop and happen once per call.
      m_owner[e] = static_cast<long>(m_where.size());
      m_stages[e] = stage;
    }
    m_where.push_back(where);
  }
  // Asks whether a source was placed, not whether stages are left, so Take() does not change the
  // answer.
  bool Empty() const { return m_where.empty(); }
  // Moves the stages out, so it is the last step, after every Place().
  std::vector<Stage> Take() { return std::move(m_stages); }

private:
  // 2880 epochs of 30 s make one day, so the limit is 366 days or 1054080 epochs. It keeps a
  // mistyped onset from making the vectors huge.
  static constexpr size_t MAX_EPOCHS = size_t{366} * 2880;
  std::string m_path;
  std::vector<Stage> m_stages;
  // Runs parallel to m_stages: the index into m_where of the source that filled the epoch, or -1
  // for none.
  std::vector<long> m_owner;
  std::vector<std::string> m_where;
};

// The earliest "Lights off" and the latest "Lights on", by time whatever
// the order in the file.
void TakeLights(Scoring &scoring, AnnotationKind kind, double onset) {
  // value_or(onset) makes the first light its own rival, so it is taken as it is. With "Lights
  // off" at 300 s and then at 60 s, 60 s stays. A kind other than LightsOff counts as lights on,
  // so callers pass just these two.
  if (kind == AnnotationKind::LightsOff)
    scoring.lightsOff = std::min(scoring.lightsOff.value_or(onset), onset);
  else
    scoring.lightsOn = std::max(scoring.lightsOn.value_or(onset), onset);
}

// Sorts the annotations by their meaning: stages go to the grid, lights to TakeLights, and other
// texts become events. A scoring comes back only if at least one stage was placed; a file with
// nothing but events or lights is an error.
Scoring ReadEdf(const std::string &path) {
  const edf::EdfReader file(path);
  Scoring scoring;
  // EDF+ writes X for an unknown part of the patient field, so four of them mean that nothing is
  // known and the subject stays unset.
  if (file.Header().patient != "X X X X")
    scoring.subject = file.Header().patient;
  // The anonymous start is a placeholder and not a time, so the scoring is left without a start.
  // WriteScoringEdf puts the same value in when there is no start, which makes the two agree.
  if (const CivilTime start = file.Start(); !(start == ANONYMOUS_START)) {
    if (!IsValid(start))
      throw SleepError(path + ": the start date " + IsoText(start) + " is no date");
    scoring.start = start;
  }
  EpochGrid grid(path);
  const auto &annotations = file.Annotations();
  for (size_t n = 0; n < annotations.size(); ++n) {
    const edf::EdfAnnotation &a = annotations[n];
    // Built for each annotation, as the grid keeps it: a later overlap has to name the earlier
    // annotation as well.
    const std::string where =
        "annotation " + std::to_string(n + 1) + " \"" + a.text + "\" at " + Number(a.onset) + " s";
    const AnnotationMeaning meaning = ReadAnnotation(a.text);
    switch (meaning.kind) {
    case AnnotationKind::Stage:
      // No duration, or one of 0 as files in the wild write it: one epoch.
      grid.Place(a.onset, a.duration <= 0 ? EPOCH_SECONDS : a.duration, meaning.stage, where);
      break;
    // A text that looks like a stage but names none stops the reading. Kept as an event, it would
    // leave its epochs unscored without a word.
    case AnnotationKind::UnknownStage:
      throw Fault(path, where, " names no known sleep stage");
    case AnnotationKind::LightsOff:
    case AnnotationKind::LightsOn:
      TakeLights(scoring, meaning.kind, a.onset);
      break;
    // Empty texts are dropped. A negative duration, which stands for none, becomes 0, so an
    // event's duration is not negative from here on.
    case AnnotationKind::Other:
      if (!a.text.empty())
        scoring.events.push_back({a.onset, std::max(a.duration, 0.0), a.text});
      break;
    }
  }
  if (grid.Empty())
    // A recording stands for its scoring file, which is not there.
    throw SleepError(file.Signals() > 0
                         ? path + ": no scoring found for it (" + ScoringPathFor(path) +
                               " does not exist, and it holds no sleep stage "
                               "annotation itself)"
                         : path + ": holds no sleep stage annotation");
  scoring.stages = grid.Take();
  // Events are kept in order of onset, which QSLP_AddScoringEvent relies on for its binary search.
  // The stable sort leaves events with the same onset in file order.
  std::stable_sort(scoring.events.begin(), scoring.events.end(),
                   [](const ScoredEvent &a, const ScoredEvent &b) { return a.onset < b.onset; });
  return scoring;
}

// A field without blanks and quotation marks around it.
std::string Trimmed(std::string_view text) { return std::string(Trim(text, " \t\r\n\"")); }

// Splits at every comma and keeps empty fields: "3,,N2" gives three, and a comma at the end adds
// an empty last one. Positions therefore match the header's, and an empty line still gives one
// field.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::string_view rest = line;
  while (true) {
    const auto comma = rest.find(',');
    fields.push_back(Trimmed(rest.substr(0, comma)));
    if (comma == std::string_view::npos)
      return fields;
    rest = rest.substr(comma + 1);
  }
}

// The whole text must be a number: "30s" stops before the end and fails. from_chars does not
// depend on the locale, so the decimal point is a point everywhere. It does accept "inf" and
// "nan", hence the check for a finite value. On failure `value` may have been changed, so callers
// must not use it.
bool ParseDouble(const std::string &text, double &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         std::isfinite(value);
}

// A stage as a CSV cell may give it: a short token or an annotation text.
std::optional<AnnotationMeaning> CellMeaning(const std::string &cell) {
  // Short tokens are tried before annotation texts. Lights come back with their own kind, while
  // unknown stages and other texts give nothing, so ReadCsv has a single test for a bad cell.
  if (const auto stage = StageFromToken(cell))
    return AnnotationMeaning{AnnotationKind::Stage, *stage};
  const AnnotationMeaning meaning = ReadAnnotation(cell);
  if (meaning.kind == AnnotationKind::UnknownStage || meaning.kind == AnnotationKind::Other)
    return std::nullopt;
  return meaning;
}

// A row's date "YYYY-MM-DD" and clock time "HH:MM:SS", and the row's place.
std::pair<CivilTime, size_t> StartOf(const std::string &path, const std::string &where,
                                     const std::string &date, const std::string &clock,
                                     size_t row) {
  CivilTime t;
  char end = 0;
  // The %c at the end catches anything after the last number: "23:10:05" fills three values,
  // "23:10:05x" fills four and is refused. The widths also limit the digits taken. IsValid then
  // refuses numbers in the right form that are no real time.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &end) != 3 ||
      std::sscanf(clock.c_str(), "%2d:%2d:%2d%c", &t.hour, &t.minute, &t.second, &end) != 3 ||
      !IsValid(t))
    throw Fault(path, where, ": \"" + date + " " + clock + "\" is no date and clock time");
  return {t, row};
}

// Two passes: the first reads each line into a Row, the second places the rows. They cannot be
// one, because whether epochs count from 0 or from 1 is known only after the last line.
// ReadScoring has made sure that lines[0] exists and is not blank.
Scoring ReadCsv(const std::string &path, const std::vector<std::string> &lines) {
  std::vector<std::string> header = Fields(lines[0]);
  for (auto &name : header)
    name = Lower(name);
  // Finds the column by the first of the names that the header has, or gives -1. With the header
  // "epoch,stage", column({"stage"}) is 1.
  const auto column = [&](std::initializer_list<const char *> names) -> long {
    for (const char *name : names) {
      const auto it = std::find(header.begin(), header.end(), name);
      if (it != header.end())
        return it - header.begin();
    }
    return -1;
  };
  const long onsetColumn = column({"onset", "onset_s"});
  const long durationColumn = column({"duration", "duration_s"});
  const long epochColumn = column({"epoch"});
  const long stageColumn = column({"stage"});
  const long clockColumn = column({"clock_time"});
  const long dateColumn = column({"date"});
  // Seconds are used only when both onset and duration are there, and they win over an epoch
  // column. The header that WriteScoringCsv writes has onset_s but no duration, so its stage rows
  // go by epoch number.
  const bool byOnset = onsetColumn >= 0 && durationColumn >= 0;
  if (stageColumn < 0 || (!byOnset && epochColumn < 0))
    throw SleepError(path + ": line 1: a CSV header must name the columns onset,duration,stage "
                            "or epoch,stage");

  struct Row {
    double onset, duration;
    AnnotationMeaning meaning;
    std::string where;
    bool seconds; // onset in seconds, not an epoch number
  };
  // The date and clock time of the first stage row, and its place among the
  // rows, for the start.
  std::optional<std::pair<CivilTime, size_t>> start;
  std::vector<Row> rows;
  bool fromZero = false;
  for (size_t n = 1; n < lines.size(); ++n) {
    // Blank lines are passed over but still counted by n, so the line numbers in errors match the
    // file.
    if (Trimmed(lines[n]).empty())
      continue;
    const std::string where = "line " + std::to_string(n + 1);
    const std::vector<std::string> fields = Fields(lines[n]);
    // A row may be shorter than the header as long as the columns it needs are there; the error
    // comes when a missing one is asked for.
    const auto cell = [&](long c) -> const std::string & {
      if (static_cast<size_t>(c) >= fields.size())
        throw Fault(path, where,
                    ": has " + std::to_string(fields.size()) + " fields where the header names " +
                        std::to_string(header.size()));
      return fields[static_cast<size_t>(c)];
    };
    const std::string &stageText = cell(stageColumn);
    const auto meaning = CellMeaning(stageText);
    if (!meaning)
      throw Fault(path, where, ": unknown stage \"" + stageText + "\"");
    Row row{0, EPOCH_SECONDS, *meaning, where, false};
    const bool lights =
        meaning->kind == AnnotationKind::LightsOff || meaning->kind == AnnotationKind::LightsOn;
    // A lights row may leave its epoch cell empty, so it is read by its seconds even in a file
    // that goes by epoch number.
    if (byOnset || (lights && onsetColumn >= 0)) {
      // Lights in our own CSV: their seconds, as they have no epoch.
      if (!ParseDouble(cell(onsetColumn), row.onset) ||
          (byOnset && !ParseDouble(cell(durationColumn), row.duration)))
        throw Fault(path, where, ": the onset and duration must be seconds");
      if (row.duration == 0) // as EDF+ files in the wild write "one epoch"
        row.duration = EPOCH_SECONDS;
      row.seconds = true;
    } else {
      double epoch = 0;
      // Until the second pass, row.onset holds the epoch number itself; row.seconds stays false to
      // say so. The duration remains the one epoch set above.
      if (!ParseDouble(cell(epochColumn), epoch) || epoch < 0 || epoch != std::floor(epoch))
        throw Fault(path, where, ": \"" + cell(epochColumn) + "\" is no epoch number");
      fromZero = fromZero || epoch == 0;
      row.onset = epoch;
    }
    // The clock and date are read from the fields directly and not through cell(), since a row
    // without them is no error. An empty clock, as WriteScoringCsv leaves it when the start is
    // unknown, is skipped too. rows.size() is the index this row gets at the push_back below.
    if (!start && !lights && clockColumn >= 0 && dateColumn >= 0 &&
        static_cast<size_t>(std::max(clockColumn, dateColumn)) < fields.size() &&
        !fields[static_cast<size_t>(clockColumn)].empty())
      start = StartOf(path, where, fields[static_cast<size_t>(dateColumn)],
                      fields[static_cast<size_t>(clockColumn)], rows.size());
    rows.push_back(row);
  }
  Scoring scoring;
  EpochGrid grid(path);
  // Epochs are numbered from 1, or from 0 in a file that has an epoch 0.
  const auto onsetOf = [&](const Row &row) {
    // Epoch 3 starts at (3 - 1) * 30 = 60 s, or at 90 s when the file has an epoch 0.
    return row.seconds ? row.onset : (row.onset - (fromZero ? 0 : 1)) * EPOCH_SECONDS;
  };
  // The clock time found belongs to that row and not to the start, so the row's onset is taken
  // off: 23:01:00 at epoch 3, counted from 1, means a start at 23:00:00.
  if (start)
    scoring.start = Later(start->first, -onsetOf(rows[start->second]));
  // Rows may stand in any order and leave epochs out; the grid puts them in place and refuses
  // doubles.
  for (const Row &row : rows) {
    const double onset = onsetOf(row);
    if (row.meaning.kind == AnnotationKind::LightsOff ||
        row.meaning.kind == AnnotationKind::LightsOn) {
      TakeLights(scoring, row.meaning.kind, onset);
    } else {
      grid.Place(onset, row.duration, row.meaning.stage, row.where);
    }
  }
  if (grid.Empty())
    throw SleepError(path + ": holds no scored epoch");
  scoring.stages = grid.Take();
  return scoring;
}

// One stage per line, so the line number is the epoch number. Blank lines at the end are dropped,
// but one in the middle goes to StageFromToken like the others: skipping it would move the later
// stages forward by an epoch. Start, lights and events have no place in this form and stay unset.
Scoring ReadText(const std::string &path, const std::vector<std::string> &lines) {
  size_t last = lines.size();
  while (last > 0 && Trimmed(lines[last - 1]).empty())
    --last;
  Scoring scoring;
  scoring.stages.reserve(last);
  for (size_t n = 0; n < last; ++n) {
    const auto stage = StageFromToken(lines[n]);
    if (!stage)
      throw SleepError(path + ": line " + std::to_string(n + 1) + ": unknown stage \"" +
                       Trimmed(lines[n]) + "\"");
    scoring.stages.push_back(*stage);
  }
  return scoring;
}

} // namespace

// The kind of file is told by its content, not by its name: first the EDF or BDF signature, then a
// comma in the first line for CSV, and plain text for the rest.
Scoring ReadScoring(const std::string &path) {
  std::error_code error;
  // Asked first, because on some systems a folder can be opened like a file and fails only when
  // read. The form with an error code does not throw; if the question itself fails, the opening
  // below reports it.
  if (std::filesystem::is_directory(path, error))
    throw SleepError(path + ": is a folder, not a scoring");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw SleepError(path + ": cannot be opened (no such file, or no permission)");
  std::string start(8, '\0');
  in.read(start.data(), 8);
  // A file shorter than 8 bytes is cut to what was read, so the padding of zero bytes does not
  // take part in the comparison.
  start.resize(static_cast<size_t>(in.gcount()));
  // An EDF header begins with "0" and seven blanks, a BDF header with the byte 255 and "BIOSEMI".
  // The literal is in two parts because the B would otherwise be read as a further hex digit of
  // \xff.
  if (start == "0       " || start == "\xff"
                                      "BIOSEMI")
    return ReadEdf(path);
  // A file shorter than 8 bytes has set the fail state, in which seekg does nothing, so the state
  // is cleared before going back to the start.
  in.clear();
  in.seekg(0);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // The file is open in binary mode, so the carriage return of Windows line ends is still there
    // and is taken off here.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
  }
  // The byte-order mark that spreadsheet programs put before UTF-8 text.
  constexpr std::string_view BOM = "\xef\xbb\xbf";
  if (!lines.empty() && lines[0].compare(0, BOM.size(), BOM) == 0)
    lines[0].erase(0, BOM.size());
  const auto firstLine = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string &l) { return !Trimmed(l).empty(); });
  if (firstLine == lines.end())
    throw SleepError(path + ": empty file");
  // Refused and not skipped, since ReadCsv takes its header from lines[0] and ReadText counts
  // epochs from it.
  if (firstLine != lines.begin())
    throw SleepError(path + ": line 1: empty line before the scoring");
  if (lines[0].find(',') != std::string::npos)
    return ReadCsv(path, lines);
  return ReadText(path, lines);
}

// Replaces the extension: "a/night.edf" gives "a/night.scoring.edf". A dot counts only after the
// last slash, so "v1.2/night" has no extension and just gets the ending added.
std::string ScoringPathFor(const std::string &recording) {
  const auto slash = recording.find_last_of('/');
  const auto dot = recording.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? recording.substr(0, dot) : recording) + ".scoring.edf";
}

std::string ResolveScoringPath(const std::string &path) {
  // Only a recording (an EDF or BDF file, not a scoring) stands for its
  // scoring; any other file is read as itself.
  if (EndsWithIgnoringCase(path, ".scoring.edf") ||
      !(EndsWithIgnoringCase(path, ".edf") || EndsWithIgnoringCase(path, ".bdf")))
    return path;
  // Without a readable scoring beside it, the recording's own path is returned. ReadScoring then
  // looks for stages in the recording itself, and its error names the file that was expected.
  const std::string beside = ScoringPathFor(path);
  return std::ifstream(beside).good() ? beside : path;
}

// A path given by the caller must be readable, and a failure there throws. The derived path is
// optional: if it cannot be opened, the result is empty, but a file that is there and broken still
// throws.
std::optional<Scoring> ScoringOfRecording(const std::string &recording,
                                          const std::optional<std::string> &scoringPath) {
  const std::string path = scoringPath.value_or(ScoringPathFor(recording));
  if (!scoringPath && !std::ifstream(path).good())
    return std::nullopt;
  return ReadScoring(path);
}

// Adds to a copy of the recording's annotations those events of the scoring that mark bad signal.
// They go at the end, not in order of time. A null scoring adds nothing.
std::vector<edf::EdfAnnotation> WithScoringArtefacts(const edf::EdfReader &recording,
                                                     const Scoring *scoring) {
  std::vector<edf::EdfAnnotation> all = recording.Annotations();
  if (scoring == nullptr)
    return all;
  // The scoring's seconds count from its own start; the recording's from
  // its first sample.
  const auto start = recording.Start() == ANONYMOUS_START
                         ? std::nullopt
                         : std::optional<CivilTime>(recording.Start());
  // Subtracting the shift turns scoring seconds into recording seconds: with a shift of 30, an
  // event at 100 s goes to 70 s. An anonymous recording start is passed as no start, so that the
  // placeholder is not compared with a real time.
  const double shift = RecordingOffset(scoring->start, start, recording.StartFraction());
  for (const ScoredEvent &e : scoring->events)
    if (edf::IsBadAnnotation(e.text))
      all.push_back({e.onset - shift, e.duration, e.text});
  return all;
}

} // namespace quelvo::sleep
