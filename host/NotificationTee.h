#pragma once

// The first step of a host's post function while it records or streams:
// each notification goes to the sink (a recording, an outlet) on the SDK's
// worker, where a notified frame is still the library's current one, before
// the host queues it. Header only, on the sinks' C interfaces.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quelvo {

template <class Sink, int (*Notify)(Sink *, unsigned int), int (*MarkNow)(Sink *, const char *)>
class NotificationTee {
public:
  // Hands `message` to the sink, if one is set, then runs `queue` with it.
  template <class Queue> void Post(unsigned int message, Queue &&queue) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sink != nullptr)
      Notify(m_sink, message);
    std::forward<Queue>(queue)(message);
  }
  // A marker at this moment, from any thread: nothing without a sink, else
  // whether the sink took it.
  std::optional<bool> Mark(const std::string &text) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sink == nullptr)
      return std::nullopt;
    return MarkNow(m_sink, text.c_str()) == 1;
  }
  // Sets the sink (null: none) and returns the one before; once this
  // returns, no notification is being handed to that one.
  Sink *Exchange(Sink *sink) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(sink, m_sink);
    return sink;
  }

private:
  std::mutex m_lock;
  Sink *m_sink = nullptr;
};

} // namespace quelvo
