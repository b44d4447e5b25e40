#pragma once

#include "QuelvoSerialSDK.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quelvo::test {

// A host window that records every posted notification.
class Notifications {
public:
  Notifications() : m_window{&Notifications::PostProc, this} {}
  Notifications(const Notifications &) = delete;
  Notifications &operator=(const Notifications &) = delete;

  QV_HWND Window() { return &m_window; }

  // Waits until `message` has been posted `times` times in all.
  bool WaitFor(unsigned int message, std::chrono::milliseconds timeout = std::chrono::seconds(3),
               size_t times = 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return CountLocked(message) >= times; });
  }
  size_t Count(unsigned int message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(message);
  }
  std::vector<unsigned int> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }
  // All but the send notifications, which come with every request.
  std::vector<unsigned int> Answers() {
    std::vector<unsigned int> result;
    for (unsigned int m : All())
      if (m != QVW_MSG_SEND_DONE)
        result.push_back(m);
    return result;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
  }

private:
  static void PostProc(void *context, unsigned int message, uintptr_t, intptr_t) {
    auto *self = static_cast<Notifications *>(context);
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_messages.push_back(message);
    }
    self->m_changed.notify_all();
  }
  size_t CountLocked(unsigned int message) const {
    size_t n = 0;
    for (unsigned int m : m_messages)
      n += m == message;
    return n;
  }

  QV_WINDOW m_window;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<unsigned int> m_messages;
};

} // namespace quelvo::test
