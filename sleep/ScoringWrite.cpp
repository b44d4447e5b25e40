// Writing a scoring as an annotation-only EDF+ file or as CSV, whole or not
// at all.
#include "AtomicFile.h"
#include "ScoringFiles.h"
#include "Text.h"

#include <edflib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quelvo::sleep {
namespace {

// EDFlib keeps its open files in one table without a lock of its own: every
// open and close holds this one.
std::mutex &EdflibLock() {
  static std::mutex lock;
  return lock;
}

// The shortest text that reads back as the same seconds.
std::string Number(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// EDFlib's annotation times are in units of 100 us.
long long EdfTime(double seconds) { return std::llround(seconds * 10000); }

// EDFlib does not report a write that failed (a full disk) when it closes
// the file, so what was written is read back before it replaces anything.
void CheckWritten(const Scoring &scoring, const std::string &written, const std::string &path) {
  const auto same = [](std::optional<double> a, std::optional<double> b) {
    return a.has_value() == b.has_value() && (!a || std::abs(*a - *b) < 1e-3);
  };
  try {
    const Scoring back = ReadScoring(written);
    if (back.stages == scoring.stages && back.start == scoring.start &&
        same(back.lightsOff, scoring.lightsOff) && same(back.lightsOn, scoring.lightsOn))
      return;
  } catch (const edf::EdfError &) {
    // Reported below, with the target's name.
  }
  throw SleepError(path + ": cannot be written (what was written does not read back whole; "
                          "is the disk full?); the file is as it was");
}

void CheckLights(const Scoring &scoring, const std::string &path) {
  for (const auto &lights : {scoring.lightsOff, scoring.lightsOn})
    if (lights && !std::isfinite(*lights))
      throw SleepError(path + ": the lights' times must be seconds from the start");
}

} // namespace

void WriteScoringEdf(const Scoring &scoring, const std::string &path) {
  CheckLights(scoring, path);
  // EDFlib writes no annotation before the file's start.
  for (const auto &[lights, name] :
       {std::pair{scoring.lightsOff, "lights off"}, std::pair{scoring.lightsOn, "lights on"}})
    if (lights && *lights < 0)
      throw SleepError(path + ": an EDF+ scoring cannot hold " + name + " before its start (" +
                       Number(*lights) + " s); give lights at or after the start");
  const CivilTime start = scoring.start.value_or(ANONYMOUS_START);
  if (!IsValid(start) || start.year < 1985 || start.year > 2084)
    throw SleepError(path + ": EDF+ cannot hold the start time " + IsoText(start) +
                     " (years 1985 to 2084)");
  AtomicFile file(path);
  {
    const std::lock_guard lock(EdflibLock());
    const int handle =
        edfopen_file_writeonly(file.TemporaryPath().c_str(), EDFLIB_FILETYPE_EDFPLUS, 0);
    if (handle < 0)
      throw SleepError(path + ": cannot be written (EDFlib error " + std::to_string(handle) + ")");
    bool written = edf_set_startdatetime(handle, start.year, start.month, start.day, start.hour,
                                         start.minute, start.second) == 0;
    const auto annotate = [&](double onset, double duration, const std::string &text) {
      written = written &&
                edfwrite_annotation_utf8(handle, EdfTime(onset),
                                         duration < 0 ? -1 : EdfTime(duration), text.c_str()) == 0;
    };
    for (size_t first = 0; first < scoring.stages.size();) {
      size_t end = first + 1;
      while (end < scoring.stages.size() && scoring.stages[end] == scoring.stages[first])
        ++end;
      annotate(static_cast<double>(first) * EPOCH_SECONDS,
               static_cast<double>(end - first) * EPOCH_SECONDS,
               StageAnnotation(scoring.stages[first]));
      first = end;
    }
    if (scoring.lightsOff)
      annotate(*scoring.lightsOff, -1, LIGHTS_OFF_TEXT);
    if (scoring.lightsOn)
      annotate(*scoring.lightsOn, -1, LIGHTS_ON_TEXT);
    written = edfclose_file(handle) == 0 && written;
    if (!written)
      throw SleepError(path + ": cannot be written (EDFlib refused the scoring)");
  }
  CheckWritten(scoring, file.TemporaryPath(), path);
  file.Commit();
}

void WriteScoringCsv(const Scoring &scoring, const std::string &path) {
  CheckLights(scoring, path);
  // The date column and the lights' rows (no epoch) carry what the reader
  // needs to give back the start and the lights.
  std::string text = "epoch,onset_s,clock_time,stage,date\n";
  text.reserve(text.size() + scoring.stages.size() * 36);
  const auto row = [&](const std::string &epoch, double onset, const char *stage) {
    char line[128];
    std::snprintf(line, sizeof line, "%s,%s,%s,%s,%s\n", epoch.c_str(), Number(onset).c_str(),
                  scoring.start ? ClockText(*scoring.start, onset).c_str() : "", stage,
                  scoring.start ? DateText(*scoring.start, onset).c_str() : "");
    text += line;
  };
  for (size_t e = 0; e < scoring.stages.size(); ++e)
    row(std::to_string(e + 1), static_cast<double>(e) * EPOCH_SECONDS,
        StageName(scoring.stages[e]));
  if (scoring.lightsOff)
    row("", *scoring.lightsOff, LIGHTS_OFF_TEXT);
  if (scoring.lightsOn)
    row("", *scoring.lightsOn, LIGHTS_ON_TEXT);
  WriteWholeFile(path, text);
}

void WriteScoringText(const Scoring &scoring, const std::string &path) {
  std::string text;
  text.reserve(scoring.stages.size() * 3);
  for (const Stage stage : scoring.stages)
    text += std::string(StageName(stage)) + "\n";
  WriteWholeFile(path, text);
}

bool HasScoringFormat(const std::string &path) {
  return EndsWithIgnoringCase(path, ".edf") || EndsWithIgnoringCase(path, ".csv") ||
         EndsWithIgnoringCase(path, ".txt");
}

void WriteScoringByName(const Scoring &scoring, const std::string &path) {
  if (EndsWithIgnoringCase(path, ".csv"))
    WriteScoringCsv(scoring, path);
  else if (EndsWithIgnoringCase(path, ".txt"))
    WriteScoringText(scoring, path);
  else if (EndsWithIgnoringCase(path, ".edf"))
    WriteScoringEdf(scoring, path);
  else
    throw SleepError(path + ": the name must end in .edf, .csv or .txt");
}

} // namespace quelvo::sleep
