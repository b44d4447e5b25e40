// Spindles and slow waves planted at known times in a night-like signal, at
// the rates of our receiver and of foreign recorders: each is found where
// it was planted, and nothing else is, beside alpha and beta bursts that
// are not spindles.
#include "SleepEvents.h"
#include "EdfAnnotationWriter.h"
#include "NightEvents.h"
#include "PlantedEeg.h"
#include "Scoring.h"
#include "simulator/StagedNight.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>

using namespace quelvo::sleep;
using quelvo::test::Background;
using quelvo::test::PlantBurst;
using quelvo::test::Planted;
using quelvo::test::PlantSlowWave;

namespace {

constexpr double SECONDS = 300;

const std::vector<Planted> SPINDLES = {{20, 0.6},  {50, 0.8},  {80, 1.0},
                                       {110, 1.2}, {140, 1.5}, {170, 1.8}};
const std::vector<double> SPINDLE_HZ = {12, 12.5, 13, 13.5, 14, 15};
// 0.55 to 0.8 Hz, as the slow oscillation of deep sleep is: the band-pass
// lengthens shorter single waves by more.
const std::vector<Planted> SLOW_WAVES = {{200, 1.3}, {206, 1.4}, {212, 1.6},
                                         {218, 1.5}, {224, 1.7}, {230, 1.8}};
const std::vector<double> SLOW_AMPLITUDE = {55, 60, 80, 65, 70, 100}; // half peak to peak

class PlantedEvents : public ::testing::TestWithParam<double> {
protected:
  void SetUp() override {
    rate = GetParam();
    eeg = Background(SECONDS, rate, static_cast<unsigned>(rate));
    for (size_t k = 0; k < SPINDLES.size(); ++k)
      PlantBurst(eeg, rate, SPINDLES[k], SPINDLE_HZ[k], 20);
    // Alpha and beta as large as the spindles, and a steady alpha rhythm in
    // the last minute: none of them is in the sigma band.
    for (const double at : {35.0, 95.0, 155.0})
      PlantBurst(eeg, rate, {at, 2}, 10, 25, 0.5);
    for (const double at : {65.0, 125.0, 185.0})
      PlantBurst(eeg, rate, {at, 2}, 20, 20, 0.5);
    PlantBurst(eeg, rate, {240, 60}, 10, 12, 0.5);
    for (size_t k = 0; k < SLOW_WAVES.size(); ++k)
      PlantSlowWave(eeg, rate, SLOW_WAVES[k], SLOW_AMPLITUDE[k]);
    whole = {{0, eeg.size()}};
  }

  double rate = 0;
  std::vector<float> eeg;
  std::vector<Stretch> whole;
};

template <class Event>
void ExpectFound(const std::vector<Event> &found, const std::vector<Planted> &planted,
                 const char *what) {
  ASSERT_EQ(found.size(), planted.size()) << what;
  for (size_t k = 0; k < planted.size(); ++k) {
    EXPECT_NEAR(found[k].onset, planted[k].onset, 0.2) << what << " " << k;
    EXPECT_NEAR(found[k].duration, planted[k].duration, 0.2) << what << " " << k;
  }
}

TEST_P(PlantedEvents, SpindlesAreFoundWherePlantedAndNothingElse) {
  const std::vector<Spindle> found = DetectSpindles(eeg, rate, whole);
  ExpectFound(found, SPINDLES, "spindle");
  for (size_t k = 0; k < found.size() && k < SPINDLES.size(); ++k) {
    EXPECT_NEAR(found[k].frequencyHz, SPINDLE_HZ[k], 0.5);
    // A 20-uV sine: 40 uV from trough to crest, RMS 14 uV over its plateau.
    EXPECT_NEAR(found[k].amplitudeUv, 40, 8);
    EXPECT_GT(found[k].rmsUv, 9);
    EXPECT_LT(found[k].rmsUv, 16);
    EXPECT_NEAR(found[k].oscillations, SPINDLE_HZ[k] * found[k].duration, 2);
    EXPECT_GE(found[k].peak, found[k].onset);
    EXPECT_LE(found[k].peak, found[k].onset + found[k].duration);
  }
}

TEST_P(PlantedEvents, SlowWavesAreFoundWherePlantedAndNothingElse) {
  const std::vector<SlowWave> found = DetectSlowWaves(eeg, rate, whole);
  // The smallest (110 uV from trough to crest) passes the band at a little
  // less than its size, still above 75 uV.
  ExpectFound(found, SLOW_WAVES, "slow wave");
  for (size_t k = 0; k < found.size() && k < SLOW_WAVES.size(); ++k) {
    const SlowWave &w = found[k];
    EXPECT_NEAR(w.peakToPeakUv, 2 * SLOW_AMPLITUDE[k], 0.25 * 2 * SLOW_AMPLITUDE[k]);
    EXPECT_NEAR(w.negativePeak, SLOW_WAVES[k].onset + SLOW_WAVES[k].duration / 4, 0.15);
    EXPECT_NEAR(w.peakToPeakUv, w.positivePeakUv - w.negativePeakUv, 1e-9);
    EXPECT_NEAR(w.frequencyHz, 1 / w.duration, 1e-12);
    EXPECT_GT(w.slopeUvPerS, 0);
  }
}

TEST_P(PlantedEvents, NoEventCrossesAStretchEdge) {
  // The third spindle and the second slow wave cut in two.
  const auto cut = [&](double at) { return static_cast<size_t>(at * rate); };
  const std::vector<Stretch> parts = {
      {0, cut(80.5)}, {cut(80.5), cut(206.6)}, {cut(206.6), eeg.size()}};
  const std::vector<Spindle> spindles = DetectSpindles(eeg, rate, parts);
  for (const Spindle &s : spindles)
    EXPECT_FALSE(s.onset < 80.5 && s.onset + s.duration > 80.5) << s.onset;
  const std::vector<SlowWave> waves = DetectSlowWaves(eeg, rate, parts);
  EXPECT_EQ(waves.size(), SLOW_WAVES.size() - 1);
  for (const SlowWave &w : waves)
    EXPECT_FALSE(w.onset < 206.6 && w.onset + w.duration > 206.6) << w.onset;
  // Searching only part of the good data keeps only what lies in it.
  const std::vector<Stretch> search = {{cut(100), cut(215)}};
  const std::vector<Spindle> some = DetectSpindles(eeg, rate, whole, search);
  ExpectFound(some, {SPINDLES[3], SPINDLES[4], SPINDLES[5]}, "searched spindle");
  const std::vector<SlowWave> few = DetectSlowWaves(eeg, rate, whole, search);
  ExpectFound(few, {SLOW_WAVES[0], SLOW_WAVES[1], SLOW_WAVES[2]}, "searched slow wave");
}

INSTANTIATE_TEST_SUITE_P(Rates, PlantedEvents, ::testing::Values(100.0, 128.0, 200.0, 256.0),
                         [](const auto &info) {
                           return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

TEST(SleepEvents, ThresholdsFollowTheNightsOwnLevel) {
  // The same night at a tenth of the gain: the same spindles.
  std::vector<float> eeg = Background(SECONDS, 128, 5);
  for (size_t k = 0; k < SPINDLES.size(); ++k)
    PlantBurst(eeg, 128, SPINDLES[k], SPINDLE_HZ[k], 20);
  std::vector<float> quiet(eeg);
  for (float &v : quiet)
    v /= 10;
  const std::vector<Stretch> whole = {{0, eeg.size()}};
  const std::vector<Spindle> loud = DetectSpindles(eeg, 128, whole);
  const std::vector<Spindle> soft = DetectSpindles(quiet, 128, whole);
  ASSERT_EQ(loud.size(), SPINDLES.size());
  ASSERT_EQ(soft.size(), loud.size());
  for (size_t k = 0; k < loud.size(); ++k) {
    EXPECT_DOUBLE_EQ(soft[k].onset, loud[k].onset);
    EXPECT_NEAR(soft[k].amplitudeUv * 10, loud[k].amplitudeUv, 1e-3);
  }
}

TEST(SleepEvents, NothingInNoise) {
  // An hour of white noise and five minutes of the night-like background:
  // with thresholds of the night's own, nothing stands out of noise.
  std::mt19937 random(9);
  std::normal_distribution<float> normal(0, 10);
  std::vector<float> white(size_t{128} * 3600);
  for (float &v : white)
    v = normal(random);
  for (const std::vector<float> &noise : {white, Background(SECONDS, 128, 9)}) {
    const std::vector<Stretch> whole = {{0, noise.size()}};
    EXPECT_TRUE(DetectSpindles(noise, 128, whole).empty());
    EXPECT_TRUE(DetectSlowWaves(noise, 128, whole).empty());
  }
}

TEST(SleepEvents, RatesTooLowForSpindlesAreRefused) {
  const std::vector<float> eeg(size_t{50} * 60, 0.f);
  EXPECT_THROW(DetectSpindles(eeg, 50, {{0, eeg.size()}}), SleepError);
  // A flat signal has no events and no level to stand out of.
  const std::vector<float> flat(size_t{128} * 60, 3.f);
  EXPECT_TRUE(DetectSpindles(flat, 128, {{0, flat.size()}}).empty());
  EXPECT_TRUE(DetectSlowWaves(flat, 128, {{0, flat.size()}}).empty());
}

// The events' file as EDFlib, an independent reader, sees it: every
// annotation at its time, and records that span the whole recording.
TEST(SleepEvents, AnnotationFileReadsBackInEdflib) {
  const std::vector<quelvo::edf::EdfAnnotation> written = {{0.25, 1.125, "Sleep spindle"},
                                                           {29.999, 0.5, "Slow wave"},
                                                           {3600.5, 0.75, "Sleep spindle"},
                                                           {7199, -1, "Lights on"}};
  const auto path = std::filesystem::temp_directory_path() / "quelvo-events-test.edf";
  for (const double fraction : {0.0, 0.375}) {
    {
      std::ofstream out(path, std::ios::binary);
      out << quelvo::edf::AnnotationEdf({2026, 12, 16, 23, 59, 50}, fraction, 7200.4, written);
    }
    edf_hdr_struct header{};
    ASSERT_EQ(edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << header.filetype;
    EXPECT_EQ(header.filetype, EDFLIB_FILETYPE_EDFPLUS);
    EXPECT_EQ(header.startdate_year, 2026);
    EXPECT_EQ(header.starttime_hour, 23);
    EXPECT_EQ(header.starttime_second, 50);
    EXPECT_NEAR(static_cast<double>(header.starttime_subsecond) / EDFLIB_TIME_DIMENSION, fraction,
                1e-9);
    // 241 records of 30 s: the recording's 7200.4 s and no more than a record beyond.
    EXPECT_EQ(header.file_duration, 7230LL * EDFLIB_TIME_DIMENSION);
    ASSERT_EQ(header.annotations_in_file, static_cast<long long>(written.size()));
    for (size_t k = 0; k < written.size(); ++k) {
      edf_annotation_struct a{};
      ASSERT_EQ(edf_get_annotation(header.handle, static_cast<int>(k), &a), 0);
      EXPECT_NEAR(static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION, written[k].onset, 1e-6);
      if (written[k].duration >= 0)
        EXPECT_NEAR(std::atof(a.duration), written[k].duration, 1e-9);
      else
        EXPECT_STREQ(a.duration, "");
      EXPECT_STREQ(a.annotation, written[k].text.c_str());
    }
    edfclose_file(header.handle);
  }
  std::filesystem::remove(path);
  EXPECT_THROW(quelvo::edf::AnnotationEdf({}, 0, 10, {{-1, 1, "before"}}), quelvo::edf::EdfError);
  EXPECT_THROW(quelvo::edf::AnnotationEdf({2100, 1, 1, 0, 0, 0}, 0, 10, {}), quelvo::edf::EdfError);
  // No record count of eight digits spans this; an onset far past the last
  // record goes into the last.
  EXPECT_THROW(quelvo::edf::AnnotationEdf({}, 0, 1e300, {}), quelvo::edf::EdfError);
  EXPECT_NO_THROW(quelvo::edf::AnnotationEdf({}, 0, 60, {{1e300, 1, "late"}}));
}

} // namespace

// The simulator's staged night is scored as its stages say: spindles in N2,
// slow waves over a fifth of N3's epochs (the N3 rule), the chin's tone gone
// in REM.
TEST(SleepEvents, TheSimulatorsStagedNightHasItsStagesEvents) {
  using quelvo::receiver::NightStage;
  constexpr long SECONDS = 3L * 3600;
  std::vector<float> eeg, emg;
  uint64_t random = 7;
  for (long s = 0; s < SECONDS; ++s) {
    const auto second = quelvo::receiver::StagedNightSecond(s, random);
    eeg.insert(eeg.end(), second.eeg.begin(), second.eeg.end());
    emg.insert(emg.end(), second.emg.begin(), second.emg.end());
  }
  const std::vector<Stretch> whole = {{0, eeg.size()}};
  const std::vector<Spindle> spindles = DetectSpindles(eeg, 128, whole);
  const std::vector<SlowWave> waves = DetectSlowWaves(eeg, 128, whole);
  std::map<NightStage, double> minutes, spindleCount, covered, emgSquares;
  for (long e = 0; e < SECONDS / 30; ++e) {
    const NightStage stage = quelvo::receiver::StagedNightStage(e);
    minutes[stage] += 0.5;
    for (long i = e * 3840; i < (e + 1) * 3840; ++i)
      emgSquares[stage] +=
          static_cast<double>(emg[static_cast<size_t>(i)]) * emg[static_cast<size_t>(i)];
  }
  for (const Spindle &s : spindles)
    spindleCount[quelvo::receiver::StagedNightStage(static_cast<long>(s.onset / 30))] += 1;
  for (const SlowWave &w : waves)
    covered[quelvo::receiver::StagedNightStage(static_cast<long>(w.onset / 30))] += w.duration;
  const auto perMinute = [&](NightStage s) { return spindleCount[s] / minutes[s]; };
  const auto share = [&](NightStage s) { return 100 * covered[s] / (minutes[s] * 60); };
  const auto rms = [&](NightStage s) { return std::sqrt(emgSquares[s] / (minutes[s] * 60 * 128)); };
  EXPECT_GT(perMinute(NightStage::N2), 5);
  EXPECT_LT(perMinute(NightStage::W), 0.5);
  EXPECT_LT(perMinute(NightStage::R), 0.5);
  EXPECT_GT(share(NightStage::N3), 20);
  EXPECT_LT(share(NightStage::N2), 20);
  EXPECT_LT(share(NightStage::W), 2);
  EXPECT_LT(rms(NightStage::R), rms(NightStage::N2) / 2);
  EXPECT_LT(rms(NightStage::N2), rms(NightStage::W));
}

// What a scoring's events make of each epoch and stage, worked out by hand:
// a wave over an epoch's edge is split between the two, other kinds count
// for nothing.
TEST(SleepEvents, AScoringsEventsAreCountedByEpochAndStage) {
  Scoring scoring;
  scoring.stages = {Stage::N2, Stage::N2, Stage::N3, Stage::W};
  scoring.events = {{10, 1, SPINDLE_TEXT},    {29.5, 1, SLOW_WAVE_TEXT}, {40, 1, SPINDLE_TEXT},
                    {60, 6, SLOW_WAVE_TEXT},  {61, 10, AROUSAL_TEXT},    {65, 1, SPINDLE_TEXT},
                    {75, 1.5, SLOW_WAVE_TEXT}};
  const EpochEvents counted = CountPerEpoch(scoring.events, 4);
  ASSERT_EQ(counted.slowWavePercent.size(), 4u);
  EXPECT_NEAR(counted.slowWavePercent[0], 100 * 0.5 / 30, 1e-12);
  EXPECT_NEAR(counted.slowWavePercent[1], 100 * 0.5 / 30, 1e-12);
  EXPECT_NEAR(counted.slowWavePercent[2], 25, 1e-12);
  EXPECT_EQ(counted.slowWavePercent[3], 0);
  EXPECT_EQ(counted.spindles, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(counted.slowWaves, (std::vector<int>{1, 0, 2, 0}));
  // A minute of N2 and half a minute of N3.
  const EventDensities densities = DensitiesOf(scoring);
  EXPECT_EQ(densities.spindlesN2, 2.0);
  EXPECT_EQ(densities.spindlesN3, 2.0);
  EXPECT_EQ(densities.slowWavesN2, 1.0);
  EXPECT_EQ(densities.slowWavesN3, 4.0);
  EXPECT_TRUE(HoldsSleepEvents(scoring.events));
  EXPECT_FALSE(HoldsSleepEvents({{61, 10, AROUSAL_TEXT}}));
  // An epoch covered whole by 300 waves of 0.1 s is 100 %, exactly, whatever
  // the rounding of its pieces.
  std::vector<ScoredEvent> tiled;
  tiled.reserve(300);
  for (int k = 0; k < 300; ++k)
    tiled.push_back({k * 0.1, (k + 1) * 0.1 - k * 0.1, SLOW_WAVE_TEXT});
  EXPECT_EQ(CountPerEpoch(tiled, 1).slowWavePercent[0], 100.0);
}
