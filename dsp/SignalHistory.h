#pragma once

// The newest samples of one channel with a mark for each that was really
// received, for estimates over the last seconds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelvo::dsp {

class SignalHistory {
public:
  explicit SignalHistory(size_t capacity);

  void Push(const float *values, size_t count, bool received);
  void Clear();
  size_t Size() const { return m_size; }
  // The newest `count` samples (fewer when fewer are kept), oldest first.
  void Latest(size_t count, std::vector<double> &values, std::vector<uint8_t> &received) const;

private:
  std::vector<double> m_values;
  std::vector<uint8_t> m_received;
  size_t m_next = 0; // where the next sample goes
  size_t m_size = 0;
};

} // namespace quelvo::dsp
