#include "app/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wakeFds[0], &byte, 1);
}

} // namespace

CTerminationSignals::CTerminationSignals(QWidget *window) : m_window(window) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0)
    return; // signals keep their default action
  m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] const ssize_t n = read(wakeFds[1], &byte, 1);
    CloseWindows();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  for (int signal : SIGNALS)
    sigaction(signal, &action, nullptr);
}

void CTerminationSignals::CloseWindows() {
  // Innermost first: each modal dialog's loop returns to the code that
  // opened it, which finds the measurement ending and goes no further.
  while (QWidget *modal = QApplication::activeModalWidget()) {
    if (modal == m_window)
      break;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      dialog->reject();
    else
      modal->close();
    if (modal->isVisible())
      break; // it refused; the main window's close still runs
  }
  m_window->close();
}

CTerminationSignals::~CTerminationSignals() {
  if (m_notifier == nullptr)
    return;
  for (int signal : SIGNALS)
    std::signal(signal, SIG_DFL);
  delete m_notifier;
  close(wakeFds[0]);
  close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}
