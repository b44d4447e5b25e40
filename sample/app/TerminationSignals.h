#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as an orderly close: the handler only wakes the
// event loop, which then runs the given action (closing the main window, so
// that a measurement is stopped and a recording ends whole).
class CTerminationSignals : public QObject {
public:
  explicit CTerminationSignals(std::function<void()> onSignal);
  ~CTerminationSignals() override;
  CTerminationSignals(const CTerminationSignals &) = delete;
  CTerminationSignals &operator=(const CTerminationSignals &) = delete;

private:
  std::function<void()> m_onSignal;
  QSocketNotifier *m_notifier = nullptr;
};
