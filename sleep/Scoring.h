#pragma once

// A night's scoring: 30-s epochs from a start time, each a stage or
// unscored, the lights-off and lights-on moments when known, and the events
// its scorer keeps.
#include "ClockTime.h"
#include "EdfError.h"
#include "Stage.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

inline constexpr double EPOCH_SECONDS = 30;

// The texts of the events a scorer marks or keeps from the detectors.
inline constexpr const char *SPINDLE_TEXT = "Sleep spindle";
inline constexpr const char *SLOW_WAVE_TEXT = "Slow wave";
inline constexpr const char *AROUSAL_TEXT = "Arousal";
// "BAD_" so that the spectrogram, the detectors and MNE leave it out.
inline constexpr const char *ARTEFACT_TEXT = "BAD_artefact";

// An event of the night: a spindle, a slow wave, an arousal, an artefact or
// a text of the scorer's own, seconds from the start (duration 0: an
// instant).
struct ScoredEvent {
  double onset = 0, duration = 0;
  std::string text;
  // Found by the detectors since the scoring was opened (files do not keep
  // this): the next detection replaces these.
  bool detected = false;
  bool operator==(const ScoredEvent &) const = default;
};

struct Scoring {
  std::vector<Stage> stages;
  std::optional<CivilTime> start;  // the first epoch's start
  std::optional<double> lightsOff; // seconds from the start
  std::optional<double> lightsOn;
  std::vector<ScoredEvent> events; // in order of onset
  // The subject as an EDF+ header's patient field gives it ("S07 F X X");
  // empty when unknown. An EDF+ scoring file keeps it.
  std::string subject;
};

// A file that cannot be read or written as asked; the text names the file
// and, where there is one, the line or annotation. A kind of the reader's
// own failure, so that one catch takes every fault of the input.
class SleepError : public edf::EdfError {
public:
  using edf::EdfError::EdfError;
};

} // namespace quelvo::sleep
