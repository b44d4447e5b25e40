// Serial ports as termios ttys.
#include "serial/SerialPort.h"

#include "serial/posix/DeviceMap.h"
#include "serial/posix/PortAccess.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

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

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsHeld() const { return m_fd >= 0; }

bool SerialPort::Probe() { return m_fd >= 0 && tcgetattr(m_fd, &m_settings) == 0; }

bool SerialPort::Open(int number) {
  if (IsHeld())
    return false;
  const std::optional<std::string> device = ResolvePortDevice(number);
  if (!device)
    return false;
  m_fd = OpenFreePort(*device);
  if (m_fd < 0)
    return false;
  if (!SetupLine()) {
    Close();
    return false;
  }
  tcflush(m_fd, TCIFLUSH);
  return true;
}

bool SerialPort::SetupLine() {
  if (!Probe())
    return false;
  termios &t = m_settings;
  // Raw bytes both ways; hardware flow control stays as the driver reported it.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, B38400) != 0 || cfsetospeed(&t, B38400) != 0)
    return false;
  return tcsetattr(m_fd, TCSANOW, &t) == 0;
}

bool SerialPort::Close() {
  if (m_fd < 0)
    return true;
  Drain();
  // Only a port whose exclusive flag was clear is ever opened, so the flag is
  // ours to clear.
  ioctl(m_fd, TIOCNXCL);
  if (::close(m_fd) != 0 && errno != EINTR)
    return false;
  m_fd = -1;
  return true;
}

void SerialPort::Drain() {
  using Clock = std::chrono::steady_clock;
  int queued = 0;
  if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
    return; // nothing waits, or the device is gone (a pty keeps its bytes for the peer)
  const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs(queued));
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
      return;
  }
  // What the line did not take in time is dropped, so the close never waits
  // on a stalled line.
  tcflush(m_fd, TCOFLUSH);
}

void SerialPort::Write(const uint8_t *data, size_t length, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t written = 0;
  while (written < length) {
    const ssize_t n = write(m_fd, data + written, length - written);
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
    pollfd pfd{m_fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      return;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
      return;
  }
}

void SerialPort::StartReading() { m_lineErrors = ReadLineErrors(m_fd); }

int SerialPort::ReadWaiting(uint8_t *buffer, size_t capacity) {
  const std::array<int, 4> errors = ReadLineErrors(m_fd);
  if (errors != m_lineErrors) {
    m_lineErrors = errors;
    return -1;
  }
  int waiting = 0;
  if (ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting <= 0)
    return 0;
  // A hung-up or vanished device reads as a failure; silence reports it.
  const ssize_t n = read(m_fd, buffer, std::min(static_cast<size_t>(waiting), capacity));
  return n > 0 ? static_cast<int>(n) : 0;
}

void PostNotification(QV_HWND window, unsigned int message) {
  if (window != nullptr && window->post != nullptr)
    window->post(window->context, message, 0, 0);
}

} // namespace quelvo
