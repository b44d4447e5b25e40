// quelvo-stream against the simulated receiver, read back through liblsl's
// own inlets: the streams' description, every sample against the SDK's
// microvolts, the timestamps and the markers.
#include "ChildProgram.h"
#include "LslInlet.h"
#include "SampleCoding.h"
#include "SentFrames.h"
#include "SimulatorOptions.h"
#include "simulator/ReceiverSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

using namespace quelvo;
using receiver::ReceiverSimulator;
using test::ChildProgram;
using test::FrameAt;
using test::LslInlet;
using test::LslReader;
using test::Outcome;

namespace fs = std::filesystem;

namespace {

// Names of this process's own, so that tests running side by side and
// streams elsewhere on the network never meet.
std::string UniqueName(const std::string &what) {
  return "QuelvoTest " + what + " " + std::to_string(getpid());
}

class Streamer : public ChildProgram {
public:
  Streamer(const std::string &comDir, std::vector<std::string> args,
           const std::string &library = QUELVO_TEST_LSL_LIBRARY)
      : ChildProgram(QUELVO_STREAM_PATH, comDir, std::move(args),
                     {{"QUELVO_LSL_LIBRARY", library}}) {}
};

TEST(StreamEndToEnd, InletsGetEverySampleWithItsTimestampAndTheMissingFrameMarked) {
  receiver::SimulatorOptions options = test::SimulatorOptions(1.0);
  options.faults.drop = {6};
  ReceiverSimulator sim(options);
  sim.Start();
  const LslReader lsl;
  const std::string name = UniqueName("signals");
  Streamer streamer(sim.ComDir(), {"--port", "COM3", "--duration", "16", "--name", name});

  // Two inlets on the signals at once, one on the markers.
  LslInlet signals(lsl, "name", name);
  LslInlet second(lsl, "name", name);
  LslInlet markers(lsl, "name", name + " Markers");
  EXPECT_EQ(std::string(lsl.get_type(signals.Info())), "EEG");
  EXPECT_EQ(lsl.get_channel_count(signals.Info()), 2);
  EXPECT_EQ(lsl.get_nominal_srate(signals.Info()), 128.0);
  EXPECT_EQ(lsl.get_channel_format(signals.Info()), 1) << "float32";
  EXPECT_EQ(std::string(lsl.get_source_id(signals.Info())), "QVKRV30-000000000042");
  const std::string xml = signals.Xml();
  for (const char *part :
       {"<label>EEG</label>", "<label>EMG</label>", "<type>EMG</type>", "<unit>microvolts</unit>",
        "<receiver_version>2.0.1.3</receiver_version>", "<software>quelvo-stream</software>"})
    EXPECT_NE(xml.find(part), std::string::npos) << part << " missing from\n" << xml;
  EXPECT_EQ(std::string(lsl.get_type(markers.Info())), "Markers");
  EXPECT_EQ(lsl.get_channel_count(markers.Info()), 1);
  EXPECT_EQ(lsl.get_nominal_srate(markers.Info()), 0.0) << "irregular";
  EXPECT_EQ(std::string(lsl.get_source_id(markers.Info())), "QVKRV30-000000000042-markers");

  std::vector<float> values, secondValues;
  ASSERT_FALSE(signals.Xml().empty());
  std::vector<double> stamps, secondStamps;
  std::vector<std::pair<double, std::string>> marks;
  // Until the streams end: the duration, then 3 s without samples.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  auto lastSample = std::chrono::steady_clock::now();
  while (
      std::chrono::steady_clock::now() < until &&
      (stamps.empty() || std::chrono::steady_clock::now() - lastSample < std::chrono::seconds(3))) {
    double taken = 0;
    const size_t before = stamps.size();
    if (signals.Pull(values, stamps, 0.2, taken) > 0)
      lastSample = std::chrono::steady_clock::now();
    for (size_t i = before; i < stamps.size(); ++i)
      ASSERT_LE(stamps[i], taken) << "sample " << i << " stamped in the future";
    second.Pull(secondValues, secondStamps, 0.0, taken);
    std::string text;
    double stamp = 0;
    while (markers.PullMarker(text, stamp, 0.0))
      marks.emplace_back(stamp, text);
  }
  const Outcome run = streamer.Wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("consumers: connected"), std::string::npos) << run.output;

  // Whole frames, sample-exact, in order, with frame 6 missing.
  ASSERT_EQ(stamps.size() % 128, 0u);
  std::vector<uint16_t> frames;
  for (size_t at = 0; at < values.size(); at += size_t{2} * 128) {
    const auto number = FrameAt(sim, values, at, frames.empty() ? 0 : frames.back() + 1,
                                frames.empty() ? 20 : frames.back() + 2);
    ASSERT_TRUE(number) << "samples from " << at / 2 << " are no frame that was sent";
    frames.push_back(*number);
  }
  ASSERT_GE(frames.size(), 6u);
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i], frames[i - 1] + (frames[i - 1] == 5 ? 2 : 1)) << "frame " << i;
  // The second inlet, connected a moment later, got the same from its first sample.
  const auto joined = std::find(stamps.begin(), stamps.end(), secondStamps.front());
  ASSERT_NE(joined, stamps.end());
  const auto offset = joined - stamps.begin();
  EXPECT_TRUE(std::equal(secondStamps.begin(), secondStamps.end(), joined, stamps.end()));
  EXPECT_TRUE(std::equal(secondValues.begin(), secondValues.end(), values.begin() + 2 * offset,
                         values.end()));

  // 1/128 s apart within a frame, within 20 ms of that from frame to frame,
  // and a hole of one second where frame 6 is missing.
  for (size_t i = 1; i < stamps.size(); ++i) {
    const double spacing = stamps[i] - stamps[i - 1];
    if (i % 128 != 0) {
      ASSERT_NEAR(spacing, 1.0 / 128, 1e-9) << "sample " << i;
    } else {
      const double hole = frames[i / 128] - frames[i / 128 - 1] - 1;
      EXPECT_NEAR(spacing, hole + 1.0 / 128, 0.020) << "frame " << frames[i / 128];
    }
  }

  // The markers: the lost second, where it begins.
  std::optional<double> lost;
  for (const auto &[stamp, text] : marks)
    if (text == "BAD_Missing frames, not sent: 1 s")
      lost = stamp;
  ASSERT_TRUE(lost) << marks.size() << " markers, none for the missing frame";
  const auto five = std::find(frames.begin(), frames.end(), 5);
  ASSERT_NE(five, frames.end());
  const double endOfFive =
      stamps[static_cast<size_t>(five - frames.begin()) * 128 + 127] + 1.0 / 128;
  EXPECT_NEAR(*lost, endOfFive, 0.020);
}

TEST(StreamEndToEnd, LinesOnStandardInputGoOutAsMarkersStampedWhenTheyCame) {
  ReceiverSimulator sim(test::SimulatorOptions(4.0));
  sim.Start();
  const LslReader lsl;
  const std::string name = UniqueName("markers");
  Streamer streamer(sim.ComDir(), {"--name", name, "--markers"});
  LslInlet markers(lsl, "name", name + " Markers");
  LslInlet waves(lsl, "name", name);
  std::vector<float> values;
  std::vector<double> stamps;
  double taken = 0;
  ASSERT_GT(waves.Pull(values, stamps, 15, taken), 0u) << "the streams did not start";
  std::string text;
  double stamp = 0;
  const double before = lsl.local_clock();
  // Bytes that are no UTF-8 go out as U+FFFD; the last line needs no newline.
  streamer.Input("  stimulus A \n\nstimulus B \xFF\nstimulus C");
  std::vector<std::pair<double, std::string>> got;
  while (got.size() < 2 && markers.PullMarker(text, stamp, 5))
    if (text.rfind("stimulus", 0) == 0)
      got.emplace_back(stamp, text);
  const double after = lsl.local_clock();
  streamer.Input(""); // the end of the input does not end the streaming
  while (got.size() < 3 && markers.PullMarker(text, stamp, 5))
    if (text.rfind("stimulus", 0) == 0)
      got.emplace_back(stamp, text);
  const double ended = lsl.local_clock();
  ASSERT_GT(waves.Pull(values, stamps, 5, taken), 0u) << "the streaming ended with the input";
  streamer.Signal(SIGTERM);
  const Outcome run = streamer.Wait();
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, "stimulus A");
  EXPECT_EQ(got[1].second, "stimulus B \xEF\xBF\xBD");
  EXPECT_EQ(got[2].second, "stimulus C");
  for (const auto &[when, what] : got) {
    EXPECT_GE(when, before) << what;
    EXPECT_LE(when, what == "stimulus C" ? ended : after) << what;
  }
}

// Unplugged after four frames and plugged in again under the same name: the
// port is opened again and the measurement goes on into the same streams,
// later in time, and marked.
TEST(StreamEndToEnd, AReceiverThatVanishesAndReturnsIsMeasuredAgain) {
  receiver::SimulatorOptions options = test::SimulatorOptions(4.0);
  options.faults.vanishAfter = 4;
  ReceiverSimulator first(options);
  first.Start();
  const LslReader lsl;
  const std::string name = UniqueName("replugged");
  Streamer streamer(first.ComDir(), {"--name", name});
  LslInlet signals(lsl, "name", name);
  LslInlet markers(lsl, "name", name + " Markers");
  std::vector<float> values;
  std::vector<double> stamps;
  std::vector<std::pair<double, std::string>> marks;
  const auto pull = [&] {
    double taken = 0;
    signals.Pull(values, stamps, 0.2, taken);
    std::string text;
    double stamp = 0;
    while (markers.PullMarker(text, stamp, 0.0))
      marks.emplace_back(stamp, text);
  };
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until && fs::exists(first.PortPath()))
    pull();
  ASSERT_FALSE(fs::exists(first.PortPath())) << "the receiver did not vanish";
  // Back after the library reported the silence.
  for (const auto back = Clock::now() + std::chrono::seconds(6); Clock::now() < back;)
    pull();
  receiver::SimulatorOptions again = test::SimulatorOptions(4.0);
  again.comDir = first.ComDir();
  ReceiverSimulator second(again);
  second.Start();
  while (Clock::now() < until && !second.Frame(5))
    pull();
  ASSERT_TRUE(second.Frame(5)) << "the second receiver was not measured";
  for (const auto settle = Clock::now() + std::chrono::seconds(1); Clock::now() < settle;)
    pull();
  streamer.Signal(SIGTERM);
  const Outcome run = streamer.Wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("waiting for the receiver"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("port reopened 1 x"), std::string::npos) << run.output;

  // The first receiver's frames from where the inlet joined up to frame 3,
  // then the second's from its frame 0, in order.
  ASSERT_EQ(stamps.size() % 128, 0u);
  const std::optional<uint16_t> joined = FrameAt(first, values, 0, 0, 3);
  ASSERT_TRUE(joined) << "the first samples are no frame of the first receiver";
  const size_t before = 4 - *joined; // frames of the first receiver received
  ASSERT_GE(stamps.size() / 128, before + 6);
  for (size_t k = 0; k < stamps.size() / 128; ++k) {
    const ReceiverSimulator &sent = k < before ? first : second;
    const auto number = static_cast<uint16_t>(k < before ? *joined + k : k - before);
    EXPECT_EQ(FrameAt(sent, values, k * 256, number, number), std::optional<uint16_t>(number))
        << "frame " << k;
  }
  for (size_t i = 1; i < stamps.size(); ++i)
    ASSERT_GT(stamps[i], stamps[i - 1]) << "sample " << i;
  // The gap lasts the time away: at least the 5 s until the silence and the
  // wait above.
  const size_t restart = before * 128;
  EXPECT_GT(stamps[restart] - stamps[restart - 1], 6.0);
  std::optional<double> restarted;
  for (const auto &[stamp, text] : marks)
    if (text == "Measurement started again")
      restarted = stamp;
  ASSERT_TRUE(restarted) << marks.size() << " markers, none for the new start";
  EXPECT_DOUBLE_EQ(*restarted, stamps[restart]);
}

TEST(StreamEndToEnd, WithNobodyListeningItStreamsToTheEndAndSaysSo) {
  ReceiverSimulator sim(test::SimulatorOptions(4.0));
  sim.Start();
  Streamer streamer(sim.ComDir(), {"--duration", "6", "--name", UniqueName("alone")});
  const Outcome run = streamer.Wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("consumers: none"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("consumers: connected"), std::string::npos) << run.output;
  EXPECT_TRUE(sim.Frame(5).has_value()) << "six frames went out";
}

TEST(StreamEndToEnd, WithoutUsableLiblslItSaysSoAndTouchesNoReceiver) {
  ReceiverSimulator sim(test::SimulatorOptions());
  sim.Start();
  struct Case {
    std::string library;
    std::vector<std::string> args;
    int status;
    const char *says;
  };
  const Case cases[] = {
      {"/nonexistent/liblsl.so", {}, 10, "liblsl could not be loaded"},
      {QUELVO_TEST_OLD_LSL_LIBRARY, {}, 10, "liblsl 1.0 is too old"},
      {QUELVO_TEST_LSL_LIBRARY, {"--name", "it's"}, 2, "quotation mark"},
      {QUELVO_TEST_LSL_LIBRARY, {"--name", "two\nlines"}, 2, "control character"},
      {QUELVO_TEST_LSL_LIBRARY, {"--name", ""}, 2, "needs a name"},
  };
  for (const Case &c : cases) {
    const Outcome run = Streamer(sim.ComDir(), c.args, c.library).Wait();
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_TRUE(sim.RequestLetters().empty()) << "the receiver was asked something";
}

} // namespace
