// Writing a scoring as an annotation-only EDF+ file or as CSV, whole or not
// at all.
#include "AtomicFile.h"
#include "EdfAnnotationWriter.h"
#include "ScoringFiles.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quelvo::sleep {
namespace {

// The shortest text that reads back as the same seconds.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough and the error code
  // of to_chars needs no check. No terminator is written; the string is built from the two
  // pointers.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// Refuses NaN and infinity only. Lights before the start are fine for CSV, and WriteScoringEdf
// refuses them itself.
void CheckLights(const Scoring &scoring, const std::string &path) {
  for (const auto &lights : {scoring.lightsOff, scoring.lightsOn})
    if (lights && !std::isfinite(*lights))
      throw SleepError(path + ": the lights' times must be seconds from the start");
}

} // namespace

// Gathers stages, lights and events as annotations, builds the whole file in memory and writes it
// in the last step, so a scoring that is refused leaves the path untouched.
void WriteScoringEdf(const Scoring &scoring, const std::string &path) {
  CheckLights(scoring, path);
  // An EDF+ annotation lies at or after its file's start.
  for (const auto &[lights, name] :
       {std::pair{scoring.lightsOff, "lights off"}, std::pair{scoring.lightsOn, "lights on"}})
    if (lights && *lights < 0)
      throw SleepError(path + ": an EDF+ scoring cannot hold " + name + " before its start (" +
                       Number(*lights) + " s); give lights at or after the start");
  std::vector<edf::EdfAnnotation> annotations;
  // Neighbouring epochs of the same stage become one annotation: W, W, N2 gives W at 0 s for 60 s
  // and N2 at 60 s for 30 s. Unscored runs are written in the same way.
  for (size_t first = 0; first < scoring.stages.size();) {
    size_t end = first + 1;
    while (end < scoring.stages.size() && scoring.stages[end] == scoring.stages[first])
      ++end;
    annotations.push_back({static_cast<double>(first) * EPOCH_SECONDS,
                           static_cast<double>(end - first) * EPOCH_SECONDS,
                           StageAnnotation(scoring.stages[first])});
    first = end;
  }
  // The records span every epoch and the lights, so that a viewer that takes
  // the file's length from its records shows the whole night.
  double seconds = static_cast<double>(scoring.stages.size()) * EPOCH_SECONDS;
  if (scoring.lightsOff) {
    // A duration of -1 stands for none. ReadEdf looks only at the onset of lights, so nothing is
    // lost.
    annotations.push_back({*scoring.lightsOff, -1, LIGHTS_OFF_TEXT});
    seconds = std::max(seconds, *scoring.lightsOff);
  }
  if (scoring.lightsOn) {
    annotations.push_back({*scoring.lightsOn, -1, LIGHTS_ON_TEXT});
    seconds = std::max(seconds, *scoring.lightsOn);
  }
  for (const ScoredEvent &event : scoring.events) {
    // The comparisons are negated so that NaN fails them too.
    if (!(event.onset >= 0) || !std::isfinite(event.onset) || !(event.duration >= 0) ||
        !std::isfinite(event.duration))
      throw SleepError(path + ": the event \"" + event.text + "\" at " + Number(event.onset) +
                       " s lies before the start or has no length an EDF+ file can hold");
    // A length of 0 is written as no duration, which ReadEdf turns back into 0.
    annotations.push_back({event.onset, event.duration > 0 ? event.duration : -1, event.text});
    seconds = std::max(seconds, event.onset + event.duration);
  }
  std::string bytes;
  try {
    // The anonymous start stands for an unknown one, and ReadEdf reads it back as unset. An
    // EdfError from the writer knows nothing of the path, so it is thrown again with the path in
    // front.
    bytes = edf::AnnotationEdf(scoring.start.value_or(ANONYMOUS_START), 0, seconds, annotations,
                               scoring.subject);
  } catch (const edf::EdfError &error) {
    throw SleepError(path + ": " + error.what());
  }
  WriteWholeFile(path, bytes);
}

// Holds stages, start and lights; the subject and the events have no column here.
void WriteScoringCsv(const Scoring &scoring, const std::string &path) {
  CheckLights(scoring, path);
  // The date column and the lights' rows (no epoch) carry what the reader
  // needs to give back the start and the lights.
  std::string text = "epoch,onset_s,clock_time,stage,date\n";
  text.reserve(text.size() + scoring.stages.size() * 36);
  const auto row = [&](const std::string &epoch, double onset, const char *stage) {
    char line[128];
    // The temporary strings behind the c_str() calls live until the end of this statement, so the
    // call must not be split up. Without a start the clock and date stay empty, which ReadCsv
    // takes as unknown.
    std::snprintf(line, sizeof line, "%s,%s,%s,%s,%s\n", epoch.c_str(), Number(onset).c_str(),
                  scoring.start ? ClockText(*scoring.start, onset).c_str() : "", stage,
                  scoring.start ? DateText(*scoring.start, onset).c_str() : "");
    text += line;
  };
  // Epochs count from 1. A 0 here would make ReadCsv count the whole file from 0.
  for (size_t e = 0; e < scoring.stages.size(); ++e)
    row(std::to_string(e + 1), static_cast<double>(e) * EPOCH_SECONDS,
        StageName(scoring.stages[e]));
  if (scoring.lightsOff)
    row("", *scoring.lightsOff, LIGHTS_OFF_TEXT);
  if (scoring.lightsOn)
    row("", *scoring.lightsOn, LIGHTS_ON_TEXT);
  WriteWholeFile(path, text);
}

// Carries the stages alone, one name per line, in the order ReadText expects.
void WriteScoringText(const Scoring &scoring, const std::string &path) {
  std::string text;
  text.reserve(scoring.stages.size() * 3);
  for (const Stage stage : scoring.stages)
    text += std::string(StageName(stage)) + "\n";
  WriteWholeFile(path, text);
}

// The same three endings as in WriteScoringByName; a new format has to be added to both.
bool HasScoringFormat(const std::string &path) {
  return EndsWithIgnoringCase(path, ".edf") || EndsWithIgnoringCase(path, ".csv") ||
         EndsWithIgnoringCase(path, ".txt");
}

// The ending alone picks the format, whatever its case, and "x.scoring.edf" counts as .edf.
// Another name is refused before anything is written.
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
