// The display filters' and histories' own rules; their numbers are held
// against SciPy in test_dsp_against_scipy.py.
#include "ChannelFilter.h"
#include "SignalHistory.h"
#include "Welch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

using namespace quelvo::dsp;

namespace {

constexpr double RATE = 128;

// One second of a 10 Hz sine of amplitude 20 around `offset`. Ten whole cycles fit in a second, so
// the frames of successive seconds join without a jump in phase.
std::vector<float> Frame(double offset, int second) {
  std::vector<float> frame(128);
  for (int i = 0; i < 128; ++i)
    frame[static_cast<size_t>(i)] =
        static_cast<float>(offset + 20 * std::sin(2 * std::numbers::pi * 10 * (second + i / RATE)));
  return frame;
}

} // namespace

TEST(ChannelFilter, RejectsCutOffsTheRateCannotCarry) {
  ChannelFilter filter;
  // Half the rate is 64 Hz: 64 and 70 are not below it. The notch at 63.8 Hz is below it and must
  // be refused all the same.
  for (const FilterSettings bad :
       {FilterSettings{64, 0, 0}, FilterSettings{0, 70, 0}, FilterSettings{0, 0, 63.8}})
    EXPECT_THROW(filter.Configure(bad, RATE), std::invalid_argument);
  filter.Configure({0, 0, 0}, RATE);
  EXPECT_FALSE(filter.Active());
}

TEST(ChannelFilter, FiltersInPlaceAsIntoAnotherBuffer) {
  ChannelFilter a, b;
  a.Configure({1, 40, 50}, RATE);
  b.Configure({1, 40, 50}, RATE);
  // Three frames in a row also compare the state carried from one call to the next. `a` must run
  // first, since `b` overwrites `in` with its output.
  for (int second = 0; second < 3; ++second) {
    std::vector<float> in = Frame(150, second), out(128);
    a.Process(in.data(), out.data(), 128);
    b.Process(in.data(), in.data(), 128);
    EXPECT_EQ(in, out);
  }
}

TEST(ChannelFilter, LongGapStartsAfreshAndRestartSettlesAgain) {
  ChannelFilter gapped, fresh;
  gapped.Configure({1, 40, 0}, RATE);
  fresh.Configure({1, 40, 0}, RATE);
  std::vector<float> frame = Frame(150, 0), out(128), expected(128);
  gapped.Process(frame.data(), out.data(), 128);
  // One sample more than the filter bridges. The state left by the first frame must be gone, so
  // the next output equals that of a new filter exactly.
  gapped.Skip(ChannelFilter::MAX_BRIDGED_SECONDS * 128 + 1);
  frame = Frame(-300, 20);
  gapped.Process(frame.data(), out.data(), 128);
  fresh.Process(frame.data(), expected.data(), 128);
  EXPECT_EQ(out, expected);
  // A restart after a jump in offset: no transient.
  gapped.Restart();
  // The high-pass removes a constant, so every output, the first included, must be near 0 although
  // the offset jumped from -300 to 500.
  std::vector<float> flat(128, 500.0f);
  gapped.Process(flat.data(), out.data(), 128);
  for (float y : out)
    EXPECT_LT(std::abs(y), 1e-3f);
}

TEST(SignalHistory, KeepsTheNewestSamplesWithTheirMarks) {
  SignalHistory history(5);
  const std::vector<float> a{1, 2, 3}, b{4, 5, 6, 7, 8, 9, 10};
  std::vector<double> values;
  std::vector<uint8_t> received;
  history.Latest(10, values, received);
  EXPECT_TRUE(values.empty());
  history.Push(a.data(), a.size(), true);
  history.Latest(10, values, received);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
  // The history now holds 1 to 5, the last two marked as not received. The next push replaces all
  // five, values and marks.
  history.Push(b.data(), 2, false);
  history.Push(b.data() + 2, 5, true); // more than the room: the last 5 stay
  history.Latest(4, values, received);
  EXPECT_EQ(values, (std::vector<double>{7, 8, 9, 10}));
  EXPECT_EQ(received, (std::vector<uint8_t>{1, 1, 1, 1}));
  // One more sample pushes out the oldest, 6, and leaves 7, 8, 9, 10, 1 with only the last marked
  // 0.
  history.Push(a.data(), 1, false);
  history.Latest(5, values, received);
  EXPECT_EQ(values, (std::vector<double>{7, 8, 9, 10, 1}));
  EXPECT_EQ(received, (std::vector<uint8_t>{1, 1, 1, 1, 0}));
  history.Clear();
  EXPECT_EQ(history.Size(), 0u);
}

TEST(Welch, BandPowerAndRms) {
  // 10 uV rms of 10 Hz: all its power (100 uV^2) in the alpha band.
  std::vector<double> x(1280);
  // An amplitude of 10 times the root of 2 has an rms of 10. The offset of 50 must not show in the
  // band powers or the rms.
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 50 + 10 * std::sqrt(2.0) *
                    std::sin(2 * std::numbers::pi * 10 * static_cast<double>(i) / RATE);
  // Segments of 256 samples at 128 Hz give bins 0.5 Hz apart, so 10 Hz falls exactly on bin 20.
  const Spectrum spectrum = WelchEstimator(256, RATE).Estimate(x);
  EXPECT_NEAR(BandPower(spectrum, 8, 13), 100, 0.5);
  EXPECT_LT(BandPower(spectrum, 0.5, 4) + BandPower(spectrum, 13, 30), 1e-6);
  // The last 128 samples hold ten whole cycles, which is why the tolerance can be as tight as
  // 1e-9.
  EXPECT_NEAR(*AcRms(std::span(x).last(128)), 10, 1e-9);
  const std::vector<uint8_t> gap(128, 0);
  EXPECT_FALSE(AcRms(std::span(x).last(128), gap).has_value());
  EXPECT_THROW(WelchEstimator(255, RATE), std::invalid_argument);
}
