#pragma once

// A night's scoring: 30-s epochs from a start time, each a stage or
// unscored, and the lights-off and lights-on moments when known.
#include "ClockTime.h"
#include "EdfError.h"
#include "Stage.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

inline constexpr double EPOCH_SECONDS = 30;

struct Scoring {
  std::vector<Stage> stages;
  std::optional<CivilTime> start;  // the first epoch's start
  std::optional<double> lightsOff; // seconds from the start
  std::optional<double> lightsOn;
};

// A file that cannot be read or written as asked; the text names the file
// and, where there is one, the line or annotation. A kind of the reader's
// own failure, so that one catch takes every fault of the input.
class SleepError : public edf::EdfError {
public:
  using edf::EdfError::EdfError;
};

} // namespace quelvo::sleep
