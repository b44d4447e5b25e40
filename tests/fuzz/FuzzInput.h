#pragma once

#include <cstddef>
#include <cstdint>

namespace quelvo::fuzz {

// Splits fuzz input into batches: a length byte, then that many bytes.
template <class Batch> void ForEachBatch(const uint8_t *data, size_t size, Batch &&batch) {
  while (size > 0) {
    const size_t length = data[0] < size - 1 ? data[0] : size - 1;
    batch(data + 1, length);
    data += 1 + length;
    size -= 1 + length;
  }
}

} // namespace quelvo::fuzz
