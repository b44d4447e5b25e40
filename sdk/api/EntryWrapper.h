#pragma once

// Every exported function runs its body behind the exception barrier; the
// calls on a connection also take turns here.
#include "ExceptionBarrier.h"
#include "serial/SerialIo.h"

#include <mutex>
#include <type_traits>

namespace quelvo {

// A call that acts on a connection's port or workers. Calls from several host
// threads take turns; a call from the post function on an SDK worker fails at
// once, since it could wait for the very worker it runs on.
template <class Body> auto Serialised(CSerialIo &io, Body &&body) -> decltype(body()) {
  if (CSerialIo::OnWorkerThread()) {
    if constexpr (std::is_void_v<decltype(body())>)
      return;
    else
      return {};
  }
  std::lock_guard<std::mutex> guard(io.CallLock());
  return body();
}

// An exported call on a connection's port, workers or port name.
template <class Body> auto Control(CSerialIo &io, Body &&body) noexcept {
  return Exported([&] { return Serialised(io, body); });
}

} // namespace quelvo
