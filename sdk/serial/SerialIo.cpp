#include "serial/SerialIo.h"

#include "serial/PortAccess.h"
#include "serial/PortName.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quelvo {
namespace {

constexpr int WRITE_TIMEOUT_PER_BYTE_MS = 10;
constexpr int WRITE_TIMEOUT_CONSTANT_MS = 100;

thread_local bool t_onWorkerThread = false;

int WriteTimeoutMs(size_t bytes) {
  return WRITE_TIMEOUT_PER_BYTE_MS * static_cast<int>(bytes) + WRITE_TIMEOUT_CONSTANT_MS;
}

// Writes all bytes or gives up when the deadline passes or the device fails.
void WriteWithTimeout(int fd, const uint8_t *data, size_t length, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t written = 0;
  while (written < length) {
    const ssize_t n = write(fd, data + written, length - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return;
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      return;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
      return;
  }
}

} // namespace

CSerialIo::CSerialIo() = default;

CSerialIo::~CSerialIo() { CSerialIo::Close(); }

bool CSerialIo::IsOpen() { return m_hComm >= 0 && tcgetattr(m_hComm, &m_dcb) == 0; }

int CSerialIo::Open(const char *portName) {
  // A handle of a device that vanished is still held until Close.
  if (IsOpen() || m_hComm >= 0 || m_isReceiving.load(std::memory_order_relaxed) == 1)
    return 0;
  if (portName == nullptr)
    return 0;
  const std::optional<int> number = ParsePortNumber(portName);
  if (!number)
    return 0;
  const std::optional<std::string> device = ResolvePortDevice(*number);
  if (!device)
    return 0;
  const int fd = OpenFreePort(*device);
  if (fd < 0)
    return 0;
  m_hComm = fd;
  if (!SetupLine()) {
    Close();
    return 0;
  }
  // Bytes that arrived before this open belong to nobody.
  tcflush(fd, TCIFLUSH);
  return 1;
}

bool CSerialIo::SetupLine() {
  if (!IsOpen())
    return false;
  termios &t = m_dcb;
  // Raw bytes both ways: this protocol carries 0x11 and 0x13, which a tty with
  // software flow control would swallow. Hardware flow control stays as the
  // driver reported it.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, B38400) != 0 || cfsetospeed(&t, B38400) != 0)
    return false;
  return tcsetattr(m_hComm, TCSANOW, &t) == 0;
}

int CSerialIo::Close() {
  if (m_hComm < 0)
    return 1;
  if (m_receiveThread.joinable()) {
    m_isReceiving.store(0, std::memory_order_relaxed);
    m_receiveThread.join();
  }
  ReapSendThread(true);
  DrainOutput();
  // Only a port whose exclusive flag was clear is ever opened, so the flag is
  // ours to clear.
  ioctl(m_hComm, TIOCNXCL);
  if (::close(m_hComm) != 0 && errno != EINTR)
    return 0;
  m_hComm = -1;
  return 1;
}

void CSerialIo::DrainOutput() {
  using Clock = std::chrono::steady_clock;
  int queued = 0;
  if (ioctl(m_hComm, TIOCOUTQ, &queued) != 0 || queued <= 0)
    return; // nothing waits, or the device is gone (a pty keeps its bytes for the peer)
  const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs(queued));
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ioctl(m_hComm, TIOCOUTQ, &queued) != 0 || queued <= 0)
      return;
  }
  // What the line did not take in time is dropped, so the close never waits
  // on a stalled line.
  tcflush(m_hComm, TCOFLUSH);
}

bool CSerialIo::ReapSendThread(bool wait) {
  if (!m_sendThread.joinable())
    return true;
  if (!wait && !m_sendFinished.load(std::memory_order_acquire))
    return false;
  m_sendThread.join();
  return true;
}

int CSerialIo::Send(const uint8_t *data, int length) {
  if (length < 0 || length > SEND_BUFFER_SIZE || (data == nullptr && length > 0))
    return 0;
  if (!IsOpen())
    return 0;
  if (!ReapSendThread(false))
    return 0;
  m_sendQueue.assign(data, data + length);
  // Every request gets its own time to be answered.
  m_protocol.RestartSilence();
  return StartSendThread();
}

int CSerialIo::StartSendThread() {
  m_sendFinished.store(false, std::memory_order_relaxed);
  try {
    m_sendThread = std::thread(&CSerialIo::SendThreadProc, this);
  } catch (const std::system_error &) {
    m_sendFinished.store(true, std::memory_order_relaxed);
    return 0;
  }
  return 1;
}

void CSerialIo::SendThreadProc() {
  SetOnWorkerThread();
  uint8_t buffer[SEND_BUFFER_SIZE] = {};
  const size_t n = std::min(m_sendQueue.size(), static_cast<size_t>(SEND_BUFFER_SIZE));
  std::copy_n(m_sendQueue.begin(), n, buffer);
  m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + static_cast<ptrdiff_t>(n));
  WriteWithTimeout(m_hComm, buffer, n, WriteTimeoutMs(n));
  // Finished before the notification, so that a host answering 1048 with the
  // next Send finds the worker done.
  m_sendFinished.store(true, std::memory_order_release);
  Post(QVW_MSG_SEND_DONE);
}

int CSerialIo::StartReceive(QV_HWND window) {
  if (window == nullptr)
    return 0;
  if (!IsOpen() || m_isReceiving.load(std::memory_order_relaxed) == 1)
    return 0;
  m_hWnd.store(window, std::memory_order_relaxed);
  m_isReceiving.store(1, std::memory_order_relaxed);
  return StartReceiveThread();
}

int CSerialIo::StartReceiveThread() {
  if (m_receiveThread.joinable())
    return 0;
  try {
    m_receiveThread = std::thread(&CSerialIo::ReceiveThreadProc, this);
  } catch (const std::system_error &) {
    return 0;
  }
  return 1;
}

bool CSerialIo::OnWorkerThread() { return t_onWorkerThread; }

void CSerialIo::SetOnWorkerThread() { t_onWorkerThread = true; }

void CSerialIo::Post(unsigned int message) const {
  const QV_HWND window = m_hWnd.load(std::memory_order_relaxed);
  if (window != nullptr && window->post != nullptr)
    window->post(window->context, message, 0, 0);
}

} // namespace quelvo
