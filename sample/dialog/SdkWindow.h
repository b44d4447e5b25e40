#pragma once

#include "QuelvoRecording.h"
#include "QuelvoSerialSDK.h"
#include "QuelvoStreaming.h"

#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// A measurement frame as the SDK holds it: read on the SDK's worker as it
// notifies the frame, while it is still the current one (by the time the
// GUI thread takes the notification, the next frame may have replaced it).
struct NotifiedFrame {
  int32_t id = 0;
  int state = 0; // the measuring state
  std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now();
  int channels = 0, samples = 0; // samples per channel
  std::vector<float> data;       // channels x samples, microvolts
  bool read = false;             // whether the SDK gave the samples

  static NotifiedFrame Current();
};

// An SDK notification as a Qt event: the SDK's workers post it to the host
// window's event queue and return at once. A frame's notification carries
// the frame.
class CNotificationEvent : public QEvent {
public:
  explicit CNotificationEvent(unsigned int message, std::shared_ptr<const NotifiedFrame> frame = {})
      : QEvent(EventType()), m_message(message), m_frame(std::move(frame)) {}
  static QEvent::Type EventType();
  unsigned int Message() const { return m_message; }
  const NotifiedFrame *Frame() const { return m_frame.get(); }

private:
  unsigned int m_message;
  std::shared_ptr<const NotifiedFrame> m_frame;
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
