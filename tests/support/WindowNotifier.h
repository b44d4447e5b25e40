#pragma once

#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverProtocol.h"
#include "serial/SerialPort.h"

namespace quelvo::test {

// The protocol's notifications posted to a host window, as a connection
// posts them.
class WindowNotifier : public CNotifier {
public:
  explicit WindowNotifier(QV_HWND window) : m_window(window) {}
  void Post(unsigned int message) const override { PostNotification(m_window, message); }

private:
  QV_HWND m_window;
};

} // namespace quelvo::test
