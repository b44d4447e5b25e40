// The byte layout pinned by literal bytes, written out here and not derived
// from the constants that the parser and the simulator share: one whole
// measurement frame and a few answers.
#include "Notifications.h"
#include "WindowNotifier.h"
#include "protocol/ReceiverFrames.h"
#include "protocol/ReceiverProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace quelvo;
using receiver::Bytes;

namespace {

// Feeds hand-written hex to the receiver parser and checks the notifications, decoded texts and
// microvolt values that come out. The hex strings become byte vectors during static
// initialisation, before any test runs. A fixture then drives a real protocol object either
// through the stream path, for a measurement frame, or through the handshake path, for answers.
// Each test ends by building the same content with the simulator's builders and comparing whole
// byte vectors, so a layout change made on both sides at once still fails here.
Bytes FromHex(const std::string &hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Frame 0x1234, status 0/0. EEG sample i: 'b', 0x2000 + 61 i for even i and
// 0x2000 - 61 i for odd i; EMG sample i: 'e', 128 i. 'E' 0x00, checksum 0x35.
const Bytes GOLDEN_FRAME = FromHex("5300007300006d1234622000621fc362207a621f496220f4621ecf62216e621"
                                   "e556221e8621ddb622262621d616222dc"
                                   "621ce7622356621c6d6223d0621bf362244a621b796224c4621aff62253e621"
                                   "a856225b8621a0b6226326219916226ac"
                                   "62191762272662189d6227a062182362281a6217a962289462172f62290e621"
                                   "6b562298862163b622a026215c1622a7c"
                                   "621547622af66214cd622b70621453622bea6213d9622c6462135f622cde621"
                                   "2e5622d5862126b622dd26211f1622e4c"
                                   "621177622ec66210fd622f40621083622fba621009623034620f8f6230ae620"
                                   "f15623128620e9b6231a2620e2162321c"
                                   "620da7623296620d2d623310620cb362338a620c39623404620bbf62347e620"
                                   "b456234f8620acb623572620a516235ec"
                                   "6209d762366662095d6236e06208e362375a6208696237d46207ef62384e620"
                                   "7756238c86206fb6239426206816239bc"
                                   "620607623a3662058d623ab0620513623b2a620499623ba462041f623c1e620"
                                   "3a5623c9862032b623d126202b1623d8c"
                                   "620237623e066201bd650000650080650100650180650200650280650300650"
                                   "380650400650480650500650580650600"
                                   "650680650700650780650800650880650900650980650a00650a80650b00650"
                                   "b80650c00650c80650d00650d80650e00"
                                   "650e80650f00650f80651000651080651100651180651200651280651300651"
                                   "380651400651480651500651580651600"
                                   "651680651700651780651800651880651900651980651a00651a80651b00651"
                                   "b80651c00651c80651d00651d80651e00"
                                   "651e80651f00651f80652000652080652100652180652200652280652300652"
                                   "380652400652480652500652580652600"
                                   "652680652700652780652800652880652900652980652a00652a80652b00652"
                                   "b80652c00652c80652d00652d80652e00"
                                   "652e80652f00652f80653000653080653100653180653200653280653300653"
                                   "380653400653480653500653580653600"
                                   "653680653700653780653800653880653900653980653a00653a80653b00653"
                                   "b80653c00653c80653d00653d80653e00"
                                   "653e80653f00653f80450035");

// Answers: version 2.0.1.3, clock 2024-03-05 07:08:09, a 21-character serial
// number, and a memory card refused as not inserted.
const Bytes VERSION_ANSWER = FromHex("0256063030303030303030303032303133306003");
// The byte before the closing 0x03 is the XOR of letter, status and payload: 0x47 ^ 0x06 is 0x41,
// the twelve digits add 0x06, giving 0x47. That it equals the letter 'G' is a coincidence.
const Bytes CLOCK_ANSWER = FromHex("0247063234303330353037303830394703");
const Bytes SERIAL_ANSWER = FromHex("024e0651564b525633302d3030303030303030303034322803");
// Status 0x15 is the refusal and the first payload byte, 0x11, carries the reason; eleven '0'
// characters fill the rest of the twelve-byte payload.
const Bytes CARD_ANSWER = FromHex("0244151130303030303030303030307003");

class GoldenBytes : public ::testing::Test {
protected:
  // The mode and the kind have to be set before the bytes go in, because the kind decides how the
  // answer is read. Both are set for each answer, since a finished answer ends handshake mode.
  void Answer(int kind, const Bytes &bytes) {
    protocol.SetHandshakeMode(1);
    protocol.SetRequestKind(kind);
    protocol.DispatchHandshake(bytes.data(), bytes.size());
  }

  // The declaration order matters: the notifier is built from the host's window and the protocol
  // from the notifier, and destruction runs the other way round.
  test::Notifications host;
  test::WindowNotifier notifier{host.Window()};
  CReceiverProtocol protocol{notifier};
};

TEST_F(GoldenBytes, Frame) {
  // 9 header bytes, 128 EEG and 128 EMG samples of 3 bytes each, and 3 closing bytes: 9 + 384 +
  // 384 + 3 = 780.
  ASSERT_EQ(GOLDEN_FRAME.size(), 780u);
  protocol.ParseStream(GOLDEN_FRAME.data(), GOLDEN_FRAME.size());
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_WAVE_DATA});
  EXPECT_EQ(protocol.MsgId(), 0x1234);
  EXPECT_EQ(protocol.MeasuringState(), MEASURING_STATE_NORMAL);
  // Room for 128 EEG values followed by 128 EMG values; a read of n samples writes 2 n floats.
  float out[256];
  ASSERT_EQ(protocol.ReadWaveData(128, out), 1);
  // One raw step is 3 / 16384 V, 375 / 4096 uV on the EEG's gain of 2000:
  // these values are exact in single precision.
  for (int i = 0; i < 128; ++i) {
    // Sample 2 is 122 steps above the middle 0x2000, so 122 * 375 / 4096 = 11.169 uV. The largest
    // swing, 61 * 127 = 7747 steps, still stays inside 0 to 0x3FFF.
    const int step = i % 2 == 0 ? 61 * i : -61 * i;
    EXPECT_EQ(out[i], static_cast<float>(step * 375.0 / 4096.0)) << "EEG " << i;
  }
  // 8192 steps below the middle are -1.5 V, and -10638.298 uV corresponds to a gain of 141. These
  // quotients are not exact in binary, hence the tolerant comparison.
  EXPECT_FLOAT_EQ(out[128], -10638.298f);     // EMG raw 0
  EXPECT_FLOAT_EQ(out[128 + 64], 0.0f);       // EMG raw 8192
  EXPECT_FLOAT_EQ(out[128 + 96], 5319.1489f); // EMG raw 12288

  // The simulator sends exactly these bytes for this content.
  receiver::FrameContent content;
  // The status bytes are left at their defaults, which must be 0/0 for the comparison below to
  // hold.
  content.number = 0x1234;
  for (int i = 0; i < 128; ++i) {
    content.eeg[i] = static_cast<uint16_t>(i % 2 == 0 ? 0x2000 + 61 * i : 0x2000 - 61 * i);
    content.emg[i] = static_cast<uint16_t>(128 * i);
  }
  EXPECT_EQ(receiver::BuildMeasurementFrame(content), GOLDEN_FRAME);
}

// The version answer has to come first: it sets the serial number length by which the later 'N'
// answer is measured.
TEST_F(GoldenBytes, Answers) {
  Answer(REQUEST_KIND_VERSION_INFO, VERSION_ANSWER);
  EXPECT_STREQ(protocol.ReceiverVersionInfo(), "2.0.1.3");
  // The reported length is one more than the 20 characters of the serial number text checked
  // below.
  EXPECT_EQ(protocol.SerialNumberLength(), 21);
  Answer(REQUEST_KIND_TIME_INFO, CLOCK_ANSWER);
  EXPECT_STREQ(protocol.ReceiverTimeInfo(), "2024/03/05 07:08:09");
  Answer(REQUEST_KIND_SERIAL_NUMBER, SERIAL_ANSWER);
  EXPECT_STREQ(protocol.ReceiverSerialNumber(), "QVKRV30-000000000042");
  EXPECT_EQ(protocol.DeviceKind(), DEVICE_KIND_KRV30);
  Answer(REQUEST_KIND_SD_STATUS, CARD_ANSWER);
  EXPECT_EQ(protocol.SdStatusError(), SD_ERROR_NOT_INSERTED);
  // The list covers all four answers in order: the version and clock answers post nothing.
  EXPECT_EQ(host.All(),
            (std::vector<unsigned int>{QVW_MSG_SERIAL_NUMBER_OK, QVW_MSG_SD_STATUS_FAILED}));

  // Ten filler characters, the version digits 2013 and one trailing character make the
  // 15-character payload.
  EXPECT_EQ(receiver::BuildAnswer('V', ACK,
                                  "00000000002013"
                                  "0"),
            VERSION_ANSWER);
  EXPECT_EQ(receiver::BuildAnswer('G', ACK, "240305070809"), CLOCK_ANSWER);
  EXPECT_EQ(receiver::BuildAnswer('N', ACK, "QVKRV30-000000000042"), SERIAL_ANSWER);
}

} // namespace
