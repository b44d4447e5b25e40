// Answer parsers of every request kind, fed arbitrary sequences of batches.
#include "FuzzInput.h"
#include "SerialIo.h"

#include <cstring>

using namespace quelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  CSerialIo io;
  const int kind = 1 + data[0] % 12;
  const int lengths[] = {0, 5, 21};
  io.m_serialNumberLength = lengths[data[1] % 3];
  io.m_isHandshakeMode = 1;
  io.m_requestKind = kind;
  fuzz::ForEachBatch(data + 2, size - 2, [&](const uint8_t *batch, size_t length) {
    io.DispatchHandshake(batch, length);
    if (io.m_isHandshakeMode == 0) { // an answer was taken: await the next one
      io.m_isHandshakeMode = 1;
      io.m_requestKind = kind;
    }
  });
  if (std::strlen(io.m_receiverSerialNumber) >= SERIAL_NUMBER_SIZE ||
      std::strlen(io.m_receiverVersionInfo) >= VERSION_INFO_SIZE ||
      std::strlen(io.m_receiverTimeInfo) >= TIME_INFO_SIZE)
    __builtin_trap();
  return 0;
}
