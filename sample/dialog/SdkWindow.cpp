/*
 * Takes the SDK's notifications in Post and leads them through the recording tee, then the outlet
 * tee, to a Qt event for the target. The setters swap these three receivers while the window
 * handle stays the same.
 */
#include "dialog/SdkWindow.h"

#include "OutletTee.h"
#include "RecordingTee.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

QEvent::Type CNotificationEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

NotifiedFrame NotifiedFrame::Current() {
  NotifiedFrame frame;
  frame.id = QVW_GetMsgID();
  frame.state = QVW_GetMeasuringState();
  frame.channels = QVW_GetChannelNum();
  frame.samples = QVW_GetReceiveWaveSize();
  if (frame.channels > 0 && frame.samples > 0) {
    // Widened before multiplying, so that the product is not formed in int.
    frame.data.resize(static_cast<size_t>(frame.channels) * static_cast<size_t>(frame.samples));
    frame.read = QVW_GetWaveData(frame.samples, frame.data.data()) == 1;
  }
  return frame;
}

namespace SdkWindow {
namespace {

std::mutex targetLock;
QPointer<QObject> target;
quelvo::RecordingTee recordingTee;
quelvo::OutletTee outletTee;

void Post(void *, unsigned int message, uintptr_t, intptr_t) {
  recordingTee.Post(message, [](unsigned int recorded) {
    outletTee.Post(recorded, [](unsigned int notified) {
      std::shared_ptr<const NotifiedFrame> frame;
      // The samples are copied before the lock is taken; other messages carry a null frame.
      if (notified == QVW_MSG_WAVE_DATA)
        frame = std::make_shared<const NotifiedFrame>(NotifiedFrame::Current());
      // Held across check and post: once SetTarget has returned, no further event is posted to the
      // former target. The event queue owns the posted event.
      std::lock_guard<std::mutex> guard(targetLock);
      if (target)
        QCoreApplication::postEvent(target.data(), new CNotificationEvent(notified, frame));
    });
  });
}

QV_WINDOW window{&Post, nullptr};

} // namespace

QV_HWND Handle() { return &window; }

void SetTarget(QObject *newTarget) {
  std::lock_guard<std::mutex> guard(targetLock);
  target = newTarget;
}

void SetRecording(QREC_RECORDING *newRecording) { recordingTee.Exchange(newRecording); }

void SetOutlet(QLSL_OUTLET *newOutlet) { outletTee.Exchange(newOutlet); }

} // namespace SdkWindow
