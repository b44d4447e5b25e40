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

struct AnswerKind {
  uint8_t letter;
  size_t length; // 0: the serial-number answer, whose length follows the version
};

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
  while (text < end && std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  if (end - text > 1 && text[0] == '+' && text[1] != '-')
    ++text;
  double value = 0;
  std::from_chars(text, end, value);
  return value;
}

int ReadSixDigits(const uint8_t *digits) {
  char text[7] = {};
  std::memcpy(text, digits, 6);
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

bool CReceiverProtocol::ParseAnswer(uint8_t letter, size_t length, const uint8_t *bytes,
                                    size_t count, std::vector<uint8_t> &answer) {
  AppendReceived(bytes, count);
  const size_t size = m_receiveBuffer.size();
  if (length == 0 || size < length)
    return false;
  for (size_t j = 0; j + length <= size; ++j) {
    if (m_receiveBuffer[j] != STX || m_receiveBuffer[j + 1] != letter ||
        m_receiveBuffer[j + length - 1] != ETX)
      continue;
    answer.assign(m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j),
                  m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j + length));
    m_receiveBuffer.erase(m_receiveBuffer.begin(),
                          m_receiveBuffer.begin() + static_cast<ptrdiff_t>(j + length));
    m_isHandshakeMode.store(0, std::memory_order_relaxed);
    m_silenceMs.store(0, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void CReceiverProtocol::DispatchHandshake(const uint8_t *bytes, size_t count) {
  const int kind = m_requestKind.load(std::memory_order_relaxed);
  if (kind < REQUEST_KIND_STOP_AT_FIRST || kind > REQUEST_KIND_TIME_SET)
    return;

  unsigned int message = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    AnswerKind answerKind = AnswerOf(kind);
    const int serialLength = m_serialNumberLength.load(std::memory_order_relaxed);
    if (answerKind.letter == 'N')
      answerKind.length = static_cast<size_t>(std::max(serialLength, 0)) + 4;
    if (kind == REQUEST_KIND_START && m_receiveBuffer.size() + count >= SHORT_ANSWER_SIZE)
      m_maxMsgId = -1; // a new measurement numbers its frames afresh

    std::vector<uint8_t> a;
    if (!ParseAnswer(answerKind.letter, answerKind.length, bytes, count, a))
      return;
    const size_t L = a.size();
    const bool good = a[2] == ACK && a[L - 2] == Checksum(a.data() + 1, a.data() + L - 2) &&
                      (kind != REQUEST_KIND_SENDER_RECEIVER_STATE || a[4] == SENDER_RECEIVER_OK);
    const auto setKind = [this](int k) { m_requestKind.store(k, std::memory_order_relaxed); };
    // Release: a host that polls status connect then reads what was stored.
    const auto setStatus = [this](int s) { m_statusConnect.store(s, std::memory_order_release); };
    const auto storeSerialNumber = [&] {
      const size_t n = static_cast<size_t>(serialLength);
      m_receiverSerialNumber.Update([&](char *text) {
        std::memset(text, 0, n);
        if (n > 1)
          std::memcpy(text, a.data() + 3, n - 1);
      });
    };

    switch (kind) {
    case REQUEST_KIND_STOP_AT_FIRST:
      message = QVW_MSG_STOP_AT_FIRST_DONE;
      break;
    case REQUEST_KIND_SERIAL_NUMBER:
      if (good) {
        storeSerialNumber();
        const int deviceKind = std::strstr(m_receiverSerialNumber, "KRT30")   ? DEVICE_KIND_KRT30
                               : std::strstr(m_receiverSerialNumber, "KRV30") ? DEVICE_KIND_KRV30
                                                                              : DEVICE_KIND_OTHER;
        m_deviceKind.store(deviceKind, std::memory_order_relaxed);
        message = QVW_MSG_SERIAL_NUMBER_OK;
      } else {
        setKind(REQUEST_KIND_NONE);
        message = QVW_MSG_SERIAL_NUMBER_FAILED;
      }
      break;
    case REQUEST_KIND_START:
      if (!good) {
        setKind(REQUEST_KIND_NONE);
        message = QVW_MSG_START_FAILED;
      }
      break;
    case REQUEST_KIND_STOP_FOR_NO_DATA:
      if (!good)
        setKind(REQUEST_KIND_NONE);
      message = good ? QVW_MSG_STOP_FOR_NO_DATA_OK : QVW_MSG_STOP_FOR_NO_DATA_FAILED;
      break;
    case REQUEST_KIND_SD_STATUS:
      setKind(REQUEST_KIND_NONE);
      if (good) {
        m_sdTotalSpace.store(ReadSixDigits(a.data() + 3), std::memory_order_relaxed);
        m_sdFreeSpace.store(ReadSixDigits(a.data() + 9), std::memory_order_relaxed);
        message = QVW_MSG_SD_STATUS_OK;
      } else {
        const int error = a[2] == NAK && a[3] == SD_CODE_NOT_INSERTED ? SD_ERROR_NOT_INSERTED
                          : a[2] == NAK && a[3] == SD_CODE_UNREADABLE ? SD_ERROR_UNREADABLE
                                                                      : SD_ERROR_OTHER;
        m_sdStatusError.store(error, std::memory_order_relaxed);
        message = QVW_MSG_SD_STATUS_FAILED;
      }
      break;
    case REQUEST_KIND_SENDER_RECEIVER_STATE:
      setKind(REQUEST_KIND_NONE);
      message = good ? QVW_MSG_SENDER_RECEIVER_STATE_OK : QVW_MSG_SENDER_RECEIVER_STATE_FAILED;
      break;
    case REQUEST_KIND_STOP:
      setKind(REQUEST_KIND_NONE);
      message = good ? QVW_MSG_STOP_OK : QVW_MSG_STOP_FAILED;
      break;
    case REQUEST_KIND_STOP_RETRY:
      setKind(REQUEST_KIND_NONE);
      message = good ? QVW_MSG_STOP_RETRY_OK : QVW_MSG_STOP_RETRY_FAILED;
      break;
    case REQUEST_KIND_SERIAL_NUMBER_POLLED:
      if (good)
        storeSerialNumber();
      break;
    case REQUEST_KIND_VERSION_INFO:
      if (good) {
        m_receiverVersionInfo.Update([&](char *v) {
          std::memset(v, 0, VERSION_INFO_SIZE);
          const int digit = a[13] >= '0' && a[13] <= '9' ? a[13] - '0' : 0;
          if (digit < 2) {
            std::memcpy(v, a.data() + 13, 4);
          } else {
            const char dotted[] = {char(a[13]), '.', char(a[14]), '.',
                                   char(a[15]), '.', char(a[16])};
            std::memcpy(v, dotted, sizeof dotted);
          }
        });
        m_serialNumberLength.store(ReadDecimal(m_receiverVersionInfo) <= 1.36 ? 5 : 21,
                                   std::memory_order_relaxed);
      }
      break;
    case REQUEST_KIND_TIME_INFO:
      if (good) {
        const char text[] = {'2',         '0',        char(a[3]),  char(a[4]),  '/',
                             char(a[5]),  char(a[6]), '/',         char(a[7]),  char(a[8]),
                             ' ',         char(a[9]), char(a[10]), ':',         char(a[11]),
                             char(a[12]), ':',        char(a[13]), char(a[14]), '\0'};
        static_assert(sizeof text == TIME_INFO_SIZE);
        m_receiverTimeInfo.Update([&](char *time) { std::memcpy(time, text, sizeof text); });
      }
      break;
    default:
      break;
    }
    if (kind >= REQUEST_KIND_SERIAL_NUMBER_POLLED) {
      if (!good)
        setKind(REQUEST_KIND_NONE);
      setStatus(good ? STATUS_CONNECT_DONE : STATUS_CONNECT_FAILED);
    }
  }
  if (message != 0)
    m_notifier.Post(message);
}

} // namespace quelvo
