// Ctrl-C, Ctrl-Break and the console's closing: Windows runs the handler on
// a thread of its own for each.
#include "Console.h"

#include <windows.h>

#include <mutex>

namespace quelvo::session {
namespace {

std::mutex handlerLock;
std::function<void()> handler;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  std::lock_guard<std::mutex> guard(handlerLock);
  if (!handler)
    return FALSE;
  handler();
  return TRUE;
}

} // namespace

TerminationWaiter::TerminationWaiter(std::function<void()> onSignal) {
  {
    std::lock_guard<std::mutex> guard(handlerLock);
    handler = std::move(onSignal);
  }
  SetConsoleCtrlHandler(&OnControl, TRUE);
}

TerminationWaiter::~TerminationWaiter() {
  SetConsoleCtrlHandler(&OnControl, FALSE);
  std::lock_guard<std::mutex> guard(handlerLock);
  handler = nullptr;
}

} // namespace quelvo::session
