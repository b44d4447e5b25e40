// The timestamps' line against made-up arrivals: spacing, holes, repeats,
// drift, jitter, stalled hosts and the two rules for every stamp: later than
// the one before, and not after its frame's arrival.
#include "SampleClock.h"
#include "FrameSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

using namespace quelvo::streaming;
using quelvo::FrameEvent;
using quelvo::FrameSequence;

namespace {

// The line as the outlet keeps it: the host's one rule says which frames
// are new and which were lost, the clock places them.
class Line {
public:
  std::optional<Placement> Place(int32_t msgId, double at) {
    const FrameEvent event = m_frames.Take(msgId, 0, false, at);
    if (event.repeated)
      return std::nullopt;
    return m_clock.Place(event, at);
  }
  void NoteSilence() {
    m_frames.NoteSilence();
    m_clock.NoteSilence();
  }
  void Restart() { m_frames.Restart(); }
  std::optional<double> EndOfData() const { return m_clock.EndOfData(); }

private:
  FrameSequence m_frames;
  SampleClock m_clock;
};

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
  double spikes;          // the share of frames that a loaded machine delays by up to 0.3 s more
  double stallFrom = 0;   // the host takes nothing from this many seconds after frame 0's end...
  double stall = 0;       // ...for this long, then every frame that came meanwhile at once
  double maxStep = 0.020; // how far a frame's first stamp may lie off the sample clock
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
    const double stallStart = 5000.0 + s.period + s.stallFrom;
    if (at >= stallStart && at < stallStart + s.stall)
      at = stallStart + s.stall + 0.001 * n; // the backlog, a frame a millisecond
    arrivals.push_back({n, at});
  }
  return arrivals;
}

void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

class SampleClockScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(SampleClockScenario, StampsFollowTheSampleClockAndNeverTheFuture) {
  const Scenario &s = GetParam();
  Line clock;
  std::optional<Placement> previous;
  int32_t previousId = 0;
  double worstStep = 0;
  std::deque<double> residuals; // of the last frames: arrival minus the frame's end
  for (const Arrival &a : Arrivals(s)) {
    const std::optional<Placement> placed = clock.Place(a.msgId, a.at);
    ASSERT_TRUE(placed) << "frame " << a.msgId;
    ASSERT_GT(placed->spacing, 0.0);
    ASSERT_LE(placed->Last(), a.at) << "frame " << a.msgId << " is stamped after its arrival";
    if (previous) {
      ASSERT_GT(placed->first, previous->Last()) << "frame " << a.msgId << " goes back in time";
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
  EXPECT_LE(worstStep, s.maxStep) << s.name << ": frames stamped off the clock";
  // The line follows the earliest arrivals, the margin below them, drift
  // or not.
  const double earliest = *std::min_element(residuals.begin(), residuals.end());
  EXPECT_GE(earliest, 0.0) << s.name;
  EXPECT_NEAR(earliest, ARRIVAL_MARGIN_SECONDS, 0.01) << s.name;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, SampleClockScenario,
    ::testing::Values(
        Scenario{"steady", 1.0, 0.05, 300, -1, -1, 0, 0},
        Scenario{"receiver 300 ppm slow", 1.0003, 0.05, 600, -1, -1, 0, 0},
        Scenario{"receiver 300 ppm fast", 0.9997, 0.05, 600, -1, -1, 0, 0},
        Scenario{"frame 6 lost", 1.0, 0.05, 120, 6, -1, 0, 0},
        Scenario{"one frame 60 ms early", 1.0, 0.05, 200, -1, 40, 0.06, 0},
        Scenario{"loaded machine", 1.0, 0.05, 600, -1, -1, 0, 0.1},
        // The first frame taken 0.3 s and 0.6 s late: the line,
        // anchored on it, comes back within the next frames.
        Scenario{"host stalled 0.3 s at the start", 1.0, 0.05, 300, -1, -1, 0, 0, 0.1, 0.3, 0.31},
        Scenario{"host stalled 0.6 s at the start", 1.0, 0.05, 300, -1, -1, 0, 0, 0.1, 0.6, 0.61},
        // Frames taken late and together keep their sample clock.
        Scenario{"host stalled 3.5 s", 1.0, 0.05, 300, -1, -1, 0, 0, 100.5, 3.5},
        Scenario{"host stalled 12 s", 1.0, 0.05, 300, -1, -1, 0, 0, 100.5, 12}),
    [](const auto &info) {
      std::string name = info.param.name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(SampleClock, WithinAFrameTheSamplesAre128thsApartFromTheAnchor) {
  Line clock;
  const auto first = clock.Place(7, 100.0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->anchored);
  // A frame carries the second before its arrival; one receive pass earlier.
  EXPECT_DOUBLE_EQ(first->first, 100.0 - 1.0 - ARRIVAL_MARGIN_SECONDS);
  ASSERT_TRUE(clock.EndOfData());
  EXPECT_DOUBLE_EQ(*clock.EndOfData(), first->first + 1.0);
}

TEST(SampleClock, AFrameFarEarlierThanTheLineFitsBetweenTheLastStampAndItsArrival) {
  // The first frame came 0.5 s late (a stalled host), the next on time.
  Line clock;
  const auto first = clock.Place(0, 101.7);
  ASSERT_TRUE(first);
  const auto next = clock.Place(1, 102.2);
  ASSERT_TRUE(next);
  EXPECT_NEAR(next->Last(), 102.2, 1e-9) << "moved back no further than needed";
  EXPECT_NEAR(next->spacing, (102.2 - first->Last()) / 128, 1e-12);
  EXPECT_GT(next->first, first->Last());
  // The line goes on from there at the sample clock's pace.
  const auto third = clock.Place(2, 103.25);
  ASSERT_TRUE(third);
  EXPECT_DOUBLE_EQ(third->spacing, SAMPLE_PERIOD);
  EXPECT_NEAR(third->first, next->Last() + SAMPLE_PERIOD, 0.002);
}

TEST(SampleClock, ARepeatedNumberIsNotPlacedAgain) {
  Line clock;
  ASSERT_TRUE(clock.Place(3, 10.0));
  ASSERT_TRUE(clock.Place(4, 11.0));
  EXPECT_FALSE(clock.Place(4, 11.5));
  EXPECT_FALSE(clock.Place(2, 11.6));
  const auto next = clock.Place(5, 12.0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->missing, 0);
}

TEST(SampleClock, NumberingThatDisagreesWithTimeAnchorsAnew) {
  // The numbering jumps 1000 frames in a second: no hole to leave.
  Line clock;
  ASSERT_TRUE(clock.Place(1, 10.0));
  const auto jumped = clock.Place(1001, 11.0);
  ASSERT_TRUE(jumped);
  EXPECT_TRUE(jumped->anchored);
  EXPECT_EQ(jumped->missing, 0);
  EXPECT_LE(jumped->Last(), 11.0);
  // After a minute of silence the receiver reported, the next number comes:
  // a new line at once.
  clock.NoteSilence();
  const auto resumed = clock.Place(1002, 71.0);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->anchored);
  EXPECT_NEAR(resumed->first, 71.0 - 1.0 - ARRIVAL_MARGIN_SECONDS, 1e-9);
}

TEST(SampleClock, TimeTheNumberingDidNotCountAnchorsAnewOnceItLasts) {
  // A minute passes without a number and without a reported silence; the
  // frames then come a second apart again. The first of them could be the
  // start of a stalled host's backlog; the third at that lateness is not.
  Line clock;
  for (int n = 0; n < 5; ++n)
    ASSERT_TRUE(clock.Place(n, 10.0 + n));
  std::optional<Placement> placed;
  for (int n = 5; n < 5 + LATE_RUN; ++n) {
    const double before = clock.EndOfData().value();
    placed = clock.Place(n, 70.0 + n);
    ASSERT_TRUE(placed);
    EXPECT_GT(placed->first, before - SAMPLE_PERIOD);
    EXPECT_EQ(placed->anchored, n == 4 + LATE_RUN) << "frame " << n;
  }
  EXPECT_NEAR(placed->first, 70.0 + 4 + LATE_RUN - 1.0 - ARRIVAL_MARGIN_SECONDS, 1e-9);
}

TEST(SampleClock, ARestartBeginsANewLineAfterTheLastStamp) {
  Line clock;
  ASSERT_TRUE(clock.Place(40, 10.0));
  const auto before = clock.Place(41, 11.0);
  ASSERT_TRUE(before);
  // Measuring again numbers from 0; the first frame comes soon after.
  clock.Restart();
  const auto again = clock.Place(0, 11.5);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->anchored);
  EXPECT_GT(again->first, before->Last());
  EXPECT_LE(again->Last(), 11.5);
  EXPECT_TRUE(clock.Place(1, 12.5));
}

} // namespace

// A host stalled for 12 s takes the frames late and then all at once, three
// of them lost on the air among them: the outlet counts the three, where a
// recording of the same frames fills them, and marks them where they were
// due, a second after the frame before.
TEST(SampleClock, FramesLostInAStalledHostsBacklogCountAsARecordingCountsThem) {
  FrameSequence recording; // as the recorder takes the frames
  Line outlet;
  std::optional<Placement> before;
  long counted = 0, filled = 0;
  for (int32_t n = 0; n < 200; ++n) {
    if (n >= 105 && n <= 107)
      continue;
    double at = 5000.0 + n + 1.2;
    if (at >= 5100.5 && at < 5112.5)
      at = 5112.5 + 0.001 * n; // the backlog, a frame a millisecond
    filled += recording.Take(n, 0, false, at).missing;
    const std::optional<Placement> placed = outlet.Place(n, at);
    ASSERT_TRUE(placed) << n;
    EXPECT_FALSE(placed->anchored && n > 0) << "frame " << n << " anchored anew";
    if (placed->missing > 0) {
      EXPECT_EQ(n, 108);
      ASSERT_TRUE(before);
      EXPECT_NEAR(placed->missingStart, before->first + 1, 0.02);
      EXPECT_NEAR(placed->first, before->first + 4, 0.02);
    }
    counted += placed->missing;
    before = placed;
  }
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(filled, 3);
}
