#include "Consensus.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace quelvo::sleep {
namespace {

// W, N1, N2, N3, R and unscored: an epoch a scorer left out is a vote too.
constexpr size_t LABELS = STAGE_COUNT + 1;
constexpr size_t UNSCORED = STAGE_COUNT;

using Votes = std::array<int, LABELS>;

size_t Label(Stage stage) {
  return stage == Stage::Unscored ? UNSCORED : static_cast<size_t>(stage);
}

// Every scorer's label at each epoch of the span, and the votes of the panel.
struct Grid {
  std::vector<std::vector<size_t>> labels; // [scorer][epoch of the span]
  size_t Epochs() const { return labels.front().size(); }

  Votes VotesAt(size_t epoch, const std::vector<size_t> &set) const {
    Votes votes{};
    for (const size_t s : set)
      ++votes[labels[s][epoch]];
    return votes;
  }
};

struct Consensus {
  std::vector<size_t> labels;
  std::vector<double> confidence;
};

// At each epoch the label with the most votes; where labels tie, the label
// of the set's highest-ranked scorer, even when it is not one of the tied
// ones: the published evaluation builds its consensus so, and its figures are
// reproduced only with the same rule. The confidence is the largest vote over
// the size of the set.
Consensus ConsensusOf(const Grid &grid, const std::vector<size_t> &ranked) {
  Consensus c;
  c.labels.resize(grid.Epochs());
  c.confidence.resize(grid.Epochs());
  for (size_t e = 0; e < grid.Epochs(); ++e) {
    const Votes votes = grid.VotesAt(e, ranked);
    const auto top = std::max_element(votes.begin(), votes.end());
    const bool tie = std::count(votes.begin(), votes.end(), *top) > 1;
    c.labels[e] = tie ? grid.labels[ranked.front()][e] : static_cast<size_t>(top - votes.begin());
    c.confidence[e] = static_cast<double>(*top) / static_cast<double>(ranked.size());
  }
  return c;
}

// A soft agreement held exactly: the sum over the span of the others' votes
// for the scorer's label over their largest vote, each fraction brought to
// the common denominator lcm(1, ..., others). Summed as doubles, equal values
// can differ in their last bit by the order of the terms, and the ranking,
// with every tie it breaks, would then hang on rounding.
struct Soft {
  // The sum times the common denominator; exact while `exact` holds, which
  // it does for every panel of up to 67 scorers.
  __int128 numerator = 0;
  bool exact = true;
  double value = 0; // the mean
};

__int128 CommonDenominator(size_t others, bool &exact) {
  __int128 lcm = 1;
  for (size_t d = 2; d <= others && exact; ++d) {
    __int128 a = lcm, b = static_cast<__int128>(d);
    while (b != 0)
      a = std::exchange(b, a % b);
    lcm = lcm / a * static_cast<__int128>(d);
    exact = lcm < (static_cast<__int128>(1) << 90);
  }
  return lcm;
}

Soft SoftAgreement(const Grid &grid, size_t scorer, const std::vector<size_t> &others) {
  Soft soft;
  const __int128 denominator = CommonDenominator(others.size(), soft.exact);
  double sum = 0;
  for (size_t e = 0; e < grid.Epochs(); ++e) {
    const Votes votes = grid.VotesAt(e, others);
    const int most = *std::max_element(votes.begin(), votes.end());
    const int mine = votes[grid.labels[scorer][e]];
    soft.numerator += denominator / most * mine;
    sum += static_cast<double>(mine) / static_cast<double>(most);
  }
  const auto epochs = static_cast<long double>(grid.Epochs());
  soft.value = soft.exact ? static_cast<double>(static_cast<long double>(soft.numerator) /
                                                static_cast<long double>(denominator) / epochs)
                          : sum / static_cast<double>(epochs);
  return soft;
}

// The scorers ordered by soft agreement, highest first; equal values keep
// their order. Every scorer's sum has the same denominator, so the
// numerators compare as the values do.
std::vector<size_t> Ranked(const std::vector<Soft> &soft) {
  std::vector<size_t> order(soft.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return soft[a].exact ? soft[a].numerator > soft[b].numerator : soft[a].value > soft[b].value;
  });
  return order;
}

Judgement Judge(const std::vector<size_t> &judged, const Consensus &c) {
  // Rows: the consensus' stage, columns: the judged scoring's label.
  std::array<std::array<double, LABELS>, LABELS> m{};
  double total = 0;
  for (size_t e = 0; e < judged.size(); ++e) {
    if (c.labels[e] == UNSCORED)
      continue;
    m[c.labels[e]][judged[e]] += c.confidence[e];
    total += c.confidence[e];
  }
  Judgement j;
  double observed = 0, chance = 0;
  for (size_t k = 0; k < LABELS; ++k) {
    double row = 0, column = 0;
    for (size_t t = 0; t < LABELS; ++t) {
      row += m[k][t];
      column += m[t][k];
    }
    observed += m[k][k];
    chance += row * column;
    if (k < STAGE_COUNT && row + column > 0) {
      j.f1[k] = 2 * m[k][k] / (row + column);
      j.f1Weighted += *j.f1[k] * row;
    }
  }
  j.accuracyPercent = 100 * observed / total;
  observed /= total;
  chance /= total * total;
  if (chance < 1)
    j.kappa = (observed - chance) / (1 - chance);
  j.f1Weighted /= total;
  return j;
}

std::string Name(const std::vector<std::string> &names, size_t index) {
  return index < names.size() ? names[index] : "scoring " + std::to_string(index + 1);
}

} // namespace

Panel JudgePanel(const std::vector<Scoring> &scorings, const Scoring *candidate,
                 std::optional<double> lightsOff, std::optional<double> lightsOn,
                 const std::vector<std::string> &names) {
  if (scorings.size() < 2)
    throw SleepError("a panel needs at least two scorings");
  std::vector<const Scoring *> all;
  all.reserve(scorings.size() + 1);
  for (const Scoring &s : scorings)
    all.push_back(&s);
  if (candidate)
    all.push_back(candidate);

  // Each scoring's epoch k is the first scoring's epoch k + shift.
  const bool byClock = std::all_of(all.begin(), all.end(), [](auto *s) { return s->start; });
  std::vector<long long> shift(all.size(), 0);
  for (size_t i = 1; byClock && i < all.size(); ++i) {
    const double epochs = SecondsBetween(*all[0]->start, *all[i]->start) / EPOCH_SECONDS;
    if (epochs != std::round(epochs))
      throw SleepError(Name(names, i) + ": its epochs do not line up with " + Name(names, 0) +
                       "'s (their starts are not a multiple of 30 s apart)");
    shift[i] = std::llround(epochs);
  }

  // The span: inside every scorer's scored epochs (the candidate's too does
  // not narrow it), then inside the lights.
  long long first = 0, last = static_cast<long long>(scorings[0].stages.size()) - 1;
  for (size_t i = 0; i < scorings.size(); ++i) {
    const auto &stages = all[i]->stages;
    const auto scored = [](Stage s) { return s != Stage::Unscored; };
    const auto begin = std::find_if(stages.begin(), stages.end(), scored);
    if (begin == stages.end())
      throw SleepError(Name(names, i) + " has no scored epoch");
    const auto end = std::find_if(stages.rbegin(), stages.rend(), scored);
    first = std::max(first, (begin - stages.begin()) + shift[i]);
    last = std::min(last, static_cast<long long>(stages.rend() - end) - 1 + shift[i]);
  }
  const auto off = lightsOff ? lightsOff : scorings[0].lightsOff;
  const auto on = lightsOn ? lightsOn : scorings[0].lightsOn;
  if (off)
    first = std::max(first, static_cast<long long>(std::ceil(*off / EPOCH_SECONDS)));
  if (on)
    last = std::min(last, static_cast<long long>(std::ceil(*on / EPOCH_SECONDS)) - 1);
  if (last < first)
    throw SleepError("the scorings have no epoch in common inside the lights");

  Grid grid;
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<size_t> labels;
    for (long long e = first; e <= last; ++e) {
      const long long k = e - shift[i];
      const bool inside = k >= 0 && k < static_cast<long long>(all[i]->stages.size());
      labels.push_back(Label(inside ? all[i]->stages[static_cast<size_t>(k)] : Stage::Unscored));
    }
    grid.labels.push_back(std::move(labels));
  }

  Panel panel;
  panel.firstEpoch = static_cast<size_t>(first);
  panel.epochs = grid.Epochs();
  std::vector<size_t> everyone(scorings.size());
  std::iota(everyone.begin(), everyone.end(), 0);
  std::vector<Soft> soft;
  for (size_t i = 0; i < scorings.size(); ++i) {
    std::vector<size_t> others = everyone;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    soft.push_back(SoftAgreement(grid, i, others));
  }
  const std::vector<size_t> ranked = Ranked(soft);
  panel.scorers.resize(scorings.size());
  for (size_t r = 0; r < ranked.size(); ++r) {
    PanelScorer &scorer = panel.scorers[ranked[r]];
    scorer.rank = static_cast<int>(r + 1);
    scorer.softAgreement = soft[ranked[r]].value;
    // Against the others in the panel's order.
    std::vector<size_t> others = ranked;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(r));
    scorer.judgement = Judge(grid.labels[ranked[r]], ConsensusOf(grid, others));
  }
  if (candidate) {
    // The candidate faces a consensus as large as each scorer's.
    const std::vector<size_t> best(ranked.begin(), ranked.end() - 1);
    panel.judged = Judge(grid.labels.back(), ConsensusOf(grid, best));
  }

  const Consensus c = ConsensusOf(grid, ranked);
  panel.consensus.start = scorings[0].start;
  panel.consensus.lightsOff = off;
  panel.consensus.lightsOn = on;
  panel.consensus.stages.assign(scorings[0].stages.size(), Stage::Unscored);
  for (size_t e = 0; e < c.labels.size(); ++e)
    if (c.labels[e] != UNSCORED)
      panel.consensus.stages[panel.firstEpoch + e] = STAGES[c.labels[e]];
  return panel;
}

} // namespace quelvo::sleep
