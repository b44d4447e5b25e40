/*
 * Asks the screen saver service to stay off and keeps the cookie it answers with, which Release
 * hands back to end that request; 0 means that nothing is held, so a repeated Hold or Release does
 * nothing.
 */
#include "dialog/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {
constexpr const char *SERVICE = "org.freedesktop.ScreenSaver";
constexpr const char *PATH = "/org/freedesktop/ScreenSaver";
} // namespace

void CScreenSaverInhibitor::Hold() {
  if (m_cookie != 0)
    return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return;
  QDBusInterface screenSaver(SERVICE, PATH, SERVICE, bus);
  if (!screenSaver.isValid())
    return;
  const QDBusReply<uint32_t> cookie =
      screenSaver.call("Inhibit", "QuelvoSample", "measuring biosignals");
  // A failed call leaves the cookie at 0, so a later Hold tries again.
  if (cookie.isValid())
    m_cookie = cookie.value();
}

void CScreenSaverInhibitor::Release() {
  if (m_cookie == 0)
    return;
  QDBusInterface screenSaver(SERVICE, PATH, SERVICE, QDBusConnection::sessionBus());
  if (screenSaver.isValid())
    screenSaver.call("UnInhibit", m_cookie);
  m_cookie = 0;
}
