#pragma once

#include <cstdint>

// Holds off the desktop's screen saver and monitor power saving through the
// org.freedesktop.ScreenSaver D-Bus interface. Without a session bus or that
// service it does nothing.
class CScreenSaverInhibitor {
public:
  CScreenSaverInhibitor() = default;
  ~CScreenSaverInhibitor() { Release(); }
  CScreenSaverInhibitor(const CScreenSaverInhibitor &) = delete;
  CScreenSaverInhibitor &operator=(const CScreenSaverInhibitor &) = delete;

  void Hold();
  void Release();

private:
  uint32_t m_cookie = 0;
};
