// The receive worker: one pass every 50 ms hands what arrived to the
// protocol and counts silence.
#include "serial/SerialIo.h"

#include <chrono>

namespace quelvo {

void CSerialIo::ReceiveThreadProc() {
  SetOnWorkerThread();
  m_protocol.OnReceiveStart();
  m_port.StartReading();
  uint8_t buffer[SEND_BUFFER_SIZE];
  while (m_isReceiving.load(std::memory_order_relaxed) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(RECEIVE_POLL_MS));
    m_protocol.SilenceTick(RECEIVE_POLL_MS);
    // A line error costs this pass; the waiting bytes are read in the next.
    const int n = m_port.ReadWaiting(buffer, sizeof buffer);
    if (n > 0)
      m_protocol.Receive(buffer, static_cast<size_t>(n));
    else
      m_protocol.ReceiveNothing();
  }
}

} // namespace quelvo
