// The timestamps' line against made-up arrivals: spacing, holes, repeats,
// drift, jitter and the rule that no sample is stamped after its arrival.
#include "SampleClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

using namespace quelvo::streaming;

namespace {

struct Arrival {
  int32_t msgId;
  double at;
};

struct Scenario {
  const char *name;
  double period; // seconds between frames on the receiver's crystal, as the host counts them
  double jitter; // arrivals come up to this much late by chance
  int frames;
  int dropped;    // a frame number that never arrives; -1 none
  int earlyFrame; // a frame that comes `early` seconds before the others would; -1 none
  double early;
  double spikes; // the share of frames that a loaded machine delays by up to 0.3 s more
};

// The arrivals of a scenario: frame n's second ends at n * period, and it
// arrives 0.2 s (the line) plus up to `jitter` later.
std::vector<Arrival> Arrivals(const Scenario &s) {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> late(0, s.jitter);
  std::uniform_real_distribution<double> chance(0, 1);
  std::uniform_real_distribution<double> spike(0, 0.3);
  std::vector<Arrival> arrivals;
  for (int n = 0; n < s.frames; ++n) {
    if (n == s.dropped)
      continue;
    double at = 5000.0 + (n + 1) * s.period + 0.2 + late(random);
    if (chance(random) < s.spikes)
      at += spike(random);
    if (n == s.earlyFrame)
      at -= s.early;
    arrivals.push_back({n, at});
  }
  return arrivals;
}

void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

class SampleClockScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(SampleClockScenario, StampsFollowTheSampleClockAndNeverTheFuture) {
  const Scenario &s = GetParam();
  SampleClock clock;
  std::optional<Placement> previous;
  int32_t previousId = 0;
  double worstStep = 0;
  std::deque<double> residuals; // of the last frames: arrival minus the frame's end
  for (const Arrival &a : Arrivals(s)) {
    const std::optional<Placement> placed = clock.Place(a.msgId, a.at);
    ASSERT_TRUE(placed) << "frame " << a.msgId;
    const double lastSample = placed->first + 127 * SAMPLE_PERIOD;
    ASSERT_LE(lastSample, a.at) << "frame " << a.msgId << " is stamped after its arrival";
    if (previous) {
      const int32_t skipped = a.msgId - previousId - 1;
      EXPECT_EQ(placed->missing, skipped);
      // Frame after frame the clock goes on; a hole lasts the frames lost.
      const double spacing = placed->first - previous->first - (skipped + 1);
      worstStep = std::max(worstStep, std::fabs(spacing));
      if (skipped > 0) {
        EXPECT_NEAR(placed->missingStart, previous->first + 1, 0.02);
      }
    }
    EXPECT_FALSE(previous && placed->anchored) << "frame " << a.msgId << " anchored anew";
    residuals.push_back(a.at - (placed->first + 1));
    if (residuals.size() > WINDOW)
      residuals.pop_front();
    previous = placed;
    previousId = a.msgId;
  }
  EXPECT_LE(worstStep, 0.020) << s.name << ": frames stamped more than 20 ms off the clock";
  // The line follows the earliest arrivals, the margin below them, drift
  // or not.
  const double earliest = *std::min_element(residuals.begin(), residuals.end());
  EXPECT_GE(earliest, 0.0) << s.name;
  EXPECT_NEAR(earliest, ARRIVAL_MARGIN_SECONDS, 0.01) << s.name;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, SampleClockScenario,
    ::testing::Values(Scenario{"steady", 1.0, 0.05, 300, -1, -1, 0, 0},
                      Scenario{"receiver 300 ppm slow", 1.0003, 0.05, 600, -1, -1, 0, 0},
                      Scenario{"receiver 300 ppm fast", 0.9997, 0.05, 600, -1, -1, 0, 0},
                      Scenario{"frame 6 lost", 1.0, 0.05, 120, 6, -1, 0, 0},
                      Scenario{"one frame 60 ms early", 1.0, 0.05, 200, -1, 40, 0.06, 0},
                      Scenario{"loaded machine", 1.0, 0.05, 600, -1, -1, 0, 0.1}),
    [](const auto &info) {
      std::string name = info.param.name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(SampleClock, WithinAFrameTheSamplesAre128thsApartFromTheAnchor) {
  SampleClock clock;
  const auto first = clock.Place(7, 100.0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->anchored);
  // A frame carries the second before its arrival; one receive pass earlier.
  EXPECT_DOUBLE_EQ(first->first, 100.0 - 1.0 - ARRIVAL_MARGIN_SECONDS);
  ASSERT_TRUE(clock.EndOfData());
  EXPECT_DOUBLE_EQ(*clock.EndOfData(), first->first + 1.0);
}

TEST(SampleClock, AFrameFarEarlierThanTheLineMovesItBackAtOnce) {
  // The first frame came 0.3 s late (a loaded machine), the next on time.
  SampleClock clock;
  ASSERT_TRUE(clock.Place(0, 101.5));
  const auto next = clock.Place(1, 102.2);
  ASSERT_TRUE(next);
  EXPECT_LE(next->first + 1 - SAMPLE_PERIOD, 102.2) << "stamped after its arrival";
  EXPECT_NEAR(next->first + 1 - SAMPLE_PERIOD, 102.2, 1e-9) << "moved back no further than needed";
  EXPECT_NEAR(next->step, -(0.2 - SAMPLE_PERIOD), 1e-9);
}

TEST(SampleClock, ARepeatedNumberIsNotPlacedAgain) {
  SampleClock clock;
  ASSERT_TRUE(clock.Place(3, 10.0));
  ASSERT_TRUE(clock.Place(4, 11.0));
  EXPECT_FALSE(clock.Place(4, 11.5));
  EXPECT_FALSE(clock.Place(2, 11.6));
  const auto next = clock.Place(5, 12.0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->missing, 0);
}

TEST(SampleClock, NumberingThatDisagreesWithTimeAnchorsAnew) {
  // The numbering jumps 1000 frames in a second, then resumes after a minute
  // of silence with the next number: neither is a hole to leave.
  SampleClock clock;
  ASSERT_TRUE(clock.Place(1, 10.0));
  const auto jumped = clock.Place(1001, 11.0);
  ASSERT_TRUE(jumped);
  EXPECT_TRUE(jumped->anchored);
  EXPECT_EQ(jumped->missing, 0);
  EXPECT_LE(jumped->first + 1 - SAMPLE_PERIOD, 11.0);
  const auto resumed = clock.Place(1002, 71.0);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->anchored);
  EXPECT_NEAR(resumed->first, 71.0 - 1.0 - ARRIVAL_MARGIN_SECONDS, 1e-9);
}

} // namespace
