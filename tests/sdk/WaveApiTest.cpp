// The wave interface end to end: the exported QVW_* calls against a scripted
// receiver on a pseudo-terminal.
#include "AwaitStatus.h"
#include "Notifications.h"
#include "PtyPeer.h"
#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace quelvo;
using namespace std::chrono_literals;
using receiver::BuildAnswer;
using receiver::Bytes;
using Clock = std::chrono::steady_clock;

// Runs the exported QVW_* calls as a host would, with a pseudo-terminal behind COM3 answering from
// a script. Initializing picks a port and registers the window, opening starts receiving, and a
// request then sends a frame whose answer turns into a status, a getter value or a message. The
// calls share one connection without a handle, so the fixture initializes it before each test and
// stops it afterwards. Other tests cover bad arguments, closed ports, port listing, silence and a
// vanished device.
extern "C" unsigned int HostWaveDataMessage(void);

namespace {

// The value is 1024, which is WM_USER on Windows, plus 22.
TEST(Header, AHostWithItsOwnWmUserCompiles) { EXPECT_EQ(HostWaveDataMessage(), 1046u); }

class WaveApi : public ::testing::Test {
protected:
  // The link has to exist before the initialize call, which looks for the lowest port present and
  // so finds COM3.
  WaveApi() {
    dir.Link("COM3", peer.SlavePath());
    QVW_Initialize(host.Window());
  }
  // Stops the connection while the window and the peer are still alive, as members are destroyed
  // after this body.
  ~WaveApi() override { QVW_Stop(); }

  // The request that must arrive next, and the answer to it.
  void Expect(const Bytes &request, const Bytes &answer) {
    // Reading first makes sure the request is out before its answer is written. A mismatch is
    // reported, but the answer still goes out and the test continues.
    EXPECT_EQ(peer.Read(request.size()), request);
    peer.Write(answer);
  }

  test::ComDir dir;
  test::PtyPeer peer;
  test::Notifications host;
};

TEST_F(WaveApi, ConstantsBeforeAnything) {
  EXPECT_EQ(QVW_GetChannelNum(), 2);
  EXPECT_EQ(QVW_GetReceiveWaveSize(), 128);
  EXPECT_EQ(QVW_GetBleDeviceKind(), DEVICE_KIND_OTHER);
  // -1 means no frame yet; 0 would not do, as it is a valid frame number.
  EXPECT_EQ(QVW_GetMsgID(), -1);
  EXPECT_STREQ(QVW_GetReceiverVersionInfo(), "");
  float out[256];
  // Filled with a value other than zero, so the zeros checked below must have been written by the
  // call.
  std::fill(std::begin(out), std::end(out), 5.0f);
  EXPECT_EQ(QVW_GetWaveData(128, out), 1);
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
}

TEST_F(WaveApi, BadArgumentsTouchNothing) {
  // The sevens show whether a refused call wrote to the buffer.
  float out[4] = {7, 7, 7, 7};
  EXPECT_EQ(QVW_GetWaveData(129, out), 0);
  EXPECT_EQ(QVW_GetWaveData(-1, out), 0);
  EXPECT_EQ(QVW_GetWaveData(1, nullptr), 0);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(QVW_ReceiverTimeSetRequest(nullptr), 0);
  QVW_GetSerialPortList(nullptr);
  QVW_GetSerialPortName(nullptr);
  QVW_SetSerialPortName(nullptr);
  char name[QV_PORT_NAME_SIZE] = "x";
  QVW_GetSerialPortName(name);
  // The null name was taken as an empty one and replaced the COM3 chosen by the fixture.
  EXPECT_STREQ(name, "");
}

TEST_F(WaveApi, InitializeTakesTheLowestPort) {
  test::PtyPeer second;
  dir.Link("COM1", second.SlavePath());
  // Initializing again makes a fresh choice, so the newly linked COM1 wins over COM3.
  QVW_Initialize(host.Window());
  char name[QV_PORT_NAME_SIZE];
  QVW_GetSerialPortName(name);
  EXPECT_STREQ(name, "COM1");

  // The name is stored without a check that the port exists; COM7 is not linked here.
  QVW_SetSerialPortName("COM7");
  QVW_GetSerialPortName(name);
  EXPECT_STREQ(name, "COM7");
  const std::string longName(100, 'C');
  QVW_SetSerialPortName(longName.c_str());
  QVW_GetSerialPortName(name);
  // A name that is too long is cut to leave room for the terminating zero.
  EXPECT_EQ(std::string(name), longName.substr(0, QV_PORT_NAME_SIZE - 1));

  dir.Unlink("COM1");
  dir.Unlink("COM3");
  QVW_Initialize(host.Window());
  QVW_GetSerialPortName(name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(QVW_StopRequestAtFirst(), 0);
  EXPECT_EQ(QVW_PortOpenRequest(), 0);
  // With no port to use, the failure is told by the return value alone and no message is posted.
  EXPECT_TRUE(host.All().empty());
}

TEST_F(WaveApi, RequestsWhileClosed) {
  EXPECT_EQ(QVW_StartRequest(), 0);
  EXPECT_EQ(QVW_ReceiverVersionInfoRequest(), 0);
  EXPECT_EQ(QVW_GetStatusConnect(), STATUS_CONNECT_PENDING);
  // Leaves time for a late message to arrive before the list is checked for being empty.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(host.All().empty());
}

TEST_F(WaveApi, PortOpenTwiceAndReopen) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  EXPECT_EQ(QVW_PortOpenRequest(), 0);
  ASSERT_EQ(QVW_StartRequest(), 1); // still open and receiving
  EXPECT_EQ(peer.Read(4), (Bytes{0x02, 0x62, 0x62, 0x03}));
  EXPECT_EQ(QVW_Stop(), 1);
  EXPECT_EQ(QVW_GetMeasuringState(), MEASURING_STATE_NO_DATA);
  EXPECT_EQ(QVW_PortOpenRequest(), 1);
}

TEST_F(WaveApi, ListingClosesTheOpenPort) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  QV_PORT_NAME list[PORT_LIST_SIZE] = {};
  // Listing first closes the connection's own port, which is why COM3 appears as available. The
  // raw listing does not do this to the wave connection.
  QVW_GetSerialPortList(list);
  EXPECT_STREQ(list[0], "COM3");
  EXPECT_STREQ(list[1], "");
  EXPECT_EQ(QVW_StartRequest(), 0); // closed now
  EXPECT_EQ(QVW_PortOpenRequest(), 1);
}

TEST_F(WaveApi, WholeMeasurement) {
  ASSERT_EQ(QVW_StopRequestAtFirst(), 1);
  Expect({0x02, 'e', 'e', 0x03}, BuildAnswer('E', ACK, Bytes{0}));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_AT_FIRST_DONE));

  ASSERT_EQ(QVW_ReceiverVersionInfoRequest(), 1);
  Expect({0x02, 'v', 'v', 0x03}, BuildAnswer('V', ACK,
                                             "0123456789"
                                             "2013"
                                             "X"));
  // A version answer posts no message of its own, as the list of answers at the end shows, so the
  // status is polled instead.
  EXPECT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVW_GetReceiverVersionInfo(), "2.0.1.3");

  ASSERT_EQ(QVW_SerialNumberRequest(), 1);
  Expect({0x02, 'n', 'n', 0x03}, BuildAnswer('N', ACK, "QV-KRV30-00000000123"));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_SERIAL_NUMBER_OK));
  EXPECT_STREQ(QVW_GetReceiverSerialNumber(), "QV-KRV30-00000000123");
  // The device kind follows from the serial number just received, whose text contains KRV30.
  EXPECT_EQ(QVW_GetBleDeviceKind(), DEVICE_KIND_KRV30);

  ASSERT_EQ(QVW_StartRequest(), 1);
  Expect({0x02, 'b', 'b', 0x03}, BuildAnswer('B', ACK, Bytes{0}));
  std::this_thread::sleep_for(200ms); // the stream follows the answer, as from a receiver
  receiver::FrameContent content;
  for (size_t i = 0; i < 128; ++i) {
    // The two channels get different ramps, EEG from -64 to 63 and EMG from -3000 to 3350, so
    // swapped or shifted samples would be noticed.
    content.eeg[i] = MicrovoltsToRaw(Channel::Eeg, static_cast<double>(i) - 64.0);
    content.emg[i] = MicrovoltsToRaw(Channel::Emg, 50.0 * static_cast<double>(i) - 3000.0);
  }
  for (uint16_t n = 0; n < 3; ++n) {
    content.number = n;
    peer.Write(receiver::BuildMeasurementFrame(content));
    // Waits until frame n has been taken before the next is written, hence the count n + 1.
    ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 3s, n + 1u));
  }
  EXPECT_EQ(host.Count(QVW_MSG_MEASUREMENT_STARTED), 1u);
  EXPECT_EQ(QVW_GetMsgID(), 2);
  EXPECT_EQ(QVW_GetMeasuringState(), MEASURING_STATE_NORMAL);
  float out[256];
  ASSERT_EQ(QVW_GetWaveData(128, out), 1);
  for (size_t i = 0; i < 128; ++i) {
    // The tolerances cover the rounding to whole raw values, which is coarser for EMG than for
    // EEG.
    EXPECT_NEAR(out[i], static_cast<double>(i) - 64.0, 0.1);
    EXPECT_NEAR(out[128 + i], 50.0 * static_cast<double>(i) - 3000.0, 1.4);
  }

  ASSERT_EQ(QVW_StopRequest(), 1);
  Expect({0x02, 'e', 'e', 0x03}, BuildAnswer('E', ACK, Bytes{0}));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_OK));
  EXPECT_EQ(QVW_Stop(), 1);
  EXPECT_EQ(QVW_GetMeasuringState(), MEASURING_STATE_NO_DATA);
  EXPECT_STREQ(QVW_GetReceiverVersionInfo(), "2.0.1.3");
  EXPECT_EQ(host.Answers(),
            (std::vector<unsigned int>{QVW_MSG_STOP_AT_FIRST_DONE, QVW_MSG_SERIAL_NUMBER_OK,
                                       QVW_MSG_MEASUREMENT_STARTED, QVW_MSG_WAVE_DATA,
                                       QVW_MSG_WAVE_DATA, QVW_MSG_WAVE_DATA, QVW_MSG_STOP_OK}));
  // One for each request sent: first stop, version, serial number, start and stop.
  EXPECT_EQ(host.Count(QVW_MSG_SEND_DONE), 5u);
}

// Frames that arrive together and then nothing more (the end of a stream, a
// host held up) are each taken, one a pass, before the silence.
TEST_F(WaveApi, FramesThatArriveTogetherAreAllTaken) {
  ASSERT_EQ(QVW_StopRequestAtFirst(), 1); // opens the port
  Expect({0x02, 'e', 'e', 0x03}, BuildAnswer('E', ACK, Bytes{0}));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_AT_FIRST_DONE));
  ASSERT_EQ(QVW_StartRequest(), 1);
  Expect({0x02, 'b', 'b', 0x03}, BuildAnswer('B', ACK, Bytes{0}));
  std::this_thread::sleep_for(200ms);
  Bytes three;
  for (uint16_t n = 0; n < 3; ++n) {
    receiver::FrameContent content;
    content.number = n;
    const Bytes frame = receiver::BuildMeasurementFrame(content);
    // The frames are joined and written in a single call, so they reach the receiving side back to
    // back.
    three.insert(three.end(), frame.begin(), frame.end());
  }
  peer.Write(three);
  // Well inside the 5-s silence, which used to empty the buffer of two.
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 3s, 3u)) << host.Count(QVW_MSG_WAVE_DATA);
  // The frames are numbered 0 to 2, so 2 shows that the last one was taken as well.
  EXPECT_EQ(QVW_GetMsgID(), 2);
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA_REPEATED), 0u);
}

TEST_F(WaveApi, ClockSetAndRead) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  const std::tm time = test::CalendarTime(2024, 3, 5, 7, 8, 9);
  ASSERT_EQ(QVW_ReceiverTimeSetRequest(&time), 1);
  // The peer has not answered yet, so the status has to be pending here.
  EXPECT_EQ(QVW_GetStatusConnect(), STATUS_CONNECT_PENDING);
  Bytes request{0x02, 0x73};
  for (char c : std::string("240305070809"))
    request.push_back(static_cast<uint8_t>(c));
  // The check byte is the XOR of the letter and the data. The twelve digits XOR to 0x06, and 0x73
  // ^ 0x06 is 0x75. In a request without data it equals the letter, which is why letters appear
  // twice in the other frames.
  request.push_back(0x75);
  request.push_back(0x03);
  Expect(request, BuildAnswer('S', ACK, Bytes{0}));
  EXPECT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);

  ASSERT_EQ(QVW_ReceiverTimeInfoRequest(), 1);
  Expect({0x02, 'g', 'g', 0x03}, BuildAnswer('G', ACK, "240305070809"));
  ASSERT_EQ(test::AwaitStatus(QVW_GetStatusConnect), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVW_GetReceiverTimeInfo(), "2024/03/05 07:08:09");
}

TEST_F(WaveApi, UnansweredRequestTimesOut) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  ASSERT_EQ(QVW_SdStatusRequest(), 1);
  const auto start = Clock::now();
  // With a request outstanding, the silence is reported as a response timeout and the status turns
  // to failed.
  ASSERT_TRUE(host.WaitFor(QVW_MSG_RESPONSE_TIMEOUT, 10s));
  EXPECT_GT(Clock::now() - start, 4900ms);
  EXPECT_EQ(QVW_GetStatusConnect(), STATUS_CONNECT_FAILED);
}

TEST_F(WaveApi, ClockFieldsThatCannotBeFormedSendNothing) {
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  std::tm time = test::CalendarTime(2024, 3, 5, 7, 8, 9);
  // So far below zero that no two-digit year can be formed from it.
  time.tm_year = std::numeric_limits<int>::min();
  EXPECT_EQ(QVW_ReceiverTimeSetRequest(&time), 0);
  // Starts again from a good time, so the month is the one bad field. tm_mon counts from 0, and
  // adding 1 to the largest int would overflow.
  time = test::CalendarTime(2024, 3, 5, 7, 8, 9);
  time.tm_mon = std::numeric_limits<int>::max();
  EXPECT_EQ(QVW_ReceiverTimeSetRequest(&time), 0);
  // Waits 300 ms for even a single byte, to show that nothing reached the line.
  EXPECT_TRUE(peer.Read(1, 300ms).empty());
  EXPECT_TRUE(host.All().empty());
}

TEST_F(WaveApi, ListingAfterTheDeviceVanished) {
  test::PtyPeer free;
  dir.Link("COM4", free.SlavePath());
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  peer.Vanish();
  std::this_thread::sleep_for(100ms);
  QV_PORT_NAME list[PORT_LIST_SIZE] = {};
  QVW_GetSerialPortList(list);
  // COM3 has lost its device and is left out, so COM4 moves to the front.
  EXPECT_STREQ(list[0], "COM4");
  EXPECT_STREQ(list[1], "");
  // The choice of port skips the vanished one too, although COM3 is the lower number.
  QVW_Initialize(host.Window());
  char name[QV_PORT_NAME_SIZE];
  QVW_GetSerialPortName(name);
  EXPECT_STREQ(name, "COM4");
}

} // namespace
