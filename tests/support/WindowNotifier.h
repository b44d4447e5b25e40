#pragma once

#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverProtocol.h"

namespace quelvo::test {

// The protocol's notifications posted to a host window, as a connection
// posts them.
class WindowNotifier : public CNotifier {
public:
  explicit WindowNotifier(QV_HWND window) : m_window(window) {}
  void Post(unsigned int message) const override {
    m_window->post(m_window->context, message, 0, 0);
  }

private:
  QV_HWND m_window;
};

} // namespace quelvo::test
