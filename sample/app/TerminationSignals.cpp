#include "app/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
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

void CTerminationSignals::CloseModal(QWidget *modal) {
  if (auto *dialog = qobject_cast<QDialog *>(modal))
    dialog->reject();
  else
    modal->close();
}

void CTerminationSignals::CloseWindows() {
  if (!m_terminating) {
    m_terminating = true;
    qApp->installEventFilter(this);
    // Until the window is gone: code that a dialog's loop returns to may
    // wait on in loops of its own or open another dialog.
    auto *again = new QTimer(this);
    connect(again, &QTimer::timeout, this, [this] {
      if (m_window->isVisible() || QApplication::activeModalWidget() != nullptr)
        CloseWindows();
    });
    again->start(100);
  }
  // Innermost first: each modal dialog's loop returns to the code that
  // opened it, which finds the measurement ending and goes no further.
  while (QWidget *modal = QApplication::activeModalWidget()) {
    if (modal == m_window)
      break;
    CloseModal(modal);
    if (modal->isVisible())
      break; // it refused; the main window's close still runs
  }
  m_window->close();
}

bool CTerminationSignals::eventFilter(QObject *watched, QEvent *event) {
  auto *widget = qobject_cast<QWidget *>(watched);
  if (event->type() == QEvent::Show && widget != nullptr && widget != m_window &&
      widget->isWindow() && widget->isModal()) {
    // Once its own loop runs, so that the code that opened it goes on.
    QTimer::singleShot(0, widget, [this, widget] { CloseModal(widget); });
  }
  return QObject::eventFilter(watched, event);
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
