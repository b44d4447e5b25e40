// Replay of recordings that other programs wrote: their values become the
// receiver's codes by physical value; files written by EDFlib, as those
// programs commonly do.
#include "simulator/Replay.h"
#include "Recorder.h"
#include "SampleCoding.h"
#include "TempDir.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quelvo;
using namespace quelvo::recording;
using quelvo::receiver::LoadReplay;

namespace {

// An EDF+ file of EEG and EMG with the usual +-32767 digital range, in the
// given unit, `value(channel, sample)` in that unit; one annotation of
// missing frames as files before the bad-marking prefix had it.
void WriteForeign(const std::string &path, const char *unit, const double (&limit)[2], int seconds,
                  const std::function<double(int, int)> &value) {
  const int handle = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2);
  ASSERT_GE(handle, 0);
  const char *labels[] = {"EEG Fpz-Cz", "EMG Chin"};
  for (int s = 0; s < 2; ++s) {
    edf_set_samplefrequency(handle, s, SAMPLES_PER_FRAME);
    edf_set_physical_maximum(handle, s, limit[s]);
    edf_set_physical_minimum(handle, s, -limit[s]);
    edf_set_digital_maximum(handle, s, 32767);
    edf_set_digital_minimum(handle, s, -32768);
    edf_set_label(handle, s, labels[s]);
    edf_set_physical_dimension(handle, s, unit);
  }
  for (int second = 0; second < seconds; ++second)
    for (int s = 0; s < 2; ++s) {
      std::vector<double> samples(SAMPLES_PER_FRAME);
      for (int i = 0; i < SAMPLES_PER_FRAME; ++i)
        samples[static_cast<size_t>(i)] = value(s, second * SAMPLES_PER_FRAME + i);
      ASSERT_EQ(edfwrite_physical_samples(handle, samples.data()), 0);
    }
  edfwrite_annotation_utf8(handle, 10000, 10000, "Missing frames, written as 0 uV"); // 0.1 ms units
  edfclose_file(handle);
}

TEST(Replay, ReadsOtherScalingsByPhysicalValue) {
  quelvo::test::TempDir dir;
  const std::string path = dir.Path("foreign.edf");
  const auto uv = [](int channel, int n) {
    return (channel == 0 ? 400.0 : 6000.0) * std::sin(2 * std::numbers::pi * 10 * n / 128.0);
  };
  // In millivolts, so that the unit is converted too.
  WriteForeign(path, "mV", {0.8, 10.7}, 3, [&](int c, int n) { return uv(c, n) / 1000; });
  const auto replay = LoadReplay(path);
  ASSERT_EQ(replay.size(), 3u);
  EXPECT_FALSE(replay[1].has_value()) << "the older missing-frames text still marks a gap";
  for (size_t second : {0u, 2u}) {
    ASSERT_TRUE(replay[second].has_value());
    for (int i = 0; i < SAMPLES_PER_FRAME; ++i) {
      const int n = static_cast<int>(second) * SAMPLES_PER_FRAME + i;
      // The file's steps are below half a code, so the codes are the
      // nearest ones or their neighbours.
      const auto at = static_cast<size_t>(i);
      EXPECT_NEAR(replay[second]->eeg[at], MicrovoltsToRaw(Channel::Eeg, uv(0, n)), 1) << n;
      EXPECT_NEAR(replay[second]->emg[at], MicrovoltsToRaw(Channel::Emg, uv(1, n)), 1) << n;
    }
  }
}

TEST(Replay, RefusesValuesBeyondTheCodesAndNamesTheFile) {
  quelvo::test::TempDir dir;
  const std::string path = dir.Path("loud.edf");
  WriteForeign(path, "uV", {2000, 2000}, 1,
               [](int c, int n) { return c == 0 && n == 5 ? 1500.0 : 0.0; });
  try {
    LoadReplay(path);
    FAIL() << "a sample beyond the EEG range was taken";
  } catch (const std::runtime_error &error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("EEG Fpz-Cz"), std::string::npos) << text;
    EXPECT_NE(text.find("beyond"), std::string::npos) << text;
  }
}

} // namespace
