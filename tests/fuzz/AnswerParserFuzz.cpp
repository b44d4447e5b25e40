// The answer parsers with oracles. The input is a series of exchanges: a
// request kind, then either a well-formed answer of that kind (ACK, NAK or
// another status, checksum right or wrong, payload from the input) or raw
// bytes, cut into random batches. A well-formed answer must give exactly the
// notification and status connect of its outcome and store what it carries;
// raw bytes may give at most one notification, and only one that the kind
// can give.
#include "ProtocolProbe.h"
#include "protocol/Frames.h"
#include "protocol/ReceiverFrames.h"
#include "protocol/ReceiverProtocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace quelvo;
using receiver::Bytes;

namespace {

[[noreturn]] void Fail(const char *what, long a = 0, long b = 0) {
  std::fprintf(stderr, "oracle: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

struct KindInfo {
  uint8_t letter;
  size_t payload;         // bytes between status and checksum; 0 for 'N': one less than its length
  unsigned int good, bad; // notifications; 0: none (status connect instead)
};

KindInfo InfoOf(int kind) {
  switch (kind) {
  case REQUEST_KIND_STOP_AT_FIRST:
    return {'E', 1, QVW_MSG_STOP_AT_FIRST_DONE, QVW_MSG_STOP_AT_FIRST_DONE};
  case REQUEST_KIND_SERIAL_NUMBER:
    return {'N', 0, QVW_MSG_SERIAL_NUMBER_OK, QVW_MSG_SERIAL_NUMBER_FAILED};
  case REQUEST_KIND_START:
    return {'B', 1, 0, QVW_MSG_START_FAILED};
  case REQUEST_KIND_STOP_FOR_NO_DATA:
    return {'E', 1, QVW_MSG_STOP_FOR_NO_DATA_OK, QVW_MSG_STOP_FOR_NO_DATA_FAILED};
  case REQUEST_KIND_SD_STATUS:
    return {'D', 12, QVW_MSG_SD_STATUS_OK, QVW_MSG_SD_STATUS_FAILED};
  case REQUEST_KIND_SENDER_RECEIVER_STATE:
    return {'W', 3, QVW_MSG_SENDER_RECEIVER_STATE_OK, QVW_MSG_SENDER_RECEIVER_STATE_FAILED};
  case REQUEST_KIND_STOP:
    return {'E', 1, QVW_MSG_STOP_OK, QVW_MSG_STOP_FAILED};
  case REQUEST_KIND_STOP_RETRY:
    return {'E', 1, QVW_MSG_STOP_RETRY_OK, QVW_MSG_STOP_RETRY_FAILED};
  case REQUEST_KIND_SERIAL_NUMBER_POLLED:
    return {'N', 0, 0, 0};
  case REQUEST_KIND_VERSION_INFO:
    return {'V', 15, 0, 0};
  case REQUEST_KIND_TIME_INFO:
    return {'G', 12, 0, 0};
  default:
    return {'S', 1, 0, 0};
  }
}

// The host: records what was posted for one exchange.
class Recorder : public CNotifier {
public:
  void Post(unsigned int message) const override { posted.push_back(message); }
  mutable std::vector<unsigned int> posted;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  Recorder host;
  std::vector<unsigned int> &posted = host.posted;
  CReceiverProtocol io(host);
  const int lengths[] = {0, 5, 21};
  ProtocolProbe::SerialNumberLength(io) = lengths[in.ConsumeIntegralInRange(0, 2)];

  while (in.remaining_bytes() > 0) {
    const int kind = in.ConsumeIntegralInRange(REQUEST_KIND_STOP_AT_FIRST, REQUEST_KIND_TIME_SET);
    const KindInfo info = InfoOf(kind);
    io.SetHandshakeMode(1);
    io.SetRequestKind(kind);
    io.SetStatusConnect(STATUS_CONNECT_PENDING);
    ProtocolProbe::ReceiveBuffer(io).clear(); // each exchange starts clean, as after a request
    posted.clear();

    const bool wellFormed = in.ConsumeBool();
    const int serialLength = io.SerialNumberLength();
    const size_t payloadSize =
        info.payload != 0 ? info.payload : static_cast<size_t>(std::max(serialLength - 1, 1));
    uint8_t status = ACK;
    bool good = false;
    Bytes bytes;
    Bytes payload;
    if (wellFormed) {
      const int choice = in.ConsumeIntegralInRange(0, 3);
      status = choice == 0   ? NAK
               : choice == 1 ? static_cast<uint8_t>(in.ConsumeIntegral<uint8_t>())
                             : ACK;
      payload = in.ConsumeBytes<uint8_t>(payloadSize);
      payload.resize(payloadSize, '0');
      bytes = receiver::BuildAnswer(info.letter, status, payload);
      const bool breakChecksum = in.ConsumeIntegralInRange(0, 4) == 0;
      if (breakChecksum)
        bytes[bytes.size() - 2] ^= 0x5A;
      good = status == ACK && !breakChecksum &&
             (kind != REQUEST_KIND_SENDER_RECEIVER_STATE || payload[1] == SENDER_RECEIVER_OK);
    } else {
      bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40000));
    }

    size_t at = 0;
    do {
      const size_t n = std::min(bytes.size() - at, in.ConsumeIntegralInRange<size_t>(1, 2048));
      io.DispatchHandshake(bytes.data() + at, n);
      at += n;
      if (posted.size() > 1)
        Fail("more than one notification for one answer", kind, static_cast<long>(posted.size()));
    } while (at < bytes.size());

    if (ProtocolProbe::ReceiveBuffer(io).size() > CReceiverProtocol::RECEIVE_BUFFER_LIMIT)
      Fail("receive buffer beyond its bound",
           static_cast<long>(ProtocolProbe::ReceiveBuffer(io).size()));
    for (unsigned int m : posted)
      if (m != info.good && m != info.bad)
        Fail("a notification the kind cannot give", kind, m);
    if (std::strlen(io.ReceiverSerialNumber()) >= SERIAL_NUMBER_SIZE ||
        std::strlen(io.ReceiverVersionInfo()) >= VERSION_INFO_SIZE ||
        std::strlen(io.ReceiverTimeInfo()) >= TIME_INFO_SIZE)
      Fail("a text without its end");

    const bool serial = info.letter == 'N';
    if (!wellFormed || (serial && serialLength == 0))
      continue; // an 'N' answer without a known length is never found
    if (io.IsHandshakeMode() != 0)
      Fail("a whole answer was not taken", kind);
    const unsigned int expected = good ? info.good : info.bad;
    if (posted != (expected ? std::vector<unsigned int>{expected} : std::vector<unsigned int>{}))
      Fail("wrong notification", kind, posted.empty() ? 0 : posted[0]);
    if (kind >= REQUEST_KIND_SERIAL_NUMBER_POLLED &&
        io.StatusConnect() != (good ? STATUS_CONNECT_DONE : STATUS_CONNECT_FAILED))
      Fail("wrong status connect", kind, io.StatusConnect());
    if (good && serial) {
      const std::string expectedSerial(payload.begin(), payload.begin() + serialLength - 1);
      if (std::strncmp(io.ReceiverSerialNumber(), expectedSerial.c_str(),
                       static_cast<size_t>(serialLength - 1)) != 0)
        Fail("serial number not stored", kind);
    }
    if (good && kind == REQUEST_KIND_TIME_INFO) {
      const std::string d(payload.begin(), payload.end());
      const std::string text = "20" + d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 2) +
                               " " + d.substr(6, 2) + ":" + d.substr(8, 2) + ":" + d.substr(10, 2);
      if (std::memcmp(io.ReceiverTimeInfo(), text.data(), text.size()) != 0)
        Fail("clock text not stored");
    }
  }
  return 0;
}
