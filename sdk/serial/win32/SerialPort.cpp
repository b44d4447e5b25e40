// Serial ports as Win32 communication devices, with overlapped I/O so that
// the send and receive workers never block each other on the one handle.
#include "serial/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace quelvo {
namespace {

// A waitable OVERLAPPED of its own: with none, a wait would watch the port's
// handle, which the other worker's operations signal too.
struct Overlapped {
  OVERLAPPED o{};
  Overlapped() { o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (o.hEvent != nullptr)
      CloseHandle(o.hEvent);
  }
  Overlapped(const Overlapped &) = delete;
  Overlapped &operator=(const Overlapped &) = delete;
};

// Runs one overlapped transfer to its end, or cancels it after `timeoutMs`:
// the bytes it moved.
DWORD Finish(HANDLE port, Overlapped &op, BOOL started, DWORD timeoutMs) {
  DWORD moved = 0;
  if (started)
    return GetOverlappedResult(port, &op.o, &moved, FALSE) ? moved : 0;
  if (GetLastError() != ERROR_IO_PENDING)
    return 0;
  if (WaitForSingleObject(op.o.hEvent, timeoutMs) != WAIT_OBJECT_0)
    CancelIoEx(port, &op.o);
  // After a cancel the operation still ends, with what it moved until then.
  GetOverlappedResult(port, &op.o, &moved, TRUE);
  return moved;
}

} // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsHeld() const { return m_handle != nullptr; }

bool SerialPort::Probe() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return m_handle != nullptr && GetCommState(m_handle, &dcb);
}

bool SerialPort::Open(int number) {
  if (IsHeld())
    return false;
  char device[32];
  std::snprintf(device, sizeof device, R"(\\.\COM%d)", number);
  // Share mode 0: the port is this program's alone while it is open.
  HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  m_handle = handle;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) {
    Close();
    return false;
  }
  // Raw bytes both ways, 8N1 at 38400; hardware flow control stays as the
  // driver reported it.
  dcb.BaudRate = CBR_38400;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // Reads return at once with what is there; writes are bounded by our own
  // wait.
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
  if (!SetCommState(handle, &dcb) || !SetCommTimeouts(handle, &timeouts)) {
    Close();
    return false;
  }
  SetupComm(handle, 4096, 4096);
  PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR);
  return true;
}

bool SerialPort::Close() {
  if (m_handle == nullptr)
    return true;
  using Clock = std::chrono::steady_clock;
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(m_handle, &errors, &status) && status.cbOutQue > 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs(status.cbOutQue));
    while (Clock::now() < deadline && ClearCommError(m_handle, &errors, &status) &&
           status.cbOutQue > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What the line did not take in time is dropped, so the close never
    // waits on a stalled line.
    PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
  }
  if (!CloseHandle(m_handle))
    return false;
  m_handle = nullptr;
  return true;
}

void SerialPort::Write(const uint8_t *data, size_t length, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t written = 0;
  while (written < length) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return;
    Overlapped op;
    if (op.o.hEvent == nullptr)
      return;
    const BOOL started =
        WriteFile(m_handle, data + written, static_cast<DWORD>(length - written), nullptr, &op.o);
    const DWORD n = Finish(m_handle, op, started, static_cast<DWORD>(left));
    if (n == 0 && !Probe())
      return;
    written += n;
  }
}

void SerialPort::StartReading() {
  DWORD errors = 0;
  ClearCommError(m_handle, &errors, nullptr);
}

int SerialPort::ReadWaiting(uint8_t *buffer, size_t capacity) {
  DWORD errors = 0;
  COMSTAT status{};
  // A vanished device fails here; silence reports it.
  if (!ClearCommError(m_handle, &errors, &status))
    return 0;
  if ((errors & (CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER | CE_BREAK)) != 0)
    return -1;
  if (status.cbInQue == 0)
    return 0;
  Overlapped op;
  if (op.o.hEvent == nullptr)
    return 0;
  const DWORD wanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(capacity));
  const BOOL started = ReadFile(m_handle, buffer, wanted, nullptr, &op.o);
  return static_cast<int>(Finish(m_handle, op, started, 1000));
}

bool SerialPortsExist() { return true; }

void PostNotification(QV_HWND window, unsigned int message) {
  if (window != nullptr)
    PostMessageW(window, message, 0, 0);
}

} // namespace quelvo
