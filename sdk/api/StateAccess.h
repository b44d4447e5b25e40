#pragma once

#include <atomic>
#include <cstdint>

namespace quelvo {

// One state word read by a getter. Acquire pairs with the parsers' release of
// status connect, so a host that polled it also sees what was stored before.
inline int Load(const std::atomic<int32_t> &field) { return field.load(std::memory_order_acquire); }

// One state word written by a host's setter.
inline void Store(std::atomic<int32_t> &field, int value) {
  field.store(value, std::memory_order_relaxed);
}

} // namespace quelvo
