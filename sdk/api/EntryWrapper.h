#pragma once

#include <exception>
#include <type_traits>

namespace quelvo {

// Every exported function runs its body in here: no C++ exception may cross
// the C interface, so one becomes the function's failure result.
template <class Body> auto Exported(Body &&body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    if constexpr (!std::is_void_v<decltype(body())>)
      return {};
  }
}

} // namespace quelvo
