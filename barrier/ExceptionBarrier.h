#pragma once

// The barrier at a C interface: no C++ exception may cross it, so one becomes
// the function's failure result (and, where the function has room for one,
// its reason). The SDK's exports and the recording and streaming libraries'
// share it.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

namespace quelvo {

// A reason into the caller's room, cut to fit and always terminated.
inline void CopyText(const std::string &text, char *out, size_t size) {
  if (out == nullptr || size == 0)
    return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

template <class Body> auto Exported(Body &&body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    if constexpr (!std::is_void_v<decltype(body())>)
      return {};
  }
}

// As Exported; the exception's text goes to `reason` (may be null).
template <class Body>
auto Exported(char *reason, size_t reasonSize, Body &&body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception &error) {
    if (reason != nullptr && reasonSize > 0)
      std::snprintf(reason, reasonSize, "internal error: %s", error.what());
  } catch (...) {
    if (reason != nullptr && reasonSize > 0)
      std::snprintf(reason, reasonSize, "internal error");
  }
  if constexpr (!std::is_void_v<decltype(body())>)
    return {};
}

} // namespace quelvo
