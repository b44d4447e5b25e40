// The receive worker: one pass every 50 ms hands what arrived to the
// protocol and counts silence.
#include "serial/SerialIo.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace quelvo {
namespace {

// Line-error counters of the driver; a tty without them (a pty) has none.
std::array<int, 4> ReadLineErrors(int fd) {
  serial_icounter_struct counters{};
  if (ioctl(fd, TIOCGICOUNT, &counters) != 0)
    return {};
  return {counters.frame, counters.parity, counters.overrun, counters.brk};
}

} // namespace

void CSerialIo::ReceiveThreadProc() {
  SetOnWorkerThread();
  m_protocol.OnReceiveStart();
  m_lineErrors = ReadLineErrors(m_hComm);
  uint8_t buffer[SEND_BUFFER_SIZE];
  while (m_isReceiving.load(std::memory_order_relaxed) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(RECEIVE_POLL_MS));
    m_protocol.SilenceTick(RECEIVE_POLL_MS);

    // A line error costs this pass; the waiting bytes are read in the next.
    const std::array<int, 4> errors = ReadLineErrors(m_hComm);
    if (errors != m_lineErrors) {
      m_lineErrors = errors;
      continue;
    }
    int waiting = 0;
    if (ioctl(m_hComm, FIONREAD, &waiting) != 0 || waiting <= 0)
      continue;
    std::memset(buffer, 0, sizeof buffer);
    const ssize_t n = read(m_hComm, buffer, std::min(waiting, SEND_BUFFER_SIZE));
    // A hung-up or vanished device reads as a failure; silence reports it.
    if (n <= 0)
      continue;
    m_protocol.Receive(buffer, static_cast<size_t>(n));
  }
}

} // namespace quelvo
