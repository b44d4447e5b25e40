#pragma once

#include "QuelvoRecording.h"
#include "QuelvoSerialSDK.h"
#include "QuelvoStreaming.h"

#include <QEvent>
#include <QObject>

// An SDK notification as a Qt event: the SDK's workers post it to the host
// window's event queue and return at once.
class CNotificationEvent : public QEvent {
public:
  explicit CNotificationEvent(unsigned int message) : QEvent(EventType()), m_message(message) {}
  static QEvent::Type EventType();
  unsigned int Message() const { return m_message; }

private:
  unsigned int m_message;
};

// The window handle that the dialog registers with the SDK. It outlives the
// dialog, so a worker that posts after the dialog is gone posts to nobody.
namespace SdkWindow {
QV_HWND Handle();
void SetTarget(QObject *target);
// The recording that every notification goes to first, on the SDK's worker,
// where a notified frame is still the current one; null for none.
void SetRecording(QREC_RECORDING *recording);
// The LSL streams that every notification goes to next; null for none.
void SetOutlet(QLSL_OUTLET *outlet);
} // namespace SdkWindow
