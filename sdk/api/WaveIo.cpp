/*
 * Drives the wave connection: keeps the host window and port name, opens and closes the port, and
 * sends the receiver's request frames. Initialize comes before the open requests, which hand its
 * window to the receive worker. Each frame leaves through SendRequest, which pairs it with the
 * kind of answer awaited.
 */
#include "api/WaveIo.h"

#include "protocol/Frames.h"
#include "serial/PortEnumeration.h"

namespace quelvo {

int SendRequest(CSerialIo &io, int kind, const uint8_t *frame, size_t length) {
  // Must precede Send, as the answer may arrive before Send returns.
  io.Protocol().ExpectAnswer(kind);
  if (io.Send(frame, static_cast<int>(length)) == 1)
    return 1;
  // Without this the connection would go on waiting for an answer to a request that was never
  // sent.
  io.Protocol().AbandonAnswer();
  return 0;
}

void CWaveIo::Initialize(QV_HWND window) {
  m_hWnd = window;
  QV_PORT_NAME list[PORT_LIST_SIZE] = {};
  EnumerateSerialPorts(m_serialIo, list);
  // The list starts zeroed, so finding no port leaves an empty name.
  m_portName = list[0];
}

int CWaveIo::Stop() {
  m_serialIo.Protocol().MarkNoData();
  return m_serialIo.Close() == 1 ? 1 : 0;
}

int CWaveIo::PortOpenRequest() {
  if (m_serialIo.Open(m_portName.c_str()) != 1)
    return 0;
  return m_serialIo.StartReceive(m_hWnd) == 1 ? 1 : 0;
}

int CWaveIo::StopRequestAtFirst() {
  if (PortOpenRequest() != 1)
    return 0;
  // If this send fails, the port stays open and receiving.
  return Request(REQUEST_KIND_STOP_AT_FIRST, LETTER_STOP);
}

int CWaveIo::Request(int kind, uint8_t letter) {
  const auto frame = BuildRequest(letter);
  return SendRequest(m_serialIo, kind, frame.data(), frame.size());
}

int CWaveIo::ReceiverVersionInfoRequest() {
  return Request(REQUEST_KIND_VERSION_INFO, LETTER_VERSION);
}

int CWaveIo::ReceiverTimeInfoRequest() { return Request(REQUEST_KIND_TIME_INFO, LETTER_TIME_INFO); }

int CWaveIo::ReceiverTimeSetRequest(const std::tm &time) {
  const auto frame = BuildTimeSetRequest(time);
  // A time that cannot be encoded returns before any answer is expected.
  if (!frame)
    return 0;
  return SendRequest(m_serialIo, REQUEST_KIND_TIME_SET, frame->data(), frame->size());
}

} // namespace quelvo
