/*
 * Turns 30-s stages and a pair of lights times into the night's sleep figures. The lights are
 * settled first, since they choose the epochs that count. One pass over those epochs sums the
 * stage minutes and finds the first and last sleep and the first R; a second, between first and
 * last sleep, measures the wake inside it. A night without sleep returns before the second pass.
 */
#include "NightFigures.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quelvo::sleep {
namespace {

constexpr double EPOCH_MINUTES = EPOCH_SECONDS / 60;
constexpr size_t PERSISTENT_SLEEP_EPOCHS = 20;

std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

} // namespace

NightFigures ComputeFigures(const Scoring &scoring, std::optional<double> lightsOff,
                            std::optional<double> lightsOn) {
  const auto &stages = scoring.stages;
  std::optional<size_t> firstScored, lastScored;
  for (size_t e = 0; e < stages.size(); ++e)
    if (stages[e] != Stage::Unscored) {
      if (!firstScored)
        firstScored = e;
      lastScored = e;
    }
  NightFigures f;
  // The two bounds are chosen separately, so a given lights off can pair with the scoring's own
  // lights on.
  const auto off = lightsOff ? lightsOff : scoring.lightsOff;
  const auto on = lightsOn ? lightsOn : scoring.lightsOn;
  if ((!off || !on) && !firstScored)
    throw SleepError("the scoring has no scored epoch, so lights off and on must be given");
  f.lightsOff = off ? *off : static_cast<double>(*firstScored) * EPOCH_SECONDS;
  f.lightsOn = on ? *on : static_cast<double>(*lastScored + 1) * EPOCH_SECONDS;
  if (!std::isfinite(f.lightsOff) || !std::isfinite(f.lightsOn) || !(f.lightsOn > f.lightsOff))
    throw SleepError("lights on (" + Seconds(f.lightsOn) + ") must come after lights off (" +
                     Seconds(f.lightsOff) + ")");
  f.tibMinutes = (f.lightsOn - f.lightsOff) / 60;

  // The epochs that count: those starting inside [lights off, lights on),
  // consecutive epochs of the scoring.
  std::vector<size_t> window;
  for (size_t e = 0; e < stages.size(); ++e) {
    const double onset = static_cast<double>(e) * EPOCH_SECONDS;
    // An epoch counts by its start alone: with lights off at 45 s, epoch 1 (from 30 s) is out and
    // epoch 2 (from 60 s) is the first in.
    if (onset >= f.lightsOff && onset < f.lightsOn)
      window.push_back(e);
  }
  std::optional<size_t> onset, last, firstRem; // positions in `window`
  size_t sleepRun = 0;
  for (size_t i = 0; i < window.size(); ++i) {
    const Stage stage = stages[window[i]];
    sleepRun = IsSleep(stage) ? sleepRun + 1 : 0;
    // A run that starts at position 5 reaches 20 at i = 24, and 24 + 1 - 20 leads back to 5. Later
    // runs leave the first one's latency alone.
    if (sleepRun == PERSISTENT_SLEEP_EPOCHS && !f.lpsMinutes)
      f.lpsMinutes =
          (static_cast<double>(window[i + 1 - sleepRun]) * EPOCH_SECONDS - f.lightsOff) / 60;
    if (stage == Stage::Unscored)
      f.unscoredMinutes += EPOCH_MINUTES;
    else
      f.stageMinutes[static_cast<size_t>(stage)] += EPOCH_MINUTES;
    if (IsSleep(stage)) {
      if (!onset)
        onset = i;
      last = i;
    }
    if (stage == Stage::R && !firstRem)
      firstRem = i;
  }
  for (size_t s = 1; s < STAGE_COUNT; ++s)
    f.tstMinutes += f.stageMinutes[s];
  f.sePercent = 100 * f.tstMinutes / f.tibMinutes;
  // Without sleep the figures that hang on its onset stay empty rather than zero, and the division
  // by total sleep time below is not reached.
  if (!onset)
    return f;

  const double sleepOnset = static_cast<double>(window[*onset]) * EPOCH_SECONDS;
  const double finalAwakening = static_cast<double>(window[*last] + 1) * EPOCH_SECONDS;
  f.solMinutes = (sleepOnset - f.lightsOff) / 60;
  f.sptMinutes = (finalAwakening - sleepOnset) / 60;
  if (firstRem)
    f.remLatencyMinutes =
        (static_cast<double>(window[*firstRem]) * EPOCH_SECONDS - sleepOnset) / 60;
  double waso = 0;
  bool previousWake = false;
  for (size_t i = *onset; i <= *last; ++i) {
    // N2 W W N2 W N2 gives 1.5 minutes of wake and two awakenings. An unscored epoch adds no wake,
    // yet it ends a run of it.
    const bool wake = stages[window[i]] == Stage::W;
    if (wake) {
      waso += EPOCH_MINUTES;
      if (!previousWake)
        ++f.awakenings;
    }
    previousWake = wake;
  }
  f.wasoMinutes = waso;
  for (size_t s = 1; s < STAGE_COUNT; ++s)
    f.stagePercent[s - 1] = 100 * f.stageMinutes[s] / f.tstMinutes;
  return f;
}

} // namespace quelvo::sleep
