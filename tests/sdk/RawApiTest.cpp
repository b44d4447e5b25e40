// The raw interface: the host routes answers itself through the QVS_* setters.
#include "AwaitStatus.h"
#include "Notifications.h"
#include "PtyPeer.h"
#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

using namespace quelvo;
using namespace std::chrono_literals;
using receiver::BuildAnswer;
using receiver::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

// Drives the QVS_* calls against a pseudo-terminal that plays the receiver behind COM4. A request
// goes out through QVS_Send, the peer checks its bytes and writes a scripted answer, and the
// result shows up as a status, a getter value or a message at the host window. The calls take no
// handle, so the tests share one connection and the fixture closes it after each of them. An
// exchange opens the port, starts receiving and then sends, in that order. The later tests mix
// calls from several threads and call the library from its own post function.
class RawApi : public ::testing::Test {
protected:
  RawApi() { dir.Link("COM4", peer.SlavePath()); }
  // Runs before the members are destroyed, so the connection is shut while the host window and the
  // peer still exist.
  ~RawApi() override { QVS_Close(); }

  // Sends one request of `kind` the way a raw host does.
  void Request(int kind, const Bytes &frame) {
    // The status outlives a request. The polled serial number request below follows a version
    // answer that left it at done, and without this reset the wait for the new answer could end at
    // once.
    if (kind >= REQUEST_KIND_SERIAL_NUMBER_POLLED)
      QVS_SetStatusConnect(STATUS_CONNECT_PENDING);
    QVS_SetIsHandshakeMode(1);
    QVS_SetRequestKind(kind);
    // Mode and kind are set before the send, so they are in place when the answer comes. A failed
    // ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(QVS_Send(host.Window(), frame.data(), static_cast<int>(frame.size())), 1);
    EXPECT_EQ(peer.Read(frame.size()), frame);
  }

  test::ComDir dir;
  test::PtyPeer peer;
  test::Notifications host;
};

TEST_F(RawApi, ReceiveRules) {
  EXPECT_EQ(QVS_Receive(host.Window()), 0); // not open
  EXPECT_EQ(QVS_Open(nullptr), 0);
  EXPECT_EQ(QVS_Open("COM9"), 0);
  ASSERT_EQ(QVS_Open("COM4"), 1);
  EXPECT_EQ(QVS_Open("COM4"), 0);
  EXPECT_EQ(QVS_Receive(nullptr), 0);
  EXPECT_EQ(QVS_Receive(host.Window()), 1);
  // A second start is refused while the first one is still receiving.
  EXPECT_EQ(QVS_Receive(host.Window()), 0);
  EXPECT_EQ(QVS_Send(host.Window(), nullptr, 4), 0);
  EXPECT_EQ(QVS_Close(), 1);
  EXPECT_EQ(QVS_Close(), 1);
}

TEST_F(RawApi, VersionSerialNumberAndClock) {
  QVS_SetReceiverSerialNumber("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); // no length yet: no effect
  EXPECT_STREQ(QVS_GetReceiverSerialNumber(), "");

  ASSERT_EQ(QVS_Open("COM4"), 1);
  ASSERT_EQ(QVS_Receive(host.Window()), 1);
  Request(REQUEST_KIND_VERSION_INFO, {0x02, 0x76, 0x76, 0x03});
  // The four digits after the first ten become the version text, so "2013" reads 2.0.1.3. This
  // answer also supplies the length the serial number setter was lacking: the 26 letters set below
  // are cut after the 20th, T.
  peer.Write(BuildAnswer('V', ACK,
                         "0123456789"
                         "2013"
                         "X"));
  EXPECT_EQ(test::AwaitStatus(QVS_GetStatusConnect), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVS_GetReceiverVersionInfo(), "2.0.1.3");

  QVS_SetReceiverSerialNumber("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_STREQ(QVS_GetReceiverSerialNumber(), "ABCDEFGHIJKLMNOPQRST"); // exactly 20

  Request(REQUEST_KIND_SERIAL_NUMBER_POLLED, {0x02, 'n', 'n', 0x03});
  peer.Write(BuildAnswer('N', ACK, "KRT30-00000000000042"));
  EXPECT_EQ(test::AwaitStatus(QVS_GetStatusConnect), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVS_GetReceiverSerialNumber(), "KRT30-00000000000042");

  Request(REQUEST_KIND_TIME_INFO, {0x02, 'g', 'g', 0x03});
  // The answer carries a two-digit year that is placed in the 2000s, so 99 reads back as 2099.
  peer.Write(BuildAnswer('G', ACK, "991231235959"));
  EXPECT_EQ(test::AwaitStatus(QVS_GetStatusConnect), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVS_GetReceiverTimeInfo(), "2099/12/31 23:59:59");

  // The wave interface saw none of it.
  EXPECT_STREQ(QVW_GetReceiverVersionInfo(), "");
  EXPECT_STREQ(QVW_GetReceiverTimeInfo(), "");
}

TEST_F(RawApi, NotificationsAndSamples) {
  ASSERT_EQ(QVS_Open("COM4"), 1);
  ASSERT_EQ(QVS_Receive(host.Window()), 1);
  Request(REQUEST_KIND_SD_STATUS, {0x02, 'd', 'd', 0x03});
  // Two fields of six digits, total before free: 007580 is 7580 and 007400 is 7400.
  peer.Write(BuildAnswer('D', ACK, "007580007400"));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SD_STATUS_OK));
  EXPECT_EQ(QVS_GetSdTotalSpace(), 7580);
  EXPECT_EQ(QVS_GetSdFreeSpace(), 7400);

  Request(REQUEST_KIND_START, {0x02, 'b', 'b', 0x03});
  peer.Write(BuildAnswer('B', ACK, Bytes{0}));
  receiver::FrameContent content;
  content.number = 9;
  content.eeg.fill(0x3000);
  content.emg.fill(0x0000);
  // Keeps the start answer and the first frame apart, so they do not arrive as one block.
  std::this_thread::sleep_for(150ms);
  peer.Write(receiver::BuildMeasurementFrame(content));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA));
  EXPECT_EQ(host.Count(QVW_MSG_MEASUREMENT_STARTED), 1u);
  // Holds 128 EEG samples followed by 128 EMG samples, which makes out[128] the first EMG value.
  // Asking for 129 is one past a frame and is refused.
  float out[256];
  EXPECT_EQ(QVS_GetSamplingData(129, out), 0);
  ASSERT_EQ(QVS_GetSamplingData(128, out), 1);
  EXPECT_FLOAT_EQ(out[0], 375.0f);
  EXPECT_FLOAT_EQ(out[128], -10638.298f);
  EXPECT_EQ(QVS_GetMeasuringState(), MEASURING_STATE_NORMAL);
  QVS_SetMeasuringState(4);
  EXPECT_EQ(QVS_GetMeasuringState(), 4);
  EXPECT_EQ(QVW_GetMsgID(), -1); // the wave connection is untouched
}

TEST_F(RawApi, PortListLeavesTheWaveConnectionAlone) {
  test::PtyPeer wavePeer;
  dir.Link("COM2", wavePeer.SlavePath());
  QVW_SetSerialPortName("COM2");
  test::Notifications waveHost;
  QVW_Initialize(waveHost.Window()); // takes COM2, the lowest
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  QV_PORT_NAME list[PORT_LIST_SIZE] = {};
  QVS_GetPortList(list);
  EXPECT_STREQ(list[0], "COM4"); // COM2 is held by the wave connection
  EXPECT_STREQ(list[1], "");
  EXPECT_EQ(QVW_StartRequest(), 1); // still open
  // The start request reaching the COM2 peer proves that listing the ports did not close the wave
  // connection.
  EXPECT_EQ(wavePeer.Read(4), (Bytes{0x02, 'b', 'b', 0x03}));
  // Stopped here because waveHost and wavePeer are locals, and the fixture destructor closes just
  // the raw connection.
  QVW_Stop();
}

// Runs `body` on its own thread; a hang ends the test program, since a thread
// stuck in the library cannot be taken back.
void WithinOrAbort(std::chrono::seconds limit, const char *what, std::function<void()> body) {
  // The future becomes ready when the body has returned, which gives a wait with a limit; a plain
  // join has none.
  std::packaged_task<void()> task(std::move(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not finish within %lld s\n", what,
                 static_cast<long long>(limit.count()));
    // Returning instead would destroy a thread that is still joinable, which ends the program
    // anyway but without naming the cause.
    std::abort();
  }
  runner.join();
}

TEST_F(RawApi, CallsFromSeveralThreadsNeitherHangNorCrash) {
  WithinOrAbort(120s, "four threads mixing calls", [&] {
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        const Bytes stop{0x02, 'e', 'e', 0x03};
        for (int i = 0; i < 120; ++i) {
          // The offset t puts the threads out of step: at i = 0 they open, receive, send and
          // close, one each.
          switch ((i + t) % 6) {
          case 0:
            QVS_Open("COM4");
            break;
          case 1:
            QVS_Receive(host.Window());
            break;
          case 2:
            QVS_Send(host.Window(), stop.data(), 4);
            break;
          case 3:
            QVS_Close();
            break;
          case 4:
            // Keeps the listing rare. Both conditions hold for thread 2 alone, at i = 2, 32, 62
            // and 92: for example (32 + 2) % 6 is 4 and 32 % 30 is 2.
            if (i % 30 == t) {
              QV_PORT_NAME list[PORT_LIST_SIZE] = {};
              QVS_GetPortList(list);
            }
            break;
          default:
            QVS_GetStatusConnect();
            QVS_GetReceiverVersionInfo();
            break;
          }
        }
      });
    }
    for (std::thread &thread : threads)
      thread.join();
  });
  // The threads leave the port open or closed depending on timing; closing gives a known state,
  // from which a normal open and start must still work.
  EXPECT_EQ(QVS_Close(), 1);
  ASSERT_EQ(QVS_Open("COM4"), 1);
  ASSERT_EQ(QVS_Receive(host.Window()), 1);
}

// A host that closes the port from inside its post function.
struct ClosingHost {
  static void Post(void *context, unsigned int message, uintptr_t, intptr_t) {
    auto *self = static_cast<ClosingHost *>(context);
    if (message == QVW_MSG_SEND_DONE) {
      // Both results are stored before called is set, so a thread that sees called as true also
      // sees them.
      self->closeResult = QVS_Close();
      self->sendResult = QVS_Send(&self->window, self->stop, 4);
      self->called = true;
    }
  }
  // The window carries the object's own address as context, so the object has to stay where it is
  // while the library may post to it.
  QV_WINDOW window{&ClosingHost::Post, this};
  const unsigned char stop[4] = {0x02, 'e', 'e', 0x03};
  // Starts at -1, which differs from the 0 and 1 the calls return, so a call that was not made
  // cannot pass for a refused one.
  std::atomic<int> closeResult{-1};
  std::atomic<int> sendResult{-1};
  std::atomic<bool> called{false};
};

TEST_F(RawApi, ControlCallsFromThePostFunctionFailCleanly) {
  ClosingHost closing;
  WithinOrAbort(30s, "a close from the post function", [&] {
    // A failed ASSERT in here leaves just the lambda; called then stays false and the check after
    // it fails.
    ASSERT_EQ(QVS_Open("COM4"), 1);
    ASSERT_EQ(QVS_Receive(&closing.window), 1);
    ASSERT_EQ(QVS_Send(&closing.window, closing.stop, 4), 1);
    const auto start = Clock::now();
    while (!closing.called && Clock::now() - start < 5s)
      std::this_thread::sleep_for(5ms);
  });
  EXPECT_TRUE(closing.called);
  EXPECT_EQ(closing.closeResult, 0);
  EXPECT_EQ(closing.sendResult, 0);
  EXPECT_EQ(peer.Read(5, 300ms), Bytes({0x02, 'e', 'e', 0x03})); // the one send only
  // From the test's own thread the close works, and it comes before the local window goes out of
  // scope.
  EXPECT_EQ(QVS_Close(), 1);
}

} // namespace
