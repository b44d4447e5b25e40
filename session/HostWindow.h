#pragma once

// The SDK's host window for a program without a GUI, taking each
// notification to `deliver`: on Windows a message-only window whose own
// thread pumps the posted messages, elsewhere the post function, on the
// SDK's worker.
#include "QuelvoSerialSDK.h"

#include <functional>

#ifdef _WIN32
#include "win32/MessageWindow.h"
#endif

namespace quelvo::session {

#ifdef _WIN32
using HostWindow = MessageWindow;
#else
class HostWindow {
public:
  explicit HostWindow(std::function<void(unsigned int)> deliver)
      : m_deliver(std::move(deliver)), m_window{&HostWindow::Post, this} {}
  HostWindow(const HostWindow &) = delete;
  HostWindow &operator=(const HostWindow &) = delete;
  QV_HWND Handle() { return &m_window; }

private:
  static void Post(void *context, unsigned int message, uintptr_t, intptr_t) {
    static_cast<HostWindow *>(context)->m_deliver(message);
  }
  std::function<void(unsigned int)> m_deliver;
  QV_WINDOW m_window;
};
#endif

} // namespace quelvo::session
