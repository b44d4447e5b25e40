#pragma once

// A message-only window on a thread of its own that pumps its queue and hands
// every notification (WM_USER + 1 to WM_USER + 63) to a callback there: the
// SDK's host window for a program without a GUI.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quelvo::session {

class MessageWindow {
public:
  explicit MessageWindow(std::function<void(unsigned int)> onMessage)
      : m_onMessage(std::move(onMessage)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_thread = std::thread([this] { Pump(); });
    m_changed.wait(lock, [this] { return m_ready; });
  }
  ~MessageWindow() {
    if (m_handle != nullptr)
      PostMessageW(m_handle, WM_CLOSE, 0, 0);
    m_thread.join();
  }
  MessageWindow(const MessageWindow &) = delete;
  MessageWindow &operator=(const MessageWindow &) = delete;

  HWND Handle() const { return m_handle; }

  // Returns once every message posted before the call has been handed on.
  void Sync() {
    if (m_handle == nullptr)
      return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const unsigned long long mark = ++m_posted;
    PostMessageW(m_handle, SYNC_MESSAGE, 0, static_cast<LPARAM>(mark));
    m_changed.wait(lock, [&] { return m_synced >= mark; });
  }

private:
  static constexpr UINT SYNC_MESSAGE = WM_APP + 1;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto *self = reinterpret_cast<MessageWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message > WM_USER && message < WM_USER + 64) {
      self->m_onMessage(message);
      return 0;
    }
    if (self != nullptr && message == SYNC_MESSAGE) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_synced = static_cast<unsigned long long>(l);
      self->m_changed.notify_all();
      return 0;
    }
    if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(window, message, w, l);
  }

  void Pump() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MessageWindow::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuelvoMessageWindow";
    RegisterClassW(&windowClass); // fails harmlessly when already registered
    HWND handle = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_handle = handle;
      m_ready = true;
    }
    m_changed.notify_all();
    if (handle == nullptr)
      return; // no window: nothing is ever posted here
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
  }

  std::function<void(unsigned int)> m_onMessage;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  unsigned long long m_posted = 0;
  unsigned long long m_synced = 0;
  HWND m_handle = nullptr;
  std::thread m_thread;
};

} // namespace quelvo::session
