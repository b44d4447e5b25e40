#pragma once

// The tests' view of a protocol's inside: the receive buffer and the words
// that only its parsers and clock write.
#include "protocol/ReceiverProtocol.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quelvo {

struct ProtocolProbe {
  static std::vector<uint8_t> &ReceiveBuffer(CReceiverProtocol &protocol) {
    return protocol.m_receiveBuffer;
  }
  static std::atomic<int32_t> &SerialNumberLength(CReceiverProtocol &protocol) {
    return protocol.m_serialNumberLength;
  }
  static std::atomic<int32_t> &SilenceMs(CReceiverProtocol &protocol) {
    return protocol.m_silenceMs;
  }
  // While the receive worker may be appending to it.
  static size_t LockedReceiveBufferSize(CReceiverProtocol &protocol) {
    std::lock_guard<std::mutex> guard(protocol.m_lock);
    return protocol.m_receiveBuffer.size();
  }
};

} // namespace quelvo
