#pragma once

// Work on a thread of its own whose result the window takes on its own
// thread: one run at a time, its result dropped when the window asks or
// closes, the thread told to stop and joined before the window goes.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <thread>
#include <utility>

namespace quelvo::review {

class BackgroundTask {
public:
  // `owner` is the window, whose thread takes the results; the task is one
  // of its members.
  explicit BackgroundTask(QObject *owner) : m_owner(owner) {}
  ~BackgroundTask() { Stop(); }
  BackgroundTask(const BackgroundTask &) = delete;
  BackgroundTask &operator=(const BackgroundTask &) = delete;

  // Runs `work(stop)` on a thread (`stop` is set when the window closes),
  // then `done(result)` on the owner's thread unless the run was dropped or
  // overtaken meanwhile. A run still going is waited for first.
  template <class Work, class Done> void Start(Work work, Done done) {
    if (m_thread.joinable())
      m_thread.join();
    const int run = ++m_run;
    m_running = true;
    m_thread = std::thread([this, run, work = std::move(work), done = std::move(done)]() mutable {
      auto result = work(m_stop);
      if (m_stop)
        return;
      QMetaObject::invokeMethod(
          m_owner,
          [this, run, result = std::move(result), done = std::move(done)]() mutable {
            if (run != m_run)
              return;
            m_running = false;
            done(std::move(result));
          },
          Qt::QueuedConnection);
    });
  }
  // The running work's result will not be taken.
  void Drop() {
    ++m_run;
    m_running = false;
  }
  // Whether a run's result is awaited.
  bool Running() const { return m_running; }
  // Tells the work to stop and waits for it; nothing runs after.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }

private:
  QObject *m_owner;
  std::atomic<bool> m_stop{false};
  int m_run = 0; // the owner's thread's only
  bool m_running = false;
  std::thread m_thread;
};

} // namespace quelvo::review
