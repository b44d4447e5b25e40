#pragma once

// Scorings in files: read from EDF+/BDF+ annotations, CSV or plain text,
// written as an annotation-only EDF+ file or as CSV, always whole.
#include "EdfAnnotation.h"
#include "Scoring.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::edf {
class EdfReader;
}

namespace quelvo::sleep {

// Reads a scoring in any of the formats, told apart by their content:
// - EDF/EDF+/BDF/BDF+ (with or without data signals): the stage annotations
//   ("Sleep stage W" ... "Sleep stage R", the R&K "Sleep stage 1" ... "4",
//   "Sleep stage ?" and "Movement time"), each of duration d covering d/30
//   epochs (one epoch when it has none), "Lights off"/"Lights on", and
//   every other annotation as an event;
// - CSV with a header naming `onset,duration,stage` (seconds) or
//   `epoch,stage`;
// - plain text, one stage token per line.
// Throws SleepError naming the file and the line or annotation at fault.
Scoring ReadScoring(const std::string &path);

// An annotation-only EDF+C file: one AASM annotation per run of equal
// stages, the lights annotations and the events (those at an instant
// without a duration). Written beside `path` and renamed over
// it once complete and flushed. Throws SleepError.
void WriteScoringEdf(const Scoring &scoring, const std::string &path);

// CSV: `epoch,onset_s,clock_time,stage,date`, a row an epoch ("?" for
// unscored), then a row for each of the lights with the epoch empty; clock
// time and date empty without a start time. Reads back whole but for the
// events, which only the EDF+ file keeps. Written as
// WriteScoringEdf is.
void WriteScoringCsv(const Scoring &scoring, const std::string &path);

// Plain text: one stage a line, "?" for unscored (the start and the lights
// are not kept). Written as WriteScoringEdf is.
void WriteScoringText(const Scoring &scoring, const std::string &path);

// Whether a name ends in a format written (case ignored): .edf, .csv or .txt.
bool HasScoringFormat(const std::string &path);
// Written in the format its name ends in. Throws SleepError for another
// ending.
void WriteScoringByName(const Scoring &scoring, const std::string &path);

// Where the scoring of a recording lives: NIGHT.edf -> NIGHT.scoring.edf.
std::string ScoringPathFor(const std::string &recording);

// The scoring file meant by `path`: itself, unless it is a recording (a
// .edf or .bdf file, not NAME.scoring.edf) beside which its scoring file
// exists.
std::string ResolveScoringPath(const std::string &path);

// The scoring a recording's analyses take: the file `scoringPath` when
// given, else the recording's own NIGHT.scoring.edf when it exists; none
// without one. Throws SleepError for a scoring that cannot be read.
std::optional<Scoring> ScoringOfRecording(const std::string &recording,
                                          const std::optional<std::string> &scoringPath);

// A recording's annotations with the "BAD_" events of its scoring moved onto
// the recording's time line: artefacts marked in the review window leave
// the same stretches out of every analysis as the recording's own.
std::vector<edf::EdfAnnotation> WithScoringArtefacts(const edf::EdfReader &recording,
                                                     const Scoring *scoring);

} // namespace quelvo::sleep
