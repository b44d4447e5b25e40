// The protocol driven directly with byte batches: no connection, no thread, no port.
#include "AwaitStatus.h"
#include "Notifications.h"
#include "ProtocolProbe.h"
#include "WindowNotifier.h"
#include "protocol/Frames.h"
#include "protocol/ReceiverFrames.h"
#include "protocol/ReceiverProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

using namespace quelvo;
using quelvo::receiver::BuildAnswer;
using quelvo::receiver::BuildMeasurementFrame;
using quelvo::receiver::Bytes;
using quelvo::receiver::FrameContent;

namespace {

// Drives the receiver protocol object with built or hand-made bytes and checks its state, its
// texts and the notifications it posts. Answers take the handshake path: a test first selects
// handshake mode and a request kind, then feeds one or more batches. Measurement frames take the
// stream path, which takes at most one frame per pass and keeps the remaining bytes in the receive
// buffer. Silence is simulated by calling its handler directly, so no test waits for a real
// timeout. Some free-standing tests cover the request builders, the checksum and the conversion
// between raw values and microvolts.
class Protocol : public ::testing::Test {
protected:
  // Stands in for sending a request: the next batch is read as the answer to this kind. Handshake
  // mode ends with a complete answer, so this is called again before each new one.
  void Await(int kind) {
    protocol.SetHandshakeMode(1);
    protocol.SetRequestKind(kind);
  }
  void Handshake(const Bytes &batch) { protocol.DispatchHandshake(batch.data(), batch.size()); }
  void Stream(const Bytes &batch) { protocol.ParseStream(batch.data(), batch.size()); }
  // The four version characters sit behind ten filler characters and before one trailing
  // character, 15 in all. This also sets the serial number length, which the serial number tests
  // depend on.
  void Version(const std::string &characters) {
    Await(REQUEST_KIND_VERSION_INFO);
    Handshake(BuildAnswer('V', ACK, "012345678A" + characters + "X"));
  }

  test::Notifications host;
  test::WindowNotifier notifier{host.Window()};
  CReceiverProtocol protocol{notifier};
};

TEST(Requests, WireBytes) {
  // The checksum is an XOR, so for a request with nothing but a letter it is the letter itself,
  // which therefore appears twice.
  EXPECT_EQ(BuildRequest(LETTER_START), (std::array<uint8_t, 4>{0x02, 0x62, 0x62, 0x03}));
  EXPECT_EQ(BuildRequest(LETTER_STOP), (std::array<uint8_t, 4>{0x02, 0x65, 0x65, 0x03}));

  std::tm time = test::CalendarTime(2024, 3, 5, 7, 8, 9);
  const auto frame = BuildTimeSetRequest(time);
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::string(frame->begin() + 2, frame->begin() + 14), "240305070809");
  EXPECT_EQ((*frame)[0], 0x02);
  EXPECT_EQ((*frame)[1], 0x73);
  // The checksum covers the letter and the digits: the twelve digits XOR to 0x06, and 0x73 ^ 0x06
  // = 0x75.
  EXPECT_EQ((*frame)[14], 0x75);
  EXPECT_EQ((*frame)[15], 0x03);

  // The year is written as tm_year - 100, padded to two digits: 103 gives "03".
  time.tm_year = 103; // 2003
  const auto early = BuildTimeSetRequest(time);
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)[2], '0');
  EXPECT_EQ((*early)[3], '3');
}

TEST(Requests, ClockFieldsAtTheEdgesOfInt) {
  struct Case {
    int year, mon, mday;
    bool formed;
    const char *digits;
  };
  constexpr int MIN = std::numeric_limits<int>::min();
  constexpr int MAX = std::numeric_limits<int>::max();
  // The builder must refuse a field when its own arithmetic would overflow. MIN + 99 is one short,
  // since subtracting 100 falls one below MIN; MIN + 100 gives exactly MIN, whose text starts with
  // "-2". MAX - 100 is 2147483547 and is cut to "21".
  const Case cases[] = {
      {MIN, 0, 1, false, ""},        // year - 100 would overflow
      {MIN + 99, 0, 1, false, ""},   //
      {MIN + 100, 0, 1, true, "-2"}, // the lowest year that still prints
      {124, MAX, 1, false, ""},      // month + 1 would overflow
      {124, MAX - 1, 1, true, "24"}, //
      {MAX, MIN, MIN, true, "21"},   // printed as its first two characters
  };
  for (const Case &c : cases) {
    std::tm time = test::CalendarTime(2024, 3, 5, 7, 8, 9);
    time.tm_year = c.year;
    time.tm_mon = c.mon;
    time.tm_mday = c.mday;
    const auto frame = BuildTimeSetRequest(time);
    EXPECT_EQ(frame.has_value(), c.formed) << c.year << " " << c.mon;
    // The frame is dereferenced only if it exists, so a wrong refusal is reported above and does
    // not end the test run with a bad access.
    if (frame && c.formed) {
      EXPECT_EQ(std::string(frame->begin() + 2, frame->begin() + 4), c.digits);
    }
  }
}

// The nine start offsets cover every position within an eight-byte word, and the lengths run from
// zero, where the result must be 0, to the end of the array. The 64 values are all different and
// none is zero, so one left-out byte changes the result.
TEST(Checksum, IsTheXorOfEveryByteWhateverTheLengthAndAlignment) {
  uint8_t bytes[64];
  for (size_t i = 0; i < sizeof bytes; ++i)
    bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t from = 0; from < 9; ++from) {
    for (size_t length = 0; from + length <= sizeof bytes; ++length) {
      uint8_t expected = 0;
      for (size_t i = from; i < from + length; ++i)
        expected ^= bytes[i];
      ASSERT_EQ(Checksum(bytes + from, bytes + from + length), expected)
          << "from " << from << ", " << length << " bytes";
    }
  }
}

TEST(Conversion, MicrovoltsOfRawValues) {
  struct Case {
    uint16_t raw;
    float eeg;
    float emg;
  };
  // Raw 0x2000 is zero. 0x3000 is 4096 steps above it, and 4096 * 375 / 4096 = 375 uV for EEG;
  // 0x3FFF is 8191 steps, just under 750 uV.
  for (const Case &c : {Case{0x3000, 375.0f, 5319.149f}, Case{0x2000, 0.0f, 0.0f},
                        Case{0x0000, -750.0f, -10638.298f}, Case{0x3FFF, 749.908447f, 0}}) {
    SCOPED_TRACE(c.raw);
    EXPECT_FLOAT_EQ(RawToEegMicrovolts(c.raw), c.eeg);
    // The table's EMG figure for 0x3FFF is only a filler, so it is not compared.
    if (c.raw != 0x3FFF) {
      EXPECT_FLOAT_EQ(RawToEmgMicrovolts(c.raw), c.emg);
    }
  }
}

TEST(Conversion, InverseIsWithinOneCode) {
  for (double uv : {-700.0, -40.5, 0.0, 12.25, 600.0}) {
    const uint16_t raw = MicrovoltsToRaw(Channel::Eeg, uv);
    // The tolerance is one raw step: about 0.092 uV for EEG here and, with the EMG gain below,
    // about 1.3 uV. Rounding to either neighbouring code is accepted.
    EXPECT_NEAR(RawToEegMicrovolts(raw), uv, 3.0 / 16384 * 1e6 / EEG_GAIN);
  }
  for (double uv : {-9000.0, 0.0, 5000.0}) {
    const uint16_t raw = MicrovoltsToRaw(Channel::Emg, uv);
    EXPECT_NEAR(RawToEmgMicrovolts(raw), uv, 3.0 / 16384 * 1e6 / EMG_GAIN);
  }
}

// Every kind's good and bad answer: what it posts, and where it leaves the kind
// and status connect.
TEST_F(Protocol, AnswerOutcomesPerKind) {
  struct Case {
    int kind;
    Bytes answer;
    unsigned int message; // 0: none
    int kindAfter;
    int statusAfter; // -1: not looked at
  };
  const Bytes ackE = BuildAnswer('E', ACK, Bytes{0});
  const Bytes nakE = BuildAnswer('E', NAK, Bytes{0});
  const Bytes wOk = BuildAnswer('W', ACK, Bytes{0, 0x11, 0});
  const Bytes wBadState = BuildAnswer('W', ACK, Bytes{0, 0x10, 0});
  // A refused STOP_AT_FIRST counts as done just like an accepted one. TIME_SET, TIME_INFO and
  // VERSION_INFO post nothing and report through status connect instead. An accepted START also
  // posts nothing, but its kind stays non-zero, because the first stream bytes still have to
  // announce the measurement. The literal accepted STOP answer has the checksum 0x45 ^ 0x06 =
  // 0x43.
  const Case cases[] = {
      {REQUEST_KIND_STOP_AT_FIRST, ackE, QVW_MSG_STOP_AT_FIRST_DONE, 1, -1},
      {REQUEST_KIND_STOP_AT_FIRST, nakE, QVW_MSG_STOP_AT_FIRST_DONE, 1, -1},
      {REQUEST_KIND_START, BuildAnswer('B', ACK, Bytes{0}), 0, 3, -1},
      {REQUEST_KIND_START, BuildAnswer('B', NAK, Bytes{0}), QVW_MSG_START_FAILED, 0, -1},
      {REQUEST_KIND_STOP_FOR_NO_DATA, ackE, QVW_MSG_STOP_FOR_NO_DATA_OK, 4, -1},
      {REQUEST_KIND_STOP_FOR_NO_DATA, nakE, QVW_MSG_STOP_FOR_NO_DATA_FAILED, 0, -1},
      {REQUEST_KIND_SENDER_RECEIVER_STATE, wOk, QVW_MSG_SENDER_RECEIVER_STATE_OK, 0, -1},
      {REQUEST_KIND_SENDER_RECEIVER_STATE, wBadState, QVW_MSG_SENDER_RECEIVER_STATE_FAILED, 0, -1},
      {REQUEST_KIND_STOP, Bytes{0x02, 0x45, 0x06, 0x00, 0x43, 0x03}, QVW_MSG_STOP_OK, 0, -1},
      {REQUEST_KIND_STOP, Bytes{0x02, 0x45, 0x15, 0x00, 0x43, 0x03}, QVW_MSG_STOP_FAILED, 0, -1},
      {REQUEST_KIND_STOP_RETRY, ackE, QVW_MSG_STOP_RETRY_OK, 0, -1},
      {REQUEST_KIND_STOP_RETRY, nakE, QVW_MSG_STOP_RETRY_FAILED, 0, -1},
      {REQUEST_KIND_TIME_SET, BuildAnswer('S', ACK, Bytes{0}), 0, 12, STATUS_CONNECT_DONE},
      {REQUEST_KIND_TIME_SET, BuildAnswer('S', NAK, Bytes{0}), 0, 0, STATUS_CONNECT_FAILED},
      {REQUEST_KIND_TIME_INFO, BuildAnswer('G', ACK, "240305070809"), 0, 11, STATUS_CONNECT_DONE},
      {REQUEST_KIND_VERSION_INFO, BuildAnswer('V', NAK, "0123456789ABCDE"), 0, 0,
       STATUS_CONNECT_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " status " << int(c.answer[2]));
    host.Clear();
    // Starting from pending makes both possible outcomes, done and failed, visible as a change.
    protocol.SetStatusConnect(STATUS_CONNECT_PENDING);
    Await(c.kind);
    Handshake(c.answer);
    EXPECT_EQ(host.All(),
              c.message ? std::vector<unsigned int>{c.message} : std::vector<unsigned int>{});
    EXPECT_EQ(protocol.IsHandshakeMode(), 0);
    EXPECT_EQ(protocol.RequestKind(), c.kindAfter);
    if (c.statusAfter >= 0) {
      EXPECT_EQ(protocol.StatusConnect(), c.statusAfter);
    }
    // A judged answer is taken out of the buffer whether it was good or bad; left there, it could
    // be read again as part of the next one.
    EXPECT_TRUE(ProtocolProbe::ReceiveBuffer(protocol).empty());
  }
}

// An answer is searched for in the collected bytes, not expected at the start of a batch, so noise
// before it and cuts inside it do no harm.
TEST_F(Protocol, AnswerSplitOverBatchesWithNoise) {
  const Bytes answer = BuildAnswer('E', ACK, Bytes{0});
  Await(REQUEST_KIND_STOP);
  Handshake({0x55, 0x02});                                 // noise, then the first byte
  Handshake({answer[1], answer[2]});                       // two more
  EXPECT_EQ(protocol.IsHandshakeMode(), 1);                // not complete yet
  Handshake({answer[3], answer[4], answer[5], 'S', 0x00}); // the rest, and what follows
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_STOP_OK});
  EXPECT_EQ(protocol.IsHandshakeMode(), 0);
  // Bytes behind the answer are kept, since they may be the start of stream data: 'S' is also the
  // first byte of a measurement frame.
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(protocol), (std::vector<uint8_t>{'S', 0x00}));
}

TEST_F(Protocol, NoEnvelopeKeepsBytesBuffered) {
  Await(REQUEST_KIND_STOP);
  // The length and the end byte would fit, but the letter is 'X' where a stop answer has 'E'.
  // Nothing is discarded, because the real answer may still be on its way.
  Handshake({0x02, 'X', 0, 0, 0, 0x03, 0x02});
  EXPECT_TRUE(host.All().empty());
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(protocol).size(), 7u);
  EXPECT_EQ(protocol.IsHandshakeMode(), 1);
}

// Without a known kind there is no layout to look for, so each batch is thrown away while
// handshake mode stays on.
TEST_F(Protocol, KindOutsideTheTableDropsBatches) {
  Await(REQUEST_KIND_NONE);
  Handshake(BuildAnswer('E', ACK, Bytes{0}));
  EXPECT_TRUE(ProtocolProbe::ReceiveBuffer(protocol).empty());
  EXPECT_EQ(protocol.IsHandshakeMode(), 1);
  protocol.OnSilence(); // only silence ends this state
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_RESPONSE_TIMEOUT});
  EXPECT_EQ(protocol.IsHandshakeMode(), 0);
}

TEST_F(Protocol, VersionTextsAndSerialNumberLength) {
  struct Case {
    std::string characters, text;
    int length;
  };
  // Four digits without a point get points between them, while a text that already has one is
  // kept. The version also decides the serial number length: 5 for 0.99 and 1.36, 21 for 1.40 and
  // 2013.
  for (const Case &c : {Case{"1.36", "1.36", 5}, Case{"2013", "2.0.1.3", 21},
                        Case{"1.40", "1.40", 21}, Case{"0.99", "0.99", 5}}) {
    SCOPED_TRACE(c.characters);
    protocol.SetStatusConnect(STATUS_CONNECT_PENDING);
    Version(c.characters);
    EXPECT_STREQ(protocol.ReceiverVersionInfo(), c.text.c_str());
    EXPECT_EQ(protocol.SerialNumberLength(), c.length);
    EXPECT_EQ(protocol.StatusConnect(), STATUS_CONNECT_DONE);
    EXPECT_EQ(protocol.RequestKind(), REQUEST_KIND_VERSION_INFO);
  }
}

TEST_F(Protocol, SerialNumberAndDeviceKind) {
  struct Case {
    std::string version, serial;
    int deviceKind;
  };
  // The kind is found anywhere in the serial number, and KRT30 wins when both names occur.
  for (const Case &c : {Case{"1.36", "A123", DEVICE_KIND_OTHER},
                        Case{"2013", "QQ-KRV30-0000000001", DEVICE_KIND_KRV30},
                        Case{"2013", "KRV30-KRT30-00000001", DEVICE_KIND_KRT30},
                        Case{"2013", "X-KRT30-000000000001", DEVICE_KIND_KRT30}}) {
    SCOPED_TRACE(c.serial);
    Version(c.version);
    std::string payload = c.serial;
    // The payload is one character shorter than the reported length: 4 for version 1.36 and 20 for
    // 2013. The 19-character case is filled up with a '0'.
    payload.resize(static_cast<size_t>(protocol.SerialNumberLength() - 1), '0');
    host.Clear();
    Await(REQUEST_KIND_SERIAL_NUMBER);
    Handshake(BuildAnswer('N', ACK, payload));
    EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_SERIAL_NUMBER_OK});
    EXPECT_EQ(std::string(protocol.ReceiverSerialNumber()), payload);
    EXPECT_EQ(protocol.DeviceKind(), c.deviceKind);
    EXPECT_EQ(protocol.RequestKind(), REQUEST_KIND_SERIAL_NUMBER);
  }
  // The polled serial number leaves the device kind alone.
  Version("2013");
  protocol.SetStatusConnect(STATUS_CONNECT_PENDING);
  Await(REQUEST_KIND_SERIAL_NUMBER_POLLED);
  Handshake(BuildAnswer('N', ACK, "KRV30-0000000000000X"));
  EXPECT_STREQ(protocol.ReceiverSerialNumber(), "KRV30-0000000000000X");
  // The last table case left KRT30 behind. The polled serial number contains KRV30 and replaces
  // the text, yet the kind stays, and success shows in status connect.
  EXPECT_EQ(protocol.DeviceKind(), DEVICE_KIND_KRT30);
  EXPECT_EQ(protocol.StatusConnect(), STATUS_CONNECT_DONE);
}

// The expected size of this answer depends on the version answer, which has not arrived here. Four
// bytes are then enough to be judged, and they must count as a failure and not as an empty serial
// number.
TEST_F(Protocol, SerialNumberBeforeVersionIsBad) {
  Await(REQUEST_KIND_SERIAL_NUMBER);
  Handshake({0x02, 'N', 0x00, 0x03});
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_SERIAL_NUMBER_FAILED});
  EXPECT_EQ(protocol.RequestKind(), REQUEST_KIND_NONE);
}

TEST_F(Protocol, BadSerialNumberKeepsTheOldOne) {
  Version("1.36");
  Await(REQUEST_KIND_SERIAL_NUMBER);
  Handshake(BuildAnswer('N', ACK, "K001"));
  Await(REQUEST_KIND_SERIAL_NUMBER);
  Bytes bad = BuildAnswer('N', ACK, "K002");
  // Start byte, letter and status take positions 0 to 2 and the four characters 3 to 6, so the
  // checksum is at 7.
  bad[7] ^= 0xFF; // checksum
  Handshake(bad);
  EXPECT_STREQ(protocol.ReceiverSerialNumber(), "K001");
  EXPECT_EQ(host.Count(QVW_MSG_SERIAL_NUMBER_FAILED), 1u);
}

TEST_F(Protocol, TextsReadWhileParsedAreWhole) {
  // A host polls the clock text on its own thread while answers are parsed;
  // every text it reads is one that was stored, never a mix of two.
  std::atomic<bool> done{false};
  // Counted so that the test cannot pass without the reader having read anything.
  std::atomic<int> reads{0};
  // This local thread hides the fixture's member of the same name until the end of the test.
  std::thread host([&] {
    while (!done) {
      // The text is copied once and all checks use the copy; calling the getter again could return
      // a later text.
      const std::string text = protocol.ReceiverTimeInfo();
      ++reads;
      // Until the first answer is parsed there is no text, which is a valid result.
      if (text.empty())
        continue;
      // A failed assertion leaves only this lambda. The writing loop notices it through
      // HasFatalFailure and stops early.
      ASSERT_EQ(text.size(), 19u) << text;
      ASSERT_EQ(text.substr(0, 14), "2024/03/05 07:") << text;
      ASSERT_EQ(text[16], ':') << text;
      ASSERT_EQ(text.substr(14, 2), text.substr(17, 2)) << text; // minute == second
    }
  });
  for (int i = 0; i < 60 && !HasFatalFailure(); ++i) {
    char digits[16];
    // Minute and second are both i, so a mix of two answers, such as minute 08 with second 07, can
    // be recognised. The twelve digits and the terminator take 13 of the 16 bytes.
    std::snprintf(digits, sizeof digits, "240305%02d%02d%02d", 7, i, i);
    Await(REQUEST_KIND_TIME_INFO);
    Handshake(BuildAnswer('G', ACK, std::string(digits)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The flag must be set before the join, or the reader would loop forever.
  done = true;
  host.join();
  EXPECT_GT(reads, 0);
  EXPECT_STREQ(protocol.ReceiverTimeInfo(), "2024/03/05 07:59:59");
}

TEST_F(Protocol, MemoryCardFiguresAndErrors) {
  Await(REQUEST_KIND_SD_STATUS);
  // The twelve digits are two fields of six: 001024 for the total and 000512 for the free space.
  Handshake(BuildAnswer('D', ACK, "001024000512"));
  EXPECT_EQ(protocol.SdTotalSpace(), 1024);
  EXPECT_EQ(protocol.SdFreeSpace(), 512);
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_SD_STATUS_OK});

  struct Case {
    uint8_t status, code;
    bool breakChecksum;
    int error;
  };
  // With NAK the reason byte is believed even if the checksum is wrong. A bad checksum on an ACK
  // answer, or a status that is neither ACK nor NAK, gives the general error, although the reason
  // byte is 0x11 there too.
  for (const Case &c :
       {Case{NAK, 0x12, false, SD_ERROR_UNREADABLE}, Case{NAK, 0x11, false, SD_ERROR_NOT_INSERTED},
        Case{NAK, 0x11, true, SD_ERROR_NOT_INSERTED}, Case{ACK, 0x11, true, SD_ERROR_OTHER},
        Case{0x00, 0x11, false, SD_ERROR_OTHER}}) {
    host.Clear();
    Bytes answer = BuildAnswer(
        'D', c.status, Bytes{c.code, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'});
    // The checksum follows three leading bytes and twelve payload bytes, so it is at 3 + 12 = 15.
    if (c.breakChecksum)
      answer[15] ^= 0x01;
    Await(REQUEST_KIND_SD_STATUS);
    Handshake(answer);
    EXPECT_EQ(protocol.SdStatusError(), c.error);
    EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_SD_STATUS_FAILED});
    EXPECT_EQ(protocol.SdTotalSpace(), 1024); // a bad answer changes no figure
  }
}

TEST_F(Protocol, ClockText) {
  Await(REQUEST_KIND_TIME_INFO);
  Handshake(BuildAnswer('G', ACK, "240305070809"));
  // The six digit pairs are year, month, day, hour, minute and second, and the year gets 20 put in
  // front of it.
  EXPECT_STREQ(protocol.ReceiverTimeInfo(), "2024/03/05 07:08:09");
}

TEST_F(Protocol, SilenceReports) {
  struct Case {
    int handshake, kind;
    unsigned int message;
    int kindAfter, statusAfter, stateAfter;
  };
  // While an answer is awaited, a stop has its own timeout message and leaves status connect
  // pending; the memory card request gets the general message and sets it to failed. In the
  // stream, a pending START or STOP keeps its kind, and only with no request pending does silence
  // change the measuring state.
  const Case cases[] = {
      {1, REQUEST_KIND_SD_STATUS, QVW_MSG_RESPONSE_TIMEOUT, 0, STATUS_CONNECT_FAILED, 0},
      {1, REQUEST_KIND_STOP, QVW_MSG_STOP_TIMEOUT, 0, STATUS_CONNECT_PENDING, 0},
      {1, REQUEST_KIND_STOP_RETRY, QVW_MSG_STOP_RETRY_TIMEOUT, 0, STATUS_CONNECT_PENDING, 0},
      {0, REQUEST_KIND_START, QVW_MSG_START_NO_DATA, 3, STATUS_CONNECT_PENDING, 0},
      {0, REQUEST_KIND_NONE, QVW_MSG_NO_DATA, 0, STATUS_CONNECT_PENDING, MEASURING_STATE_NO_DATA},
      {0, REQUEST_KIND_STOP, 0, 7, STATUS_CONNECT_PENDING, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    host.Clear();
    protocol.SetMeasuringState(0);
    protocol.SetStatusConnect(STATUS_CONNECT_PENDING);
    protocol.SetHandshakeMode(c.handshake);
    protocol.SetRequestKind(c.kind);
    // These bytes are neither an answer nor the beginning of a frame, so in both modes they have
    // to be gone afterwards.
    ProtocolProbe::ReceiveBuffer(protocol) = {1, 2, 3};
    ProtocolProbe::SilenceMs(protocol) = 5050;
    protocol.OnSilence();
    EXPECT_EQ(host.All(),
              c.message ? std::vector<unsigned int>{c.message} : std::vector<unsigned int>{});
    EXPECT_EQ(protocol.IsHandshakeMode(), 0);
    EXPECT_EQ(protocol.RequestKind(), c.kindAfter);
    EXPECT_EQ(protocol.StatusConnect(), c.statusAfter);
    EXPECT_EQ(protocol.MeasuringState(), c.stateAfter);
    EXPECT_EQ(protocol.SilenceMs(), 0);
    EXPECT_TRUE(ProtocolProbe::ReceiveBuffer(protocol).empty());
  }
}

// EEG rises and EMG falls by 10 steps per sample from the same middle value, so swapped channels
// or shifted samples show in the results from sample 1 on. The largest offset, 1270 steps, stays
// well inside the raw range.
FrameContent Frame(uint16_t number, uint8_t a = 0, uint8_t b = 0) {
  FrameContent content;
  content.number = number;
  content.statusA = a;
  content.statusB = b;
  for (size_t i = 0; i < 128; ++i) {
    content.eeg[i] = static_cast<uint16_t>(0x2000 + i * 10);
    content.emg[i] = static_cast<uint16_t>(0x2000 - i * 10);
  }
  return content;
}

TEST_F(Protocol, FrameSplitOverBatchesThenReadOut) {
  const Bytes frame = BuildMeasurementFrame(Frame(7));
  protocol.SetRequestKind(REQUEST_KIND_START);
  // One stream byte is enough to announce the measurement, long before a frame is complete. The
  // kind is cleared at once, so the rest of the frame does not announce it again.
  Stream({frame[0]});
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_MEASUREMENT_STARTED});
  EXPECT_EQ(protocol.RequestKind(), REQUEST_KIND_NONE);
  Stream(Bytes(frame.begin() + 1, frame.begin() + 400));
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA), 0u);
  Stream(Bytes(frame.begin() + 400, frame.end()));
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA), 1u);
  EXPECT_EQ(protocol.MsgId(), 7);
  EXPECT_TRUE(ProtocolProbe::ReceiveBuffer(protocol).empty());

  float out[256];
  ASSERT_EQ(protocol.ReadWaveData(128, out), 1);
  for (int i = 0; i < 128; ++i) {
    EXPECT_FLOAT_EQ(out[i], RawToEegMicrovolts(static_cast<uint16_t>(0x2000 + i * 10)));
    EXPECT_FLOAT_EQ(out[128 + i], RawToEmgMicrovolts(static_cast<uint16_t>(0x2000 - i * 10)));
  }
  // A shorter read packs EMG right behind EEG.
  float few[4];
  // With n = 2 the EMG values start at index 2, not at 128, so few[3] is EMG sample 1, the value
  // found at out[129] after the full read.
  protocol.ReadWaveData(2, few);
  EXPECT_FLOAT_EQ(few[1], out[1]);
  EXPECT_FLOAT_EQ(few[3], out[129]);
}

TEST_F(Protocol, EmptyStoresAndForeignTagsReadAsZero) {
  float out[256];
  // Filled with ones so that a position the read leaves untouched is noticed.
  std::fill(std::begin(out), std::end(out), 1.0f);
  protocol.ReadWaveData(128, out);
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
  Bytes frame = BuildMeasurementFrame(Frame(1));
  frame[FRAME_EEG] = 'x'; // first EEG sample loses its tag
  // The checksum covers the bytes from offset 3 up to, but not including, FRAME_END. Without
  // recomputing it the whole frame would read as zero and the test could not show that only the
  // untagged sample is dropped.
  frame[FRAME_CHECKSUM] = Checksum(frame.data() + 3, frame.data() + FRAME_END);
  Stream(frame);
  protocol.ReadWaveData(128, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NE(out[1], 0.0f);
}

// A damaged frame still posts its notification and keeps its number, so the time axis does not
// lose 128 samples; only its values are replaced by zero.
TEST_F(Protocol, BadChecksumGivesAFlatFrame) {
  Bytes frame = BuildMeasurementFrame(Frame(3, 0x01, 0));
  frame[FRAME_CHECKSUM] ^= 0xFF;
  Stream(frame);
  EXPECT_EQ(host.All(), std::vector<unsigned int>{QVW_MSG_WAVE_DATA});
  EXPECT_EQ(protocol.MsgId(), 3);
  float out[256];
  protocol.ReadWaveData(128, out);
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
}

TEST_F(Protocol, ExtendedFrameNumbers) {
  // The wire number has 16 bits, and the parser extends it by 65536 for each wrap it has counted:
  // after 65535, wire number 0 becomes 65536. Each case lists the sent numbers with the expected
  // extended ids and messages, position by position.
  struct Case {
    std::vector<uint16_t> numbers;
    std::vector<int32_t> ids;
    std::vector<unsigned int> messages;
    std::vector<size_t> damaged; // frames sent with a wrong checksum
  };
  const unsigned int NEW = QVW_MSG_WAVE_DATA, REP = QVW_MSG_WAVE_DATA_REPEATED;
  // In the late-frame case, 65400 among 0, 1, 2 belongs before the wrap: 65400 - 65536 = -136. In
  // the damaged cases, 40000 after 6 is too far ahead and becomes 7, while 9 after 6 is accepted
  // as it stands.
  const Case cases[] = {
      {{10, 11, 11}, {10, 11, 11}, {NEW, NEW, REP}, {}},
      {{65534, 65535, 0, 1}, {65534, 65535, 65536, 65537}, {NEW, NEW, NEW, NEW}, {}},
      {{65535, 0, 65530}, {65535, 65536, 65530}, {NEW, NEW, REP}, {}},
      // Numbers near the top right after a start are new, not late.
      {{65300, 65301}, {65300, 65301}, {NEW, NEW}, {}},
      {{65533, 65534, 65535, 0}, {65533, 65534, 65535, 65536}, {NEW, NEW, NEW, NEW}, {}},
      // Within a measurement a number far ahead is a late frame of the
      // previous wrap; it does not hold back the frames after it.
      {{0, 1, 2, 65400, 3, 4}, {0, 1, 2, -136, 3, 4}, {NEW, NEW, NEW, REP, NEW, NEW}, {}},
      // A lost 65535 leaves the wrap uncounted: the next numbers read as repeats.
      {{65534, 0, 1}, {65534, 0, 1}, {NEW, REP, REP}, {}},
      // A damaged frame's number is believed only a few frames ahead.
      {{5, 6, 40000, 8}, {5, 6, 7, 8}, {NEW, NEW, NEW, NEW}, {2}},
      {{5, 6, 9, 10}, {5, 6, 9, 10}, {NEW, NEW, NEW, NEW}, {2}},
      {{5, 6, 6, 8}, {5, 6, 7, 8}, {NEW, NEW, NEW, NEW}, {2}},
      {{65534, 12345, 0}, {65534, 65535, 65536}, {NEW, NEW, NEW}, {1}},
      {{65535, 5000, 1}, {65535, 65536, 65537}, {NEW, NEW, NEW}, {1}},
      // Nothing to judge the first damaged frame by: its number stands.
      {{300, 301}, {300, 301}, {NEW, NEW}, {0}},
  };
  for (const Case &c : cases) {
    test::Notifications log;
    test::WindowNotifier logged(log.Window());
    // A new parser for each case, because the extended number depends on the frames seen before.
    CReceiverProtocol fresh(logged);
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      Bytes frame = BuildMeasurementFrame(Frame(c.numbers[i]));
      if (std::find(c.damaged.begin(), c.damaged.end(), i) != c.damaged.end())
        frame[FRAME_CHECKSUM] ^= 0xFF;
      // One frame per call, so each id can be checked before the next frame changes it.
      fresh.ParseStream(frame.data(), frame.size());
      EXPECT_EQ(fresh.MsgId(), c.ids[i]) << "case " << c.numbers[0] << ", frame " << i;
    }
    EXPECT_EQ(log.All(), c.messages) << "case " << c.numbers[0];
  }
}

TEST_F(Protocol, WrapsCarriedOverComeBackIntoLine) {
  for (uint16_t n : {65534, 65535, 0, 1})
    Stream(BuildMeasurementFrame(Frame(n)));
  // One wrap was counted, so wire number 1 reads as 65536 + 1.
  ASSERT_EQ(protocol.MsgId(), 65537);
  Await(REQUEST_KIND_START);
  // The accepted start begins a new measurement, in which the old wrap must no longer be added:
  // the next frames have to read as 0 and 1, not 65536 and 65537.
  Handshake(BuildAnswer('B', ACK, Bytes{0}));
  Stream(BuildMeasurementFrame(Frame(0)));
  EXPECT_EQ(protocol.MsgId(), 0);
  Stream(BuildMeasurementFrame(Frame(1)));
  EXPECT_EQ(protocol.MsgId(), 1);
}

TEST_F(Protocol, NewStartRenumbersFrames) {
  Stream(BuildMeasurementFrame(Frame(500)));
  Await(REQUEST_KIND_START);
  Handshake(BuildAnswer('B', ACK, Bytes{0}));
  host.Clear();
  Stream(BuildMeasurementFrame(Frame(0)));
  // Number 0 after 500 would otherwise look like an old frame and be posted as repeated; after an
  // accepted start it is new.
  EXPECT_EQ(host.All(),
            (std::vector<unsigned int>{QVW_MSG_MEASUREMENT_STARTED, QVW_MSG_WAVE_DATA}));
}

TEST_F(Protocol, StatusConfirmation) {
  struct Step {
    uint8_t a, b;
    int state;
  };
  // Status pairs 0/1 and 1/0 need four frames in a row before the state changes, and an earlier
  // return to 0/0 takes effect at once. A first byte of 0x11 is believed on its first frame: state
  // 3 with second byte 2, state 4 with 0. The step to 0x22 then gives state 0.
  const Step steps[] = {{0, 1, 0},    {0, 1, 0},    {0, 1, 0}, {0, 1, 2}, {0, 0, 0},
                        {1, 0, 0},    {1, 0, 0},    {1, 0, 0}, {1, 0, 1}, {0x11, 2, 3},
                        {0x11, 0, 4}, {0x22, 0, 0}, {0, 0, 0}};
  uint16_t number = 0;
  for (const Step &s : steps) {
    // The number goes up with each step, so every frame counts as a new one and not as a repeat.
    Stream(BuildMeasurementFrame(Frame(number, s.a, s.b)));
    EXPECT_EQ(protocol.MeasuringState(), s.state) << "frame " << number;
    ++number;
  }
}

TEST_F(Protocol, ResetMarkers) {
  // A marker begins with 'S' like a frame but has 0x01 where the frames built here have 0x00. With
  // the next frame the buffer holds 783 bytes, the scan runs, and the reset is reported before the
  // frame behind it.
  Stream({'S', 0x01, 0x00});
  EXPECT_TRUE(host.All().empty()); // fewer than 780 bytes: not scanned yet
  Stream(BuildMeasurementFrame(Frame(1)));
  EXPECT_EQ(host.All(), (std::vector<unsigned int>{QVW_MSG_TRANSMITTER_RESET, QVW_MSG_WAVE_DATA}));
}

TEST_F(Protocol, OneFramePerBatch) {
  Bytes two = BuildMeasurementFrame(Frame(1));
  const Bytes second = BuildMeasurementFrame(Frame(2));
  two.insert(two.end(), second.begin(), second.end());
  Stream(two);
  EXPECT_EQ(protocol.MsgId(), 1);
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(protocol).size(), MEASUREMENT_FRAME_SIZE);
  // An empty batch still makes one pass over the buffer, which is how the second frame gets out.
  Stream({});
  EXPECT_EQ(protocol.MsgId(), 2);
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA), 2u);
}

TEST_F(Protocol, APassWithoutBytesTakesAWaitingFrame) {
  Bytes three;
  for (uint16_t n = 1; n <= 3; ++n) {
    const Bytes frame = BuildMeasurementFrame(Frame(n));
    three.insert(three.end(), frame.begin(), frame.end());
  }
  Stream(three);
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA), 1u);
  // Each pass without new bytes takes one more waiting frame, so a backlog is worked off even when
  // the line has gone quiet.
  protocol.ReceiveNothing();
  protocol.ReceiveNothing();
  EXPECT_EQ(host.Count(QVW_MSG_WAVE_DATA), 3u);
  EXPECT_EQ(protocol.MsgId(), 3);
  protocol.ReceiveNothing(); // nothing left: no notification
  EXPECT_EQ(host.All().size(), 3u);

  // Silence keeps the first part of a frame, and only that.
  const Bytes fourth = BuildMeasurementFrame(Frame(4));
  Bytes noise(1000, 0x41);
  // 1000 bytes that belong to no frame, then the first 300 of a frame whose other 480 arrive after
  // the silence. Dropping those 300 as well would lose the frame.
  noise.insert(noise.end(), fourth.begin(), fourth.begin() + 300);
  Stream(noise);
  ProtocolProbe::SilenceMs(protocol) = 5050;
  protocol.OnSilence();
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(protocol), Bytes(fourth.begin(), fourth.begin() + 300));
  Stream(Bytes(fourth.begin() + 300, fourth.end()));
  EXPECT_EQ(protocol.MsgId(), 4);
  // While an answer is awaited, silence empties the buffer as before.
  Stream(Bytes(fourth.begin(), fourth.begin() + 300));
  Await(REQUEST_KIND_SD_STATUS);
  // The same 300 bytes are dropped this time: in handshake mode they cannot be part of the awaited
  // answer, and keeping them would leave old bytes in front of the next one.
  protocol.OnSilence();
  EXPECT_TRUE(ProtocolProbe::ReceiveBuffer(protocol).empty());
}

TEST_F(Protocol, FasterThanTheLineKeepsTheNewestBytes) {
  // Frames arriving faster than one per batch pile up; the buffer keeps the
  // newest bytes within its limit and the stream goes on from there.
  Bytes burst;
  for (uint16_t n = 0; n < 60; ++n) {
    const Bytes frame = BuildMeasurementFrame(Frame(n));
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  Stream(burst);
  const size_t dropped = burst.size() - CReceiverProtocol::RECEIVE_BUFFER_LIMIT;
  // Rounds up, since a frame that lost even one byte is no longer whole: 1 to 780 dropped bytes
  // make frame 1 the first whole one, 781 make it frame 2. The frames are numbered from 0, so this
  // is also the expected id.
  const int firstWhole = static_cast<int>((dropped + 779) / 780);
  EXPECT_EQ(protocol.MsgId(), firstWhole);
  EXPECT_LE(ProtocolProbe::ReceiveBuffer(protocol).size(), CReceiverProtocol::RECEIVE_BUFFER_LIMIT);
  Stream({});
  EXPECT_EQ(protocol.MsgId(), firstWhole + 1);

  // What a receiver at the line rate sends is never cut.
  CReceiverProtocol paced(notifier);
  // 5.05 seconds at 3840 bytes per second, about 19392 bytes, is as much as can collect before the
  // silence of 5050 ms used above. The bytes contain no answer, so all of them have to stay in the
  // buffer, and the limit must therefore be no smaller than this.
  Bytes garbage(static_cast<size_t>(5.05 * 3840), 0x41);
  paced.SetHandshakeMode(1);
  paced.SetRequestKind(REQUEST_KIND_STOP);
  paced.DispatchHandshake(garbage.data(), garbage.size());
  EXPECT_EQ(ProtocolProbe::ReceiveBuffer(paced).size(), garbage.size());
}

} // namespace
