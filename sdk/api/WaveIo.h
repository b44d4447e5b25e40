#pragma once

#include "serial/SerialIo.h"

#include <ctime>
#include <string>

namespace quelvo {

// The wave interface object: the host window, the wave connection and the
// port name that the open requests use.
class CWaveIo {
public:
  CWaveIo() = default;
  virtual ~CWaveIo() = default;
  CWaveIo(const CWaveIo &) = delete;
  CWaveIo &operator=(const CWaveIo &) = delete;

  virtual int Stop();

  void Initialize(QV_HWND window);
  int PortOpenRequest();
  int StopRequestAtFirst();
  int Request(int kind, uint8_t letter);
  int ReceiverVersionInfoRequest();
  int ReceiverTimeInfoRequest();
  int ReceiverTimeSetRequest(const std::tm &time);
  void SetSerialPortName(std::string name) { m_portName = std::move(name); }
  const std::string &GetSerialPortName() const { return m_portName; }
  CSerialIo &SerialIo() { return m_serialIo; }

private:
  QV_HWND m_hWnd = nullptr;
  CSerialIo m_serialIo;
  std::string m_portName;
};

// Sends a request of `kind` on `io`: routes the coming answer to its parser
// first, and takes the routing back when the bytes could not be handed over.
int SendRequest(CSerialIo &io, int kind, const uint8_t *frame, size_t length);

} // namespace quelvo
