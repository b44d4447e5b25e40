#include "dialog/SdkWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

QEvent::Type CNotificationEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace SdkWindow {
namespace {

std::mutex targetLock;
QPointer<QObject> target;
QREC_RECORDING *recording = nullptr;

void Post(void *, unsigned int message, uintptr_t, intptr_t) {
  std::lock_guard<std::mutex> guard(targetLock);
  if (recording != nullptr)
    QREC_OnNotification(recording, message);
  if (target)
    QCoreApplication::postEvent(target.data(), new CNotificationEvent(message));
}

QV_WINDOW window{&Post, nullptr};

} // namespace

QV_HWND Handle() { return &window; }

void SetTarget(QObject *newTarget) {
  std::lock_guard<std::mutex> guard(targetLock);
  target = newTarget;
}

void SetRecording(QREC_RECORDING *newRecording) {
  std::lock_guard<std::mutex> guard(targetLock);
  recording = newRecording;
}

} // namespace SdkWindow
