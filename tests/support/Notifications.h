#pragma once

#include "QuelvoSerialSDK.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include "win32/MessageWindow.h"
#endif

namespace quelvo::test {

// A host window that records every posted notification.
class Notifications {
public:
#ifdef _WIN32
  Notifications() : m_window([this](unsigned int message) { Record(message); }) {}
  QV_HWND Window() { return m_window.Handle(); }
#else
  Notifications() : m_window{&Notifications::PostProc, this} {}
  QV_HWND Window() { return &m_window; }
#endif
  Notifications(const Notifications &) = delete;
  Notifications &operator=(const Notifications &) = delete;

  // Waits until `message` has been posted `times` times in all.
  bool WaitFor(unsigned int message, std::chrono::milliseconds timeout = std::chrono::seconds(3),
               size_t times = 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return CountLocked(message) >= times; });
  }
  size_t Count(unsigned int message) {
    Sync();
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(message);
  }
  std::vector<unsigned int> All() {
    Sync();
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
    Sync();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
  }

private:
  void Record(unsigned int message) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(message);
    }
    m_changed.notify_all();
  }
#ifdef _WIN32
  // Posted messages arrive later: what was posted before now is read first.
  void Sync() { m_window.Sync(); }
#else
  void Sync() {}
  static void PostProc(void *context, unsigned int message, uintptr_t, intptr_t) {
    static_cast<Notifications *>(context)->Record(message);
  }
#endif
  size_t CountLocked(unsigned int message) const {
    size_t n = 0;
    for (unsigned int m : m_messages)
      n += m == message;
    return n;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<unsigned int> m_messages;
#ifdef _WIN32
  session::MessageWindow m_window; // last: its pump thread records into the members above
#else
  QV_WINDOW m_window;
#endif
};

} // namespace quelvo::test
