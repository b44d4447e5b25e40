// SIGINT and SIGTERM on a thread of their own.
#include "Console.h"

#include <pthread.h>

#include <csignal>

namespace quelvo::session {
namespace {

// SIGUSR1 tells the waiter to end.
sigset_t WaitedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

} // namespace

TerminationWaiter::TerminationWaiter(std::function<void()> onSignal) {
  const sigset_t signals = WaitedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  m_thread = std::thread([signals, onSignal = std::move(onSignal)] {
    for (;;) {
      int taken = 0;
      if (sigwait(&signals, &taken) != 0 || taken == SIGUSR1)
        return;
      onSignal();
    }
  });
}

TerminationWaiter::~TerminationWaiter() {
  pthread_kill(m_thread.native_handle(), SIGUSR1);
  m_thread.join();
}

} // namespace quelvo::session
