// The serial connection on real pseudo-terminals.
#include "serial/SerialIo.h"
#include "Notifications.h"
#include "ProtocolProbe.h"
#include "PtyPeer.h"
#include "api/WaveIo.h"
#include "protocol/Frames.h"
#include "protocol/ReceiverFrames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quelvo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Exercises CSerialIo on a pseudo-terminal linked as COM3, from opening and line settings to
// sending, receiving, silence and closing. Bytes written by the peer pass through the receiving
// side into the protocol object, whose mode and request kind decide how they are handled; results
// are read from that object or from messages counted at the host. Receiving needs an open port and
// a window. Closing ends receiving but leaves the protocol state, so several tests close first and
// inspect the buffer afterwards. Many checks rest on time, with upper limits for a prompt close
// and lower ones for the silence messages.
class SerialIo : public ::testing::Test {
protected:
  SerialIo() { dir.Link("COM3", peer.SlavePath()); }

  test::ComDir dir;
  test::PtyPeer peer;
  test::Notifications host;
  // Declared last and so destroyed first, while the host it posts to and the peer still exist.
  CSerialIo io;
};

TEST(SerialIoRequests, SendFailureTakesRoutingBack) {
  CSerialIo closed;
  const auto frame = BuildRequest(LETTER_VERSION);
  // The port was never opened, so the send fails. Mode and kind must be back at their idle values
  // afterwards, or later bytes would be taken for an answer to a request that never left.
  EXPECT_EQ(SendRequest(closed, REQUEST_KIND_VERSION_INFO, frame.data(), frame.size()), 0);
  EXPECT_EQ(closed.Protocol().IsHandshakeMode(), 0);
  EXPECT_EQ(closed.Protocol().RequestKind(), REQUEST_KIND_NONE);
  EXPECT_EQ(closed.Protocol().StatusConnect(), STATUS_CONNECT_PENDING);
}

TEST_F(SerialIo, OpenCloseReopen) {
  ASSERT_EQ(io.Open("COM3"), 1);
  EXPECT_TRUE(io.IsOpen());
  // The refused open must leave the first one standing, which the next line checks.
  EXPECT_EQ(io.Open("COM3"), 0); // second open on the same instance
  EXPECT_TRUE(io.IsOpen());
  EXPECT_EQ(io.Close(), 1);
  EXPECT_FALSE(io.IsOpen());
  EXPECT_EQ(io.Close(), 1);
  // Port names match without regard to case, and the Windows device prefix is accepted, even twice
  // in a row as in the last open of this test.
  EXPECT_EQ(io.Open("com3"), 1);
  EXPECT_EQ(io.Open("\\\\.\\COM3"), 0);
  EXPECT_EQ(io.Close(), 1);
  EXPECT_EQ(io.Open("\\\\.\\\\\\.\\COM3"), 1);
}

TEST_F(SerialIo, MissingPortFailsAndCloseSucceeds) {
  EXPECT_EQ(io.Open("COM4"), 0);
  EXPECT_EQ(io.Close(), 1);
}

TEST_F(SerialIo, ExclusiveAccess) {
  ASSERT_EQ(io.Open("COM3"), 1);
  CSerialIo other;
  EXPECT_EQ(other.Open("COM3"), 0);
  io.Close();
  EXPECT_EQ(other.Open("COM3"), 1);
  other.Close();

  // Another process holding a lock on the device keeps it from us.
  int ready[2];
  // The child reports through the pipe once it holds the lock; without that the parent could try
  // the port too early.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child opens the device itself because a flock lock belongs to the open file, not to the
    // path. O_NOCTTY keeps the terminal from becoming its controlling terminal.
    const int fd = open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    flock(fd, LOCK_EX);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    // Keeps the descriptor, and with it the lock, until the signal arrives.
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(io.Open("COM3"), 0);
  kill(child, SIGTERM);
  // Once the child has been reaped its descriptors are closed and the lock is gone, so the open
  // below cannot race with its exit.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(io.Open("COM3"), 1);
}

TEST_F(SerialIo, LineSettingsAreRawAt38400) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_TRUE(io.IsOpen());
  const termios &t = io.Port().LineSettings();
  EXPECT_EQ(cfgetispeed(&t), B38400);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  // The character size is a field of several bits, so it is masked out and compared as a whole.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // With these flags on, the terminal would act on 0x11 and 0x13 as flow control and would swap or
  // drop carriage returns and line feeds inside binary frames.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // With both at zero a read returns at once with whatever is there, even nothing, so waiting has
  // to happen elsewhere.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialIo, ControlBytesPassBothWays) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  // Values a terminal in its usual mode would act on: flow control, carriage return, line feed,
  // interrupt and erase, plus a zero byte.
  const std::vector<uint8_t> bytes{0x11, 0x13, 0x0D, 0x0A, 0x03, 0x7F, 0x00, 0x11};
  io.Protocol().SetHandshakeMode(1); // buffer everything: kind 12 never finds 'S' here
  io.Protocol().SetRequestKind(REQUEST_KIND_TIME_SET);
  ASSERT_EQ(io.Send(bytes.data(), static_cast<int>(bytes.size())), 1);
  EXPECT_EQ(peer.Read(bytes.size()), bytes);
  peer.Write(bytes);
  std::this_thread::sleep_for(300ms);
  // Closing ends receiving, so the buffer no longer changes while it is compared.
  io.Close();
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(io.Protocol()), bytes);
}

TEST_F(SerialIo, SendLimits) {
  // One byte over the limit: 2049 is refused below and 2048 is accepted.
  std::vector<uint8_t> big(2049, 0x55);
  EXPECT_EQ(io.Send(big.data(), 4), 0); // closed
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  EXPECT_EQ(io.Send(big.data(), 2049), 0);
  EXPECT_EQ(io.Send(big.data(), -1), 0);
  EXPECT_EQ(io.Send(nullptr, 4), 0);
  ASSERT_EQ(io.Send(big.data(), 2048), 1);
  EXPECT_EQ(peer.Read(2048).size(), 2048u);
  EXPECT_TRUE(host.WaitFor(QVW_MSG_SEND_DONE));
}

TEST_F(SerialIo, OneWriteAtATimeAndTimedOutWritesReportDone) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  // Nobody reads the master: once the line is full a write times out after
  // 10 ms per byte plus 100 ms, and 1048 comes all the same.
  const std::vector<uint8_t> chunk(64, 0x41);
  size_t done = 0;
  bool full = false;
  while (!full && done < 20000) {
    const auto start = Clock::now();
    ASSERT_EQ(io.Send(chunk.data(), 64), 1);
    // Waits for the message of this very write by its running count, since a new write is refused
    // while one is pending.
    ASSERT_TRUE(host.WaitFor(QVW_MSG_SEND_DONE, 5s, ++done));
    // A timed-out write of 64 bytes takes 64 * 10 + 100 = 740 ms, while one that fits returns far
    // sooner, so 300 ms tells them apart.
    full = Clock::now() - start > 300ms;
  }
  ASSERT_TRUE(full);
  // The next write waits on the full line, and a second one is refused.
  ASSERT_EQ(io.Send(chunk.data(), 64), 1);
  EXPECT_EQ(io.Send(chunk.data(), 4), 0);
  // Reads until the line has been quiet for 200 ms, which makes room for the waiting write to
  // finish.
  while (!peer.Read(65536, 200ms).empty()) {
  }
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SEND_DONE, 5s, done + 1));
  EXPECT_EQ(io.Send(chunk.data(), 4), 1);
  const auto start = Clock::now();
  EXPECT_EQ(io.Close(), 1);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(SerialIo, CloseLetsQueuedBytesOut) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  std::vector<uint8_t> sent;
  for (size_t i = 1; i <= 3; ++i) {
    // Each block is filled with its own digit, '1' to '3', so lost or reordered blocks show up in
    // the comparison.
    const std::vector<uint8_t> chunk(2048, static_cast<uint8_t>('0' + i));
    ASSERT_EQ(io.Send(chunk.data(), 2048), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_SEND_DONE, 3s, i));
    sent.insert(sent.end(), chunk.begin(), chunk.end());
  }
  // A stop request closed at once, as after a transmitter reset.
  const auto stop = BuildRequest(LETTER_STOP);
  ASSERT_EQ(io.Send(stop.data(), 4), 1);
  sent.insert(sent.end(), stop.begin(), stop.end());
  const auto start = Clock::now();
  EXPECT_EQ(io.Close(), 1);
  EXPECT_LT(Clock::now() - start, 1s);
  // Asks for one byte more than the 3 * 2048 + 4 = 6148 sent, so a stray extra byte would show
  // too.
  EXPECT_EQ(peer.Read(sent.size() + 1, 1s), sent);
}

TEST_F(SerialIo, EveryRequestGetsItsOwnSilenceTime) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  // Late in an idle silence, ask for the clock and answer 0.4 s later.
  std::this_thread::sleep_for(4850ms);
  const auto request = BuildRequest(LETTER_TIME_INFO);
  ASSERT_EQ(SendRequest(io, REQUEST_KIND_TIME_INFO, request.data(), request.size()), 1);
  EXPECT_EQ(peer.Read(4), std::vector<uint8_t>(request.begin(), request.end()));
  // The answer comes about 4850 + 400 = 5250 ms after receiving began, past the 5 s silence, but
  // just 400 ms after the request. It is accepted only if the send restarted the silence time.
  std::this_thread::sleep_for(400ms);
  peer.Write(receiver::BuildAnswer('G', ACK, "240305070809"));
  const auto start = Clock::now();
  // Ends on any status other than pending, so a failure is reported by the check below without
  // using up the 3 s.
  while (io.Protocol().StatusConnect() == STATUS_CONNECT_PENDING && Clock::now() - start < 3s)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(io.Protocol().StatusConnect(), STATUS_CONNECT_DONE);
  EXPECT_EQ(host.Count(QVW_MSG_RESPONSE_TIMEOUT), 0u);
  EXPECT_STREQ(io.Protocol().ReceiverTimeInfo(), "2024/03/05 07:08:09");
}

TEST_F(SerialIo, StartReceiveRules) {
  EXPECT_EQ(io.StartReceive(host.Window()), 0); // closed
  ASSERT_EQ(io.Open("COM3"), 1);
  EXPECT_EQ(io.StartReceive(nullptr), 0);
  EXPECT_EQ(io.IsReceiving(), 0);
  // The refused null window must not have left receiving half started.
  EXPECT_EQ(io.StartReceive(host.Window()), 1);
  EXPECT_EQ(io.StartReceive(host.Window()), 0);
  EXPECT_EQ(io.Open("COM3"), 0); // open while receiving
}

TEST_F(SerialIo, BytesArriveInOrderAcrossBatches) {
  ASSERT_EQ(io.Open("COM3"), 1);
  // Set before receiving starts, so the first batch is already buffered and not parsed as
  // something else.
  io.Protocol().SetHandshakeMode(1);
  io.Protocol().SetRequestKind(REQUEST_KIND_TIME_SET);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  std::vector<uint8_t> all;
  for (int batch = 0; batch < 6; ++batch) {
    std::vector<uint8_t> bytes;
    bytes.reserve(100);
    // The values wrap at 256: in batch 2, i = 56 gives 256, stored as 0. The 600 bytes thus cover
    // each byte value at least twice.
    for (int i = 0; i < 100; ++i)
      bytes.push_back(static_cast<uint8_t>(batch * 100 + i));
    peer.Write(bytes);
    all.insert(all.end(), bytes.begin(), bytes.end());
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(300ms);
  io.Close();
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(io.Protocol()), all);
}

TEST_F(SerialIo, CloseWhileReceivingIsPrompt) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  // Gives receiving time to get under way, so the close meets it at work.
  std::this_thread::sleep_for(120ms);
  const auto start = Clock::now();
  EXPECT_EQ(io.Close(), 1);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(io.IsOpen());
  EXPECT_EQ(io.IsReceiving(), 0);
}

TEST_F(SerialIo, VanishedDevice) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  peer.Vanish();
  // Silence reports it; nothing spins or crashes meanwhile.
  EXPECT_TRUE(host.WaitFor(QVW_MSG_NO_DATA, 10s));
  EXPECT_EQ(io.Protocol().MeasuringState(), MEASURING_STATE_NO_DATA);
  const auto start = Clock::now();
  // Close succeeds and stays prompt even though the device behind the port is gone.
  EXPECT_EQ(io.Close(), 1);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(SerialIo, IdleSilenceRepeatsNoData) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  const auto start = Clock::now();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_NO_DATA, 10s));
  // Allows 100 ms of slack below the 5 s silence time.
  EXPECT_GT(Clock::now() - start, 4900ms);
  EXPECT_EQ(io.Protocol().MeasuringState(), MEASURING_STATE_NO_DATA);
  ASSERT_TRUE(host.WaitFor(QVW_MSG_NO_DATA, 10s, 2));
  // Measured from the same start, so the second message belongs to a second full silence and is
  // not a quick repeat of the first.
  EXPECT_GT(Clock::now() - start, 9900ms);
}

TEST_F(SerialIo, StateSurvivesClose) {
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  io.Protocol().SetHandshakeMode(1);
  io.Protocol().SetRequestKind(REQUEST_KIND_VERSION_INFO);
  peer.Write(receiver::BuildAnswer('V', ACK,
                                   "0123456789"
                                   "2013"
                                   "X"));
  const auto start = Clock::now();
  while (io.Protocol().StatusConnect() != STATUS_CONNECT_DONE && Clock::now() - start < 3s)
    std::this_thread::sleep_for(10ms);
  io.Close();
  // Opening and receiving again must not reset what the version answer stored.
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  EXPECT_STREQ(io.Protocol().ReceiverVersionInfo(), "2.0.1.3");
  EXPECT_EQ(io.Protocol().SerialNumberLength(), 21);
}

} // namespace
