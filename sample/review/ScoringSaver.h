#pragma once

// Writes a scoring file on a thread of its own, so that a key never waits
// for the disk: the newest scoring handed over is written next (one it
// overtook before its turn is never written, as the newer one holds it),
// each whole under a temporary name and renamed, as the writer does.
#include "Scoring.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quelvo::review {

class ScoringSaver {
public:
  // `written` is called on the saver's thread after each write, with the
  // reason it failed or an empty text.
  ScoringSaver(std::string path, std::function<void(const std::string &error)> written = {});
  // Writes what waits, then ends.
  ~ScoringSaver();
  ScoringSaver(const ScoringSaver &) = delete;
  ScoringSaver &operator=(const ScoringSaver &) = delete;

  // Returns at once.
  void Save(sleep::Scoring scoring);
  // Waits until every scoring handed over is written (or its write failed);
  // the last write's error, empty when it landed.
  std::string Flush();

private:
  void Run();

  std::string m_path;
  std::function<void(const std::string &)> m_written;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::optional<sleep::Scoring> m_waiting;
  bool m_writing = false;
  bool m_stop = false;
  std::string m_lastError;
  std::thread m_thread; // last: starts once the rest is ready
};

} // namespace quelvo::review
