#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGINT, SIGTERM and SIGHUP as an orderly close: the handler only wakes the
// event loop, which then closes every other window (a file or message dialog
// would otherwise keep its own event loop, and the process, alive) and the
// main window, so that a measurement is stopped and a recording ends whole.
class CTerminationSignals : public QObject {
public:
  explicit CTerminationSignals(QWidget *window);
  ~CTerminationSignals() override;
  CTerminationSignals(const CTerminationSignals &) = delete;
  CTerminationSignals &operator=(const CTerminationSignals &) = delete;

protected:
  // After the first signal: a modal dialog that the close brings on (a
  // message of the stop, say) is closed as soon as it shows.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CloseWindows();
  void CloseModal(QWidget *modal);

  QWidget *m_window;
  QSocketNotifier *m_notifier = nullptr;
  bool m_terminating = false;
};
