/*
 * Pairs two scorings epoch by epoch and counts each pair in a confusion matrix, from which the
 * percentage, kappa and per-stage F1 are then derived. Clock times only decide the shift between
 * the two indexes. Without an epoch scored in both, the statistics stay empty.
 */
#include "Agreement.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quelvo::sleep {

Agreement Compare(const Scoring &reference, const Scoring &other) {
  long long shift = 0; // other's epoch index = reference's index - shift
  if (reference.start && other.start) {
    const double seconds = SecondsBetween(*reference.start, *other.start);
    const double epochs = seconds / EPOCH_SECONDS;
    if (epochs != std::round(epochs)) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "the scorings' epochs do not line up: their starts are %.0f s apart, not a "
                    "multiple of 30 s",
                    seconds);
      throw SleepError(text);
    }
    // With `other` starting 60 s after the reference the shift is 2, so the reference's epoch 5
    // meets other's epoch 3.
    shift = std::llround(epochs);
  }
  Agreement a;
  for (size_t r = 0; r < reference.stages.size(); ++r) {
    const long long o = static_cast<long long>(r) - shift;
    if (o < 0 || o >= static_cast<long long>(other.stages.size()))
      continue;
    const Stage x = reference.stages[r];
    const Stage y = other.stages[static_cast<size_t>(o)];
    if (x == Stage::Unscored || y == Stage::Unscored)
      continue;
    ++a.confusion[static_cast<size_t>(x)][static_cast<size_t>(y)];
    ++a.epochs;
  }
  if (a.epochs == 0)
    return a;
  const double n = static_cast<double>(a.epochs);
  double observed = 0, chance = 0;
  for (size_t s = 0; s < STAGE_COUNT; ++s) {
    double row = 0, column = 0;
    for (size_t t = 0; t < STAGE_COUNT; ++t) {
      row += static_cast<double>(a.confusion[s][t]);
      column += static_cast<double>(a.confusion[t][s]);
    }
    const double tp = static_cast<double>(a.confusion[s][s]);
    observed += tp;
    chance += row * column;
    // The diagonal is in both the row and the column, so their sum is 2 TP + FP + FN.
    if (row + column > 0)
      a.f1[s] = 2 * tp / (row + column);
  }
  // With 10 epochs, 4 agreed in each of two stages and 1 missed each way, observed is 0.8, chance
  // (25 + 25) / 100 = 0.5 and kappa 0.6.
  observed /= n;
  chance /= n * n;
  a.agreementPercent = 100 * observed;
  if (chance < 1)
    a.kappa = (observed - chance) / (1 - chance);
  return a;
}

} // namespace quelvo::sleep
