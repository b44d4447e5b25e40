// The SDK against the simulated receiver: real pty, real library, no scripted bytes.
#include "AwaitStatus.h"
#include "Notifications.h"
#include "QuelvoSerialSDK.h"
#include "SimulatorOptions.h"
#include "simulator/ReceiverSimulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace quelvo;
using namespace std::chrono_literals;
using receiver::ReceiverSimulator;
using receiver::SimulatorOptions;
using Clock = std::chrono::steady_clock;

namespace {

// Gives each test its own simulated receiver and notification host, with the SDK initialised on
// that host's window. Connect and Start bring the SDK to the state a test begins from, and
// FrameIds follows the stream. Faults that concern the first frames have to be set before Start.
class EndToEnd : public ::testing::Test {
protected:
  explicit EndToEnd(SimulatorOptions options = test::SimulatorOptions()) : sim(std::move(options)) {
    // Points the SDK at the simulator's directory of ports; it has to be set before a test opens a
    // port.
    setenv("QUELVO_COM_DIR", sim.ComDir().c_str(), 1);
    sim.Start();
    QVW_Initialize(host.Window());
  }
  ~EndToEnd() override {
    // Runs while `sim` and `host` still exist, as members are destroyed after this body.
    QVW_Stop();
    unsetenv("QUELVO_COM_DIR");
  }

  // The sample program's start sequence up to the start request.
  void Connect() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // steps still run.
    ASSERT_EQ(QVW_StopRequestAtFirst(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_AT_FIRST_DONE));
    ASSERT_EQ(QVW_ReceiverVersionInfoRequest(), 1);
    // The version is awaited by polling the connect status, unlike its neighbours, which wait for
    // a notification.
    ASSERT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);
    ASSERT_EQ(QVW_SerialNumberRequest(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_SERIAL_NUMBER_OK));
  }
  void Start() {
    Connect();
    ASSERT_EQ(QVW_StartRequest(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_MEASUREMENT_STARTED, 5s));
  }
  // Message IDs of the frames taken, in order, up to `count` notifications.
  std::vector<int> FrameIds(size_t count) {
    std::vector<int> ids;
    for (size_t k = 1; k <= count; ++k) {
      // New and repeated frames count together, so that a repeated one takes a place of its own in
      // the list.
      const size_t seen = host.Count(QVW_MSG_WAVE_DATA) + host.Count(QVW_MSG_WAVE_DATA_REPEATED);
      if (seen < k) {
        const auto start = Clock::now();
        while (host.Count(QVW_MSG_WAVE_DATA) + host.Count(QVW_MSG_WAVE_DATA_REPEATED) < k &&
               Clock::now() - start < 5s)
          std::this_thread::sleep_for(1ms);
      }
      // This reads the number of the current frame, not of the k-th, so the loop has to keep up
      // with the stream. After a wait of 5 s without a frame the current number is added again,
      // and the caller's comparison shows it.
      ids.push_back(QVW_GetMsgID());
    }
    return ids;
  }

  // Declared before `host`, so it is built first and destroyed last.
  ReceiverSimulator sim;
  test::Notifications host;
};

TEST_F(EndToEnd, TenSecondsEveryFrameAccountedFor) {
  Start();
  const size_t frames = 42; // 10.5 s at 4 frames per second
  float samples[256];
  for (size_t k = 1; k <= frames; ++k) {
    // Waits for the k-th notification in total, not for the next one, so none is missed when
    // several have come already.
    ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 5s, k)) << "frame " << k;
    const int id = QVW_GetMsgID();
    ASSERT_EQ(id, static_cast<int>(k - 1));
    ASSERT_EQ(QVW_GetWaveData(128, samples), 1);
    // The simulator tells what it sent under this number, and the SDK's microvolts must equal the
    // converted raw values exactly.
    const auto sent = sim.Frame(static_cast<uint16_t>(id));
    ASSERT_TRUE(sent.has_value());
    for (size_t i = 0; i < 128; ++i) {
      // The buffer holds 128 EEG samples followed by 128 EMG samples, not pairs.
      ASSERT_EQ(samples[i], RawToEegMicrovolts(sent->content.eeg[i])) << "EEG " << i;
      ASSERT_EQ(samples[128 + i], RawToEmgMicrovolts(sent->content.emg[i])) << "EMG " << i;
    }
  }
  EXPECT_EQ(host.Count(QVW_MSG_MEASUREMENT_STARTED), 1u);
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA_REPEATED), 0u);
  EXPECT_EQ(host.Count(QVW_MSG_NO_DATA), 0u);
  EXPECT_EQ(QVW_GetMeasuringState(), MEASURING_STATE_NORMAL);
  ASSERT_EQ(QVW_StopRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_OK));
  EXPECT_EQ(QVW_Stop(), 1);
  EXPECT_FALSE(sim.Streaming());
}

TEST_F(EndToEnd, FloodOfUnreadRequestsStaysBounded) {
  // A host that floods requests and never reads the answers.
  const int fd = open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The test talks to the port directly, without the SDK.
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode passes the bytes unchanged. Otherwise the terminal could take 0x03, the usual
  // interrupt character, for itself.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  std::vector<uint8_t> requests;
  for (int i = 0; i < 1000; ++i)
    requests.insert(requests.end(), {0x02, 'v', 'v', 0x03});
  // Each round writes 1000 requests of 4 bytes, 400,000 bytes in all. Every write must be taken
  // whole, so the simulator has to go on reading while its answers lie unread.
  for (int round = 0; round < 100; ++round)
    ASSERT_EQ(write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  const auto start = Clock::now();
  // Four requests in a row in the log show that the flood is being worked on; the pause after it
  // gives the queue time to grow.
  while (sim.RequestLetters().find("vvvv") == std::string::npos && Clock::now() - start < 5s)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);
  // Both the unsent answers and the log of letters must stay within 4096, although 100,000
  // requests were written.
  EXPECT_LE(sim.QueuedBytes(), 4 * 1024u);
  EXPECT_LE(sim.RequestLetters().size(), 4096u);

  // Once the host reads again, the receiver still answers.
  const uint8_t clock[] = {0x02, 'g', 'g', 0x03};
  ASSERT_EQ(write(fd, clock, 4), 4);
  std::vector<uint8_t> line;
  const auto asked = Clock::now();
  // The clock's answer is 17 bytes long: 0x02, 'G', and 0x03 at offset 16. It is looked for at
  // every offset, because answers to the flood may come before it.
  const auto answered = [&] {
    for (size_t i = 0; i + 16 < line.size(); ++i)
      if (line[i] == 0x02 && line[i + 1] == 'G' && line[i + 16] == 0x03)
        return true;
    return false;
  };
  while (!answered() && Clock::now() - asked < 5s) {
    uint8_t buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
      line.insert(line.end(), buffer, buffer + n);
    else
      std::this_thread::sleep_for(10ms);
  }
  close(fd);
  EXPECT_TRUE(answered());
}

TEST_F(EndToEnd, DeviceKindsAndVersions) {
  struct Case {
    const char *version, *model;
    const char *versionText;
    size_t serialLength;
    int kind;
  };
  const Case cases[] = {
      {"2.0.1.3", "KRV30", "2.0.1.3", 20, DEVICE_KIND_KRV30},
      {"2.0.1.3", "KRT30", "2.0.1.3", 20, DEVICE_KIND_KRT30},
      {"2.0.1.3", "ABC12", "2.0.1.3", 20, DEVICE_KIND_OTHER},
      {"1.36", "KRV30", "1.36", 4, DEVICE_KIND_OTHER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.model);
    sim.SetVersion(c.version);
    sim.SetModel(c.model);
    // Without this the answers of the case before would satisfy the waits in Connect at once.
    host.Clear();
    Connect();
    EXPECT_STREQ(QVW_GetReceiverVersionInfo(), c.versionText);
    EXPECT_EQ(std::strlen(QVW_GetReceiverSerialNumber()), c.serialLength);
    EXPECT_EQ(QVW_GetBleDeviceKind(), c.kind);
    EXPECT_EQ(QVW_Stop(), 1);
  }
}

TEST_F(EndToEnd, StartWithoutData) {
  // The receiver accepts the start but sends no frames.
  sim.ChangeFaults([](receiver::Faults &f) { f.startWithoutStream = true; });
  Connect();
  ASSERT_EQ(QVW_StartRequest(), 1);
  const auto start = Clock::now();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_START_NO_DATA, 10s));
  // The notification must not come early: the SDK has to give the first frame at least 4.5 s.
  EXPECT_GT(Clock::now() - start, 4500ms);
  EXPECT_EQ(host.Count(QVW_MSG_MEASUREMENT_STARTED), 0u);
  ASSERT_EQ(QVW_StopRequestForNoData(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_FOR_NO_DATA_OK));
  // A further request shows that the connection still answers after the failed start.
  ASSERT_EQ(QVW_SenderReceiverStateRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SENDER_RECEIVER_STATE_OK));
}

TEST_F(EndToEnd, StopRetryAfterNak) {
  Start();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 5s));
  // Refusing the letter 'e' makes the stop request fail. The fault has to be taken back before the
  // retry, which would be refused too.
  sim.ChangeFaults([](receiver::Faults &f) { f.nak.insert('e'); });
  ASSERT_EQ(QVW_StopRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_FAILED));
  sim.ChangeFaults([](receiver::Faults &f) { f.nak.erase('e'); });
  ASSERT_EQ(QVW_StopRequestRetry(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_RETRY_OK));
  EXPECT_FALSE(sim.Streaming());
}

TEST_F(EndToEnd, SilenceAfterRequest) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  // Set only after the port is open, so that it is the version request that goes unanswered.
  sim.ChangeFaults([](receiver::Faults &f) { f.silent = true; });
  ASSERT_EQ(QVW_ReceiverVersionInfoRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_RESPONSE_TIMEOUT, 10s));
  EXPECT_EQ(QVW_GetStatusConnect(), STATUS_CONNECT_FAILED);
}

TEST_F(EndToEnd, DroppedAndRepeatedFrames) {
  sim.ChangeFaults([](receiver::Faults &f) { f.drop.insert(3); });
  sim.ChangeFaults([](receiver::Faults &f) { f.repeat.insert(5); });
  Start();
  // Eight notifications: 3 is left out because it was dropped, and 5 stands twice because it was
  // repeated.
  EXPECT_EQ(FrameIds(8), (std::vector<int>{0, 1, 2, 4, 5, 5, 6, 7}));
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA_REPEATED), 1u);
}

TEST_F(EndToEnd, MemoryCardAndClock) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  ASSERT_EQ(QVW_SdStatusRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SD_STATUS_OK));
  EXPECT_EQ(QVW_GetSdTotalSpace(), 7580);
  EXPECT_EQ(QVW_GetSdFreeSpace(), 7400);
  // The fault comes after one good answer, so the failure belongs to the second request.
  sim.ChangeFaults([&](receiver::Faults &f) { f.sdError = receiver::SdError::Unreadable; });
  ASSERT_EQ(QVW_SdStatusRequest(), 1);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SD_STATUS_FAILED));
  EXPECT_EQ(QVW_GetSdStatusError(), SD_ERROR_UNREADABLE);

  std::tm time = test::CalendarTime(2031, 12, 31, 23, 59, 50);
  ASSERT_EQ(QVW_ReceiverTimeSetRequest(&time), 1);
  ASSERT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);
  const std::tm clock = sim.ReceiverClock();
  // std::tm counts years from 1900 and months from 0, so 2031 is 131 and December is 11.
  EXPECT_EQ(clock.tm_year, 131);
  EXPECT_EQ(clock.tm_mon, 11);
  EXPECT_EQ(clock.tm_mday, 31);
  ASSERT_EQ(QVW_ReceiverTimeInfoRequest(), 1);
  ASSERT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);
  // The first 16 characters end with the minutes. The seconds are left out as the clock may have
  // moved on; setting it to 23:59:50 leaves ten seconds before the minute changes.
  EXPECT_EQ(std::string(QVW_GetReceiverTimeInfo()).substr(0, 16), "2031/12/31 23:59");

  time.tm_mon = 1;
  time.tm_mday = 30; // 30 February
  // The request itself is accepted with 1; that the date is refused shows only in the status.
  ASSERT_EQ(QVW_ReceiverTimeSetRequest(&time), 1);
  EXPECT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_FAILED);
}

TEST_F(EndToEnd, TransmitterResetMarker) {
  sim.ChangeFaults([](receiver::Faults &f) { f.resetAt = 2; });
  Start();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_TRANSMITTER_RESET, 5s));
  // The third frame comes after the reset, so the list holds frames from both sides of it.
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 5s, 3));
  const auto all = host.Answers();
  const auto reset = std::find(all.begin(), all.end(), QVW_MSG_TRANSMITTER_RESET);
  // The answers are in the order they came: exactly two frames, 0 and 1, must stand before the
  // reset.
  EXPECT_EQ(std::count(all.begin(), reset, QVW_MSG_WAVE_DATA), 2);
}

TEST_F(EndToEnd, StatusBytesAndBadChecksums) {
  sim.ChangeFaults([](receiver::Faults &f) {
    f.statusFrom = 1;
    f.statusA = 0x00;
    f.statusB = 0x01;
  });
  // Adds to the faults set above: every second frame is damaged as well.
  sim.ChangeFaults([](receiver::Faults &f) { f.badChecksumEvery = 2; });
  Start();
  // Damaged frames are notified too and keep their numbers, so the list has no holes.
  EXPECT_EQ(FrameIds(6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(QVW_GetMeasuringState(), MEASURING_STATE_RADIO_ERROR);
  ASSERT_TRUE(sim.Frame(5)->corrupted);
  float samples[256];
  // Frame 5 is still the current one here. Its samples must read as zeros, not as the damaged
  // values.
  QVW_GetWaveData(128, samples);
  for (float v : samples)
    EXPECT_EQ(v, 0.0f);
}

TEST_F(EndToEnd, NoiseBetweenFrames) {
  // The SDK has to find the start of each frame behind 37 bytes that belong to none.
  sim.ChangeFaults([](receiver::Faults &f) { f.noiseBytes = 37; });
  Start();
  EXPECT_EQ(FrameIds(5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(EndToEnd, DeviceVanishesMidStream) {
  sim.ChangeFaults([](receiver::Faults &f) { f.vanishAfter = 3; });
  Start();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 5s, 3));
  const auto gone = Clock::now();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_NO_DATA, 10s));
  // Measured from the third and last frame: a shorter pause must not count as lost data.
  EXPECT_GT(Clock::now() - gone, 4s);
  const auto stop = Clock::now();
  EXPECT_EQ(QVW_Stop(), 1);
  // Stopping must not wait for a device that is gone.
  EXPECT_LT(Clock::now() - stop, 1s);

  sim.Start(); // the device is back
  // The first connection already brought a QVW_MSG_STOP_AT_FIRST_DONE, which would satisfy the
  // wait below.
  host.Clear();
  ASSERT_EQ(QVW_StopRequestAtFirst(), 1);
  EXPECT_TRUE(host.WaitFor(QVW_MSG_STOP_AT_FIRST_DONE));
}

TEST_F(EndToEnd, RawInterfaceVersionAndClock) {
  // The fixture has initialised the QVW interface; it is stopped before the QVS functions open a
  // port themselves.
  QVW_Stop();
  ASSERT_EQ(QVS_Open("COM3"), 1);
  ASSERT_EQ(QVS_Receive(host.Window()), 1);
  const auto request = [&](int kind, char letter) {
    const unsigned char frame[] = {0x02, static_cast<unsigned char>(letter),
                                   static_cast<unsigned char>(letter), 0x03};
    // The status, mode and kind are set before sending, as the answer may come at once: setting
    // the status to pending afterwards could overwrite the finished one.
    QVS_SetStatusConnect(STATUS_CONNECT_PENDING);
    QVS_SetIsHandshakeMode(1);
    QVS_SetRequestKind(kind);
    ASSERT_EQ(QVS_Send(host.Window(), frame, 4), 1);
    EXPECT_EQ(test::AwaitStatus(QVS_GetStatusConnect), STATUS_CONNECT_DONE);
  };
  request(REQUEST_KIND_VERSION_INFO, 'v');
  EXPECT_STREQ(QVS_GetReceiverVersionInfo(), "2.0.1.3");
  request(REQUEST_KIND_TIME_INFO, 'g');
  // A date and time such as 2031/12/31 23:59:50 has 19 characters.
  EXPECT_EQ(std::strlen(QVS_GetReceiverTimeInfo()), 19u);
  EXPECT_EQ(QVS_Close(), 1);
}

class EndToEndWrap : public EndToEnd {
protected:
  // Static, because it runs before the base class is constructed.
  static SimulatorOptions WrapOptions() {
    SimulatorOptions options = test::SimulatorOptions();
    // Two frames before the end of the 16-bit numbers, so that the third frame passes it.
    options.firstFrame = 65534;
    return options;
  }
  EndToEndWrap() : EndToEnd(WrapOptions()) {}
};

TEST_F(EndToEndWrap, FrameNumbersWrap) {
  Start();
  // The SDK's numbers go on past 65535 instead of falling back to 0, and the frame after the wrap
  // is not taken for a repeated one.
  EXPECT_EQ(FrameIds(4), (std::vector<int>{65534, 65535, 65536, 65537}));
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA_REPEATED), 0u);
}

} // namespace

// A rate the line cannot carry (16 frames a second on 38400 baud) is told
// while it streams, not left to be found as missing frames.
class EndToEndFullLine : public EndToEnd {
protected:
  struct Said {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  // The log function goes into the options before the fixture exists, so it cannot use a member; a
  // function's static object is there at its first use. The lock keeps a line being added apart
  // from the search in Told.
  static Said &Log() {
    static Said said;
    return said;
  }
  static SimulatorOptions FullLineOptions() {
    SimulatorOptions options = test::SimulatorOptions(16);
    options.log = [](const std::string &line) {
      const std::lock_guard<std::mutex> hold(Log().lock);
      Log().lines.push_back(line);
    };
    return options;
  }
  EndToEndFullLine() : EndToEnd(FullLineOptions()) {}
  bool Told() {
    const std::lock_guard<std::mutex> hold(Log().lock);
    // The 3840 bytes a second are 38400 baud at ten bits a byte.
    return std::any_of(Log().lines.begin(), Log().lines.end(), [](const std::string &line) {
      return line.find("the line cannot carry 16 frames a second (a line of 3840 bytes a "
                       "second falls behind)") != std::string::npos;
    });
  }
};

TEST_F(EndToEndFullLine, ARateTheLineCannotCarryIsTold) {
  Start();
  const auto start = Clock::now();
  // A log line brings no notification, so it is polled for. Told is asked once more afterwards, so
  // a line that comes during the last sleep still counts.
  while (!Told() && Clock::now() - start < 5s)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(Told());
}
