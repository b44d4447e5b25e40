#pragma once

// A panel of scorers of one night: the consensus of their votes, each scorer
// judged against the consensus of the others, and a candidate (a trainee, an
// automatic stager) judged against the consensus of the best of the panel.
#include "Scoring.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

// A scoring judged against a consensus, each epoch weighted by the
// consensus' confidence there.
struct Judgement {
  double accuracyPercent = 0;
  std::optional<double> kappa; // none when chance agreement is total
  double f1Weighted = 0;       // each stage's F1 weighted by the consensus' weight in it
  // W, N1, N2, N3, R with the consensus as truth; none where the stage is in
  // neither scoring.
  std::array<std::optional<double>, STAGE_COUNT> f1{};
};

struct PanelScorer {
  double softAgreement = 0;
  int rank = 0; // 1 for the scorer the others agree with most
  Judgement judgement;
};

struct Panel {
  size_t firstEpoch = 0;            // the span's first epoch, counted in the first scoring from 0
  size_t epochs = 0;                // the span's length
  std::vector<PanelScorer> scorers; // in the order given
  std::optional<Judgement> judged;  // the candidate's, when one was given
  // The consensus of every scorer, ranked, on the first scoring's epochs
  // (unscored outside the span), with its start and the lights used.
  Scoring consensus;
};

// The scorings are aligned by clock time when all have a start time (their
// starts a whole number of epochs apart), else by index. The span runs from
// the latest of their first scored epochs to the earliest of their last ones,
// narrowed to [lights off, lights on) (seconds from the first scoring's start;
// the first scoring's own lights when none are given). Throws SleepError for
// fewer than two scorings, epochs that do not line up, a scoring without a
// scored epoch, or an empty span; its text calls a scoring by its name in
// `names` (the candidate's last) when given, else by its place.
Panel JudgePanel(const std::vector<Scoring> &scorings, const Scoring *candidate = nullptr,
                 std::optional<double> lightsOff = {}, std::optional<double> lightsOn = {},
                 const std::vector<std::string> &names = {});

} // namespace quelvo::sleep
