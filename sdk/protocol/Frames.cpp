#include "protocol/Frames.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace quelvo {

uint8_t Checksum(const uint8_t *begin, const uint8_t *end) {
  // Eight bytes at a time, then the eight lanes folded into one: XOR does not
  // care where a byte sits.
  uint64_t lanes = 0;
  const uint8_t *p = begin;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    lanes ^= word;
  }
  lanes ^= lanes >> 32;
  lanes ^= lanes >> 16;
  lanes ^= lanes >> 8;
  auto sum = static_cast<uint8_t>(lanes);
  for (; p != end; ++p)
    sum ^= *p;
  return sum;
}

std::array<uint8_t, REQUEST_SIZE> BuildRequest(uint8_t letter) {
  return {STX, letter, letter, ETX};
}

std::optional<std::array<uint8_t, TIME_SET_REQUEST_SIZE>> BuildTimeSetRequest(const std::tm &time) {
  if (time.tm_year < std::numeric_limits<int>::min() + 100 ||
      time.tm_mon == std::numeric_limits<int>::max())
    return std::nullopt;
  std::array<uint8_t, TIME_SET_REQUEST_SIZE> frame{};
  frame[0] = STX;
  frame[1] = LETTER_TIME_SET;
  const int fields[] = {time.tm_year - 100, time.tm_mon + 1, time.tm_mday,
                        time.tm_hour,       time.tm_min,     time.tm_sec};
  size_t at = 2;
  for (int value : fields) {
    // The first two characters of the printed value, as the receiver expects.
    char text[16] = {};
    std::snprintf(text, sizeof text, "%02d", value);
    frame[at++] = static_cast<uint8_t>(text[0]);
    frame[at++] = static_cast<uint8_t>(text[1]);
  }
  frame[14] = Checksum(frame.data() + 1, frame.data() + 14);
  frame[15] = ETX;
  return frame;
}

} // namespace quelvo
