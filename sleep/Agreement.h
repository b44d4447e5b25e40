#pragma once

// Agreement between two scorings of the same night.
#include "Scoring.h"

#include <array>
#include <optional>

namespace quelvo::sleep {

struct Agreement {
  long long epochs = 0; // epochs scored in both
  std::optional<double> agreementPercent;
  std::optional<double> kappa; // Cohen's; none when chance agreement is total
  // Rows: the reference's stage, columns: the other's; order W, N1, N2, N3, R.
  std::array<std::array<long long, STAGE_COUNT>, STAGE_COUNT> confusion{};
  // Per stage with the reference as truth: 2 TP / (2 TP + FP + FN); none
  // when the stage is in neither scoring.
  std::array<std::optional<double>, STAGE_COUNT> f1{};
};

// Epochs are paired by clock time when both scorings have a start time (their
// starts must then lie a whole number of epochs apart), else by index; an
// epoch unscored in either is left out. Throws SleepError when the epochs do
// not line up.
Agreement Compare(const Scoring &reference, const Scoring &other);

} // namespace quelvo::sleep
