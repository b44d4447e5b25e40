#pragma once

// The one piece of the serial layer that each platform writes itself: a port
// opened and set up for the receiver, its bytes both ways, and the posting of
// a notification to the host's window. Everything else is shared.
#include "QuelvoSerialSDK.h"

#include <array>
#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <termios.h>
#endif

namespace quelvo {

inline constexpr int WRITE_TIMEOUT_PER_BYTE_MS = 10;
inline constexpr int WRITE_TIMEOUT_CONSTANT_MS = 100;

// How long the line may take to accept `bytes`.
inline int WriteTimeoutMs(size_t bytes) {
  return WRITE_TIMEOUT_PER_BYTE_MS * static_cast<int>(bytes) + WRITE_TIMEOUT_CONSTANT_MS;
}

// One serial port: raw bytes, 8N1 at 38400 baud, no software flow control
// (the protocol carries 0x11 and 0x13).
class SerialPort {
public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;

  // Opens port COMn for this program alone and sets its line up; bytes that
  // arrived before are dropped. False when n names no free serial port.
  bool Open(int number);
  // Whether a handle is held, even one of a device that has vanished.
  bool IsHeld() const;
  // Whether the held port still answers as a serial port.
  bool Probe();
  // Lets what was written go out, bounded by its write time-out (the rest is
  // dropped), and releases the handle.
  bool Close();
  // Writes all bytes, or gives up at the time-out or when the device fails.
  void Write(const uint8_t *data, size_t length, int timeoutMs);
  // Takes the line errors seen so far as known.
  void StartReading();
  // Reads up to `capacity` of the bytes waiting: their count, 0 when none
  // wait or the device failed, or -1 when a line error came since the last
  // read (the waiting bytes then stay for the next).
  int ReadWaiting(uint8_t *buffer, size_t capacity);

#ifndef _WIN32
  // The line settings last read from or written to the port.
  const termios &LineSettings() const { return m_settings; }
#endif

private:
#ifdef _WIN32
  void *m_handle = nullptr;
#else
  bool SetupLine();
  void Drain();
  int m_fd = -1;
  termios m_settings{};
  std::array<int, 4> m_lineErrors{};
#endif
};

// Whether this system has serial ports to list at all.
bool SerialPortsExist();

// Posts notification `message` to the host's window; never waits.
void PostNotification(QV_HWND window, unsigned int message);

} // namespace quelvo
