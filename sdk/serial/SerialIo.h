#pragma once

#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverProtocol.h"
#include "serial/SerialPort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quelvo {

inline constexpr int SEND_BUFFER_SIZE = 2048;
inline constexpr int RECEIVE_POLL_MS = 50;

// One connection to one serial port: the port, its send and receive
// workers, and the receiver protocol that the receive worker feeds. The
// protocol's notifications are posted to the host window m_hWnd.
class CSerialIo : public CNotifier {
public:
  CSerialIo();
  virtual ~CSerialIo();
  CSerialIo(const CSerialIo &) = delete;
  CSerialIo &operator=(const CSerialIo &) = delete;

  virtual int Open(const char *portName);
  virtual int Close();
  virtual int Send(const uint8_t *data, int length);
  virtual int StartReceive(QV_HWND window);

  bool IsOpen();
  int StartReceiveThread();
  const SerialPort &Port() const { return m_port; }

  // Posts a notification to m_hWnd; never waits for the host.
  void Post(unsigned int message) const override;

  // Whether the calling thread is a send or receive worker of any connection:
  // the host's post function runs there, and a call that waits for a worker
  // must not be made from it.
  static bool OnWorkerThread();

  CReceiverProtocol &Protocol() { return m_protocol; }
  // Serialises the host's calls on this connection (open, close, send,
  // receive, enumeration), which may come from several threads.
  std::mutex &CallLock() { return m_callLock; }
  int32_t IsReceiving() const { return m_isReceiving; }

private:
  int StartSendThread();
  static void SetOnWorkerThread();
  void SendThreadProc();
  void ReceiveThreadProc();
  bool ReapSendThread(bool wait);

  std::atomic<QV_HWND> m_hWnd{nullptr};
  std::atomic<int32_t> m_isReceiving{0};
  std::mutex m_callLock;
  CReceiverProtocol m_protocol{*this};
  SerialPort m_port;
  std::thread m_sendThread;
  std::atomic<bool> m_sendFinished{true};
  std::thread m_receiveThread;
  std::vector<uint8_t> m_sendQueue;
};

} // namespace quelvo
