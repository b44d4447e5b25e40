/*
 * Runs one serial connection with two threads beside the host's calls. Send hands its bytes to a
 * short-lived thread that writes them and posts a notification, while StartReceive launches a
 * thread that polls the port until Close clears m_isReceiving. Both threads use m_port, so Close
 * joins them before it releases the port. A finished send thread stays joinable until the next
 * Send or Close reaps it.
 */
#include "serial/SerialIo.h"

#include "serial/PortName.h"

#include <algorithm>

namespace quelvo {
namespace {

thread_local bool t_onWorkerThread = false;

} // namespace

CSerialIo::CSerialIo() = default;

// The qualified name makes plain that no override runs here. Close joins the workers, as
// destroying a joinable std::thread ends the program.
CSerialIo::~CSerialIo() { CSerialIo::Close(); }

bool CSerialIo::IsOpen() { return m_port.Probe(); }

int CSerialIo::Open(const char *portName) {
  // A handle of a device that vanished is still held until Close.
  if (m_port.IsHeld() || m_isReceiving.load(std::memory_order_relaxed) == 1)
    return 0;
  if (portName == nullptr)
    return 0;
  const std::optional<int> number = ParsePortNumber(portName);
  return number && m_port.Open(*number) ? 1 : 0;
}

int CSerialIo::Close() {
  if (!m_port.IsHeld())
    return 1;
  if (m_receiveThread.joinable()) {
    m_isReceiving.store(0, std::memory_order_relaxed);
    // The worker tests the flag once a pass, so this can wait out a 50 ms sleep and the handling
    // of one batch.
    m_receiveThread.join();
  }
  ReapSendThread(true);
  return m_port.Close() ? 1 : 0;
}

bool CSerialIo::ReapSendThread(bool wait) {
  if (!m_sendThread.joinable())
    return true;
  // The acquire pairs with the release in SendThreadProc. Once the flag is seen, the join waits
  // only for the final Post and the thread's exit.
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
  // The previous worker has been joined, so nothing else touches the queue, which has no lock of
  // its own.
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
  // Ten bytes get 10 * 10 + 100 = 200 ms. Write returns no result, so the notification below
  // follows even when it gave up early.
  m_port.Write(buffer, n, WriteTimeoutMs(n));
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
  // Set before the thread starts, because the worker's loop ends as soon as it reads 0.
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
  PostNotification(m_hWnd.load(std::memory_order_relaxed), message);
}

} // namespace quelvo
