// Answer parsers: find the answer envelope of the request in progress, judge
// it, store what it carries and report the outcome.
#include "protocol/Frames.h"
#include "protocol/ReceiverProtocol.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quelvo {
namespace {

// What to look for in the receive buffer: the upper-case letter at byte 1 and the whole envelope's
// size, STX and ETX included.
struct AnswerKind {
  uint8_t letter;
  size_t length; // 0: the serial-number answer, whose length follows the version
};

// Both serial-number kinds end up in the default branch, so DispatchHandshake must reject kinds
// outside the request range before asking, and must fill in the length for 'N' itself.
AnswerKind AnswerOf(int kind) {
  switch (kind) {
  case REQUEST_KIND_STOP_AT_FIRST:
  case REQUEST_KIND_STOP_FOR_NO_DATA:
  case REQUEST_KIND_STOP:
  case REQUEST_KIND_STOP_RETRY:
    return {'E', SHORT_ANSWER_SIZE};
  case REQUEST_KIND_START:
    return {'B', SHORT_ANSWER_SIZE};
  case REQUEST_KIND_TIME_SET:
    return {'S', SHORT_ANSWER_SIZE};
  case REQUEST_KIND_SENDER_RECEIVER_STATE:
    return {'W', STATE_ANSWER_SIZE};
  case REQUEST_KIND_SD_STATUS:
    return {'D', DIGITS_ANSWER_SIZE};
  case REQUEST_KIND_TIME_INFO:
    return {'G', DIGITS_ANSWER_SIZE};
  case REQUEST_KIND_VERSION_INFO:
    return {'V', VERSION_ANSWER_SIZE};
  default:
    return {'N', 0};
  }
}

// A decimal number at the start of a text, after blanks and a plus sign,
// independent of the host's locale; 0 when there is none.
double ReadDecimal(const char *text) {
  const char *end = text + std::strlen(text);
  // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over here.
  while (text < end && std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  // A plus sign followed by a minus is left in place, so "+-1" yields 0 and not -1.
  if (end - text > 1 && text[0] == '+' && text[1] != '-')
    ++text;
  double value = 0;
  std::from_chars(text, end, value);
  return value;
}

// The digits lie in the answer without a terminator, hence the seventh, zero byte. Base 10 keeps
// leading zeros from meaning octal: "007580" gives 7580. Reading stops at the first character that
// is no digit, and no digits at all give 0.
int ReadSixDigits(const uint8_t *digits) {
  char text[7] = {};
  std::memcpy(text, digits, 6);
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

// Finds the first envelope by STX, letter and ETX alone; status and checksum are left to
// DispatchHandshake, which calls this with m_lock held. Without a match the bytes stay buffered,
// so an answer split over several reads is found once its last byte arrives.
bool CReceiverProtocol::ParseAnswer(uint8_t letter, size_t length, const uint8_t *bytes,
                                    size_t count, std::vector<uint8_t> &answer) {
  AppendReceived(bytes, count);
  const size_t size = m_receiveBuffer.size();
  // The check for 0 also protects the index j + length - 1 below, which would fall before the
  // buffer at j = 0.
  if (length == 0 || size < length)
    return false;
  for (size_t j = 0; j + length <= size; ++j) {
    if (m_receiveBuffer[j] != STX || m_receiveBuffer[j + 1] != letter ||
        m_receiveBuffer[j + length - 1] != ETX)
      continue;
    answer.assign(m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j),
                  m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j + length));
    // Whatever preceded the answer goes with it, while bytes behind it stay for the next parse.
    m_receiveBuffer.erase(m_receiveBuffer.begin(),
                          m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j + length));
    // The handshake ends as soon as an envelope is found, even if the answer is then judged bad.
    m_isHandshakeMode.store(0, std::memory_order_relaxed);
    m_silenceMs.store(0, std::memory_order_relaxed);
    return true;
  }
  return false;
}

// Judges and stores the answer under m_lock, but posts the message only after the lock is
// released, so the notifier never runs with it held by this method.
void CReceiverProtocol::DispatchHandshake(const uint8_t *bytes, size_t count) {
  const int kind = m_requestKind.load(std::memory_order_relaxed);
  if (kind < REQUEST_KIND_STOP_AT_FIRST || kind > REQUEST_KIND_TIME_SET)
    return;

  unsigned int message = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Three bytes in front, n - 1 of payload and two behind make n + 4: 9 bytes for n = 5, 25 for
    // n = 21.
    AnswerKind answerKind = AnswerOf(kind);
    if (answerKind.letter == 'N')
      answerKind.length =
          static_cast<size_t>(std::max(m_serialNumberLength.load(std::memory_order_relaxed), 0)) +
          4;
    if (kind == REQUEST_KIND_START && m_receiveBuffer.size() + count >= SHORT_ANSWER_SIZE)
      m_maxMsgId = -1; // a new measurement numbers its frames afresh

    std::vector<uint8_t> a;
    if (!ParseAnswer(answerKind.letter, answerKind.length, bytes, count, a))
      return;
    const size_t L = a.size();
    // For a six-byte answer the checksum at byte 4 covers bytes 1 to 3: 'E', ACK and a zero
    // payload byte give 0x45 ^ 0x06 = 0x43.
    const bool good =
        a[ANSWER_STATUS] == ACK && a[L - 2] == Checksum(a.data() + 1, a.data() + L - 2) &&
        (kind != REQUEST_KIND_SENDER_RECEIVER_STATE || a[STATE_AT] == SENDER_RECEIVER_OK);
    message = TakeAnswer(kind, good, a);
    // Kinds from here on report through m_statusConnect. After a good answer the request kind is
    // left as it is; only a failure clears it.
    if (kind >= REQUEST_KIND_SERIAL_NUMBER_POLLED) {
      if (!good)
        m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
      // Release: a host that polls status connect then reads what was stored.
      m_statusConnect.store(good ? STATUS_CONNECT_DONE : STATUS_CONNECT_FAILED,
                            std::memory_order_release);
    }
  }
  if (message != 0)
    m_notifier.Post(message);
}

// Returns the message to post, or 0 for none. Runs under m_lock, which also serialises the writers
// that the published texts require.
unsigned int CReceiverProtocol::TakeAnswer(int kind, bool good, const std::vector<uint8_t> &a) {
  // A failed exchange ends the request, as does every one that no stream
  // follows.
  const auto end = [this] { m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed); };
  switch (kind) {
  // The outcome makes no difference here: the same message goes out for a good and a bad answer,
  // and the request kind stays set.
  case REQUEST_KIND_STOP_AT_FIRST:
    return QVW_MSG_STOP_AT_FIRST_DONE;
  case REQUEST_KIND_SERIAL_NUMBER:
    if (!good) {
      end();
      return QVW_MSG_SERIAL_NUMBER_FAILED;
    }
    // Must come before the device kind is chosen, since that searches the text just stored.
    StoreSerialNumber(a);
    m_deviceKind.store(std::strstr(m_receiverSerialNumber, "KRT30")   ? DEVICE_KIND_KRT30
                       : std::strstr(m_receiverSerialNumber, "KRV30") ? DEVICE_KIND_KRV30
                                                                      : DEVICE_KIND_OTHER,
                       std::memory_order_relaxed);
    return QVW_MSG_SERIAL_NUMBER_OK;
  case REQUEST_KIND_START:
    if (good)
      return 0; // the stream's first bytes tell the start
    end();
    return QVW_MSG_START_FAILED;
  case REQUEST_KIND_STOP_FOR_NO_DATA:
    if (!good)
      end();
    return good ? QVW_MSG_STOP_FOR_NO_DATA_OK : QVW_MSG_STOP_FOR_NO_DATA_FAILED;
  case REQUEST_KIND_SD_STATUS:
    end();
    return StoreSdStatus(good, a);
  case REQUEST_KIND_SENDER_RECEIVER_STATE:
    end();
    return good ? QVW_MSG_SENDER_RECEIVER_STATE_OK : QVW_MSG_SENDER_RECEIVER_STATE_FAILED;
  case REQUEST_KIND_STOP:
    end();
    return good ? QVW_MSG_STOP_OK : QVW_MSG_STOP_FAILED;
  case REQUEST_KIND_STOP_RETRY:
    end();
    return good ? QVW_MSG_STOP_RETRY_OK : QVW_MSG_STOP_RETRY_FAILED;
  case REQUEST_KIND_SERIAL_NUMBER_POLLED:
    if (good)
      StoreSerialNumber(a);
    return 0;
  case REQUEST_KIND_VERSION_INFO:
    if (good)
      StoreVersion(a);
    return 0;
  case REQUEST_KIND_TIME_INFO:
    if (good)
      StoreTimeInfo(a);
    return 0;
  default:
    return 0;
  }
}

// n counts the terminator: with n = 5, bytes 3 to 6 are copied and text[4] stays zero, which also
// cuts off the rest of a longer earlier number. The test for n > 1 keeps n - 1 from wrapping at 0.
void CReceiverProtocol::StoreSerialNumber(const std::vector<uint8_t> &a) {
  const auto n = static_cast<size_t>(m_serialNumberLength.load(std::memory_order_relaxed));
  m_receiverSerialNumber.Update([&](char *text) {
    std::memset(text, 0, n);
    if (n > 1)
      std::memcpy(text, a.data() + SERIAL_NUMBER_AT, n - 1);
  });
}

unsigned int CReceiverProtocol::StoreSdStatus(bool good, const std::vector<uint8_t> &a) {
  if (good) {
    m_sdTotalSpace.store(ReadSixDigits(a.data() + SD_TOTAL_AT), std::memory_order_relaxed);
    m_sdFreeSpace.store(ReadSixDigits(a.data() + SD_FREE_AT), std::memory_order_relaxed);
    return QVW_MSG_SD_STATUS_OK;
  }
  // The code at byte 3 counts only after a NAK. An ACK with a wrong checksum also lands here, but
  // its byte 3 belongs to the total space, so it becomes SD_ERROR_OTHER. The stored sizes keep
  // their former values.
  const bool refused = a[ANSWER_STATUS] == NAK;
  const int error = refused && a[SD_CODE_AT] == SD_CODE_NOT_INSERTED ? SD_ERROR_NOT_INSERTED
                    : refused && a[SD_CODE_AT] == SD_CODE_UNREADABLE ? SD_ERROR_UNREADABLE
                                                                     : SD_ERROR_OTHER;
  m_sdStatusError.store(error, std::memory_order_relaxed);
  return QVW_MSG_SD_STATUS_FAILED;
}

void CReceiverProtocol::StoreVersion(const std::vector<uint8_t> &a) {
  const uint8_t *digits = a.data() + VERSION_AT;
  m_receiverVersionInfo.Update([&](char *v) {
    std::memset(v, 0, VERSION_INFO_SIZE);
    const int first = digits[0] >= '0' && digits[0] <= '9' ? digits[0] - '0' : 0;
    if (first < 2) {
      std::memcpy(v, digits, 4);
    } else {
      const char dotted[] = {char(digits[0]), '.', char(digits[1]), '.',
                             char(digits[2]), '.', char(digits[3])};
      std::memcpy(v, dotted, sizeof dotted);
    }
  });
  m_serialNumberLength.store(ReadDecimal(m_receiverVersionInfo) <= 1.36 ? 5 : 21,
                             std::memory_order_relaxed);
}

// Turns "240307142509" into "2024/03/07 14:25:09". The century is fixed and the characters are
// copied without checking that they are digits.
void CReceiverProtocol::StoreTimeInfo(const std::vector<uint8_t> &a) {
  const uint8_t *c = a.data() + CLOCK_AT; // yymmddhhmmss
  const char text[] = {'2',        '0',        char(c[0]),  char(c[1]),  '/',
                       char(c[2]), char(c[3]), '/',         char(c[4]),  char(c[5]),
                       ' ',        char(c[6]), char(c[7]),  ':',         char(c[8]),
                       char(c[9]), ':',        char(c[10]), char(c[11]), '\0'};
  static_assert(sizeof text == TIME_INFO_SIZE);
  m_receiverTimeInfo.Update([&](char *time) { std::memcpy(time, text, sizeof text); });
}

} // namespace quelvo
