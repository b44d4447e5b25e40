/*
 * Keeps the newest samples in a ring of fixed size, each value and its received mark at the same
 * index. Push overwrites the oldest entries, and Latest copies the newest out in time order.
 */
#include "SignalHistory.h"

#include <algorithm>

namespace quelvo::dsp {

SignalHistory::SignalHistory(size_t capacity) : m_values(capacity), m_received(capacity) {}

void SignalHistory::Push(const float *values, size_t count, bool received) {
  const size_t capacity = m_values.size();
  if (capacity == 0)
    return;
  // Of a block longer than the ring, only the last `capacity` samples are written.
  for (size_t i = count > capacity ? count - capacity : 0; i < count; ++i) {
    m_values[m_next] = values[i];
    m_received[m_next] = received ? 1 : 0;
    m_next = (m_next + 1) % capacity;
  }
  m_size = std::min(capacity, m_size + count);
}

void SignalHistory::Clear() {
  m_next = 0;
  m_size = 0;
}

void SignalHistory::Latest(size_t count, std::vector<double> &values,
                           std::vector<uint8_t> &received) const {
  const size_t capacity = m_values.size();
  const size_t n = std::min(count, m_size);
  values.resize(n);
  received.resize(n);
  // With capacity 5, m_next 2 and n 3, reading starts at (2 + 5 - 3) % 5 = 4, then wraps to 0 and
  // 1.
  size_t at = (m_next + capacity - n) % (capacity == 0 ? 1 : capacity);
  for (size_t i = 0; i < n; ++i) {
    values[i] = m_values[at];
    received[i] = m_received[at];
    at = (at + 1) % capacity;
  }
}

} // namespace quelvo::dsp
