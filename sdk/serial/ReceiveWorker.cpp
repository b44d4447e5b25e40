// The receive worker: one pass every 50 ms hands what arrived to a parser and
// counts silence.
#include "SerialIo.h"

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
  m_silenceMs.store(0, std::memory_order_relaxed);
  m_receiveBuffer.clear();
  m_lineErrors = ReadLineErrors(m_hComm);
  uint8_t buffer[SEND_BUFFER_SIZE];
  while (m_isReceiving.load(std::memory_order_relaxed) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(RECEIVE_POLL_MS));
    if (m_silenceMs.fetch_add(RECEIVE_POLL_MS, std::memory_order_relaxed) + RECEIVE_POLL_MS >
        SILENCE_LIMIT_MS)
      OnSilence();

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
    if (m_isHandshakeMode.load(std::memory_order_relaxed) == 1)
      DispatchHandshake(buffer, static_cast<size_t>(n));
    else
      ParseStream(buffer, static_cast<size_t>(n));
  }
}

void CSerialIo::OnSilence() {
  m_silenceMs.store(0, std::memory_order_relaxed);
  m_receiveBuffer.clear();
  const int kind = m_requestKind.load(std::memory_order_relaxed);
  if (m_isHandshakeMode.load(std::memory_order_relaxed) == 1) {
    if (kind != REQUEST_KIND_STOP && kind != REQUEST_KIND_STOP_RETRY) {
      m_statusConnect.store(STATUS_CONNECT_FAILED, std::memory_order_relaxed);
      m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
      m_isHandshakeMode.store(0, std::memory_order_relaxed);
      Post(QVW_MSG_RESPONSE_TIMEOUT);
      return;
    }
    m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
    m_isHandshakeMode.store(0, std::memory_order_relaxed);
    Post(kind == REQUEST_KIND_STOP ? QVW_MSG_STOP_TIMEOUT : QVW_MSG_STOP_RETRY_TIMEOUT);
    return;
  }
  if (kind == REQUEST_KIND_START) {
    Post(QVW_MSG_START_NO_DATA);
  } else if (kind == REQUEST_KIND_NONE) {
    m_measuringState.store(MEASURING_STATE_NO_DATA, std::memory_order_relaxed);
    Post(QVW_MSG_NO_DATA);
  }
}

} // namespace quelvo
