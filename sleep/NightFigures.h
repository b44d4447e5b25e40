#pragma once

// The night's figures of a scoring, by the definitions the README gives.
#include "Scoring.h"

#include <array>
#include <optional>

namespace quelvo::sleep {

struct NightFigures {
  double lightsOff = 0; // seconds from the scoring's start
  double lightsOn = 0;
  double tibMinutes = 0;
  std::optional<double> solMinutes;
  // Latency to persistent sleep: lights off to the first of 20 consecutive
  // sleep epochs (10 minutes) inside the window.
  std::optional<double> lpsMinutes;
  double tstMinutes = 0;
  std::optional<double> sptMinutes;
  std::optional<double> wasoMinutes;
  double sePercent = 0;
  std::optional<double> remLatencyMinutes;
  std::array<double, STAGE_COUNT> stageMinutes{}; // W, N1, N2, N3, R
  double unscoredMinutes = 0;
  std::array<std::optional<double>, 4> stagePercent{}; // N1, N2, N3, R of TST
  int awakenings = 0;
};

// Lights off and on are the given times, else the scoring's own, else the
// start of the first and the end of the last scored epoch. Throws SleepError
// when there is no window: no scored epoch and no lights, or lights on not
// after lights off.
NightFigures ComputeFigures(const Scoring &scoring, std::optional<double> lightsOff = {},
                            std::optional<double> lightsOn = {});

} // namespace quelvo::sleep
