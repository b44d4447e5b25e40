// The receive worker's sink and the silence reports.
#include "protocol/ReceiverProtocol.h"

#include "protocol/Frames.h"

#include <cstring>

namespace quelvo {

CReceiverProtocol::CReceiverProtocol(const CNotifier &notifier) : m_notifier(notifier) {
  m_receiveBuffer.reserve(2048);
}

void CReceiverProtocol::OnReceiveStart() {
  m_silenceMs.store(0, std::memory_order_relaxed);
  m_receiveBuffer.clear();
}

void CReceiverProtocol::Receive(const uint8_t *bytes, size_t count) {
  if (m_isHandshakeMode.load(std::memory_order_relaxed) == 1)
    DispatchHandshake(bytes, count);
  else
    ParseStream(bytes, count);
}

void CReceiverProtocol::ReceiveNothing() {
  // The empty batch appends nothing and only makes ParseStream search the buffer again. The size
  // check also keeps an idle pass from ending a pending start request, since ParseStream reports
  // the measurement as started on whatever call it gets.
  if (m_isHandshakeMode.load(std::memory_order_relaxed) == 0 &&
      m_receiveBuffer.size() >= MEASUREMENT_FRAME_SIZE)
    ParseStream(nullptr, 0);
}

void CReceiverProtocol::AppendReceived(const uint8_t *bytes, size_t count) {
  m_receiveBuffer.insert(m_receiveBuffer.end(), bytes, bytes + count);
  // With 32,000 bytes held and 2,048 arriving, the total of 34,048 passes the limit of 32,768, so
  // the oldest 1,280 are dropped.
  if (m_receiveBuffer.size() > RECEIVE_BUFFER_LIMIT)
    m_receiveBuffer.erase(m_receiveBuffer.begin(),
                          m_receiveBuffer.end() - static_cast<ptrdiff_t>(RECEIVE_BUFFER_LIMIT));
}

void CReceiverProtocol::ExpectAnswer(int kind) {
  if (kind == REQUEST_KIND_VERSION_INFO || kind == REQUEST_KIND_TIME_INFO ||
      kind == REQUEST_KIND_TIME_SET)
    m_statusConnect.store(STATUS_CONNECT_PENDING, std::memory_order_relaxed);
  m_isHandshakeMode.store(1, std::memory_order_relaxed);
  m_requestKind.store(kind, std::memory_order_relaxed);
}

void CReceiverProtocol::AbandonAnswer() {
  m_isHandshakeMode.store(0, std::memory_order_relaxed);
  m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
}

void CReceiverProtocol::MarkNoData() {
  AbandonAnswer();
  m_measuringState.store(MEASURING_STATE_NO_DATA, std::memory_order_relaxed);
}

void CReceiverProtocol::SetSerialNumber(const char *text) {
  const int n = Load(m_serialNumberLength);
  // The length is 0 until one is stored, and a length of 1 leaves room for the NUL alone. The copy
  // below does not stop at a NUL in text, so the caller must supply at least n - 1 readable bytes.
  if (text == nullptr || n <= 1)
    return;
  // Exactly n - 1 bytes, so the field stays NUL-terminated at n - 1.
  std::lock_guard<std::mutex> guard(m_lock);
  m_receiverSerialNumber.Update(
      [&](char *serial) { std::memcpy(serial, text, static_cast<size_t>(n - 1)); });
}

void CReceiverProtocol::SilenceTick(int elapsedMs) {
  // fetch_add returns the old count, so the elapsed time is added again to test the new one. In
  // passes of 50 ms, a count of 5000 is not yet past the limit; the 101st pass makes it 5050 and
  // reports.
  if (m_silenceMs.fetch_add(elapsedMs, std::memory_order_relaxed) + elapsedMs > SILENCE_LIMIT_MS)
    OnSilence();
}

void CReceiverProtocol::OnSilence() {
  m_silenceMs.store(0, std::memory_order_relaxed);
  const int kind = m_requestKind.load(std::memory_order_relaxed);
  if (m_isHandshakeMode.load(std::memory_order_relaxed) == 0)
    KeepFrameStart();
  else
    m_receiveBuffer.clear();
  if (m_isHandshakeMode.load(std::memory_order_relaxed) == 1) {
    if (kind != REQUEST_KIND_STOP && kind != REQUEST_KIND_STOP_RETRY) {
      m_statusConnect.store(STATUS_CONNECT_FAILED, std::memory_order_relaxed);
      // Cleared before Post, so that these stores cannot wipe a request the host makes in reply to
      // the message.
      m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
      m_isHandshakeMode.store(0, std::memory_order_relaxed);
      m_notifier.Post(QVW_MSG_RESPONSE_TIMEOUT);
      return;
    }
    // An unanswered stop leaves status connect as it was.
    m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
    m_isHandshakeMode.store(0, std::memory_order_relaxed);
    m_notifier.Post(kind == REQUEST_KIND_STOP ? QVW_MSG_STOP_TIMEOUT : QVW_MSG_STOP_RETRY_TIMEOUT);
    return;
  }
  // The start request stays pending, so the message comes again after each further silence until
  // ParseStream runs and clears it.
  if (kind == REQUEST_KIND_START) {
    m_notifier.Post(QVW_MSG_START_NO_DATA);
  } else if (kind == REQUEST_KIND_NONE) {
    m_measuringState.store(MEASURING_STATE_NO_DATA, std::memory_order_relaxed);
    m_notifier.Post(QVW_MSG_NO_DATA);
  }
}

} // namespace quelvo
