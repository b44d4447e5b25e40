/*
 * A single worker thread writes whatever scoring Save last left in the one slot m_waiting. m_lock
 * guards the slot, the flags and the last error, and one condition variable wakes both the worker
 * and those waiting in Flush. The destructor lets the worker empty the slot before it joins.
 */
#include "review/ScoringSaver.h"

#include "EdfError.h"
#include "ScoringFiles.h"

namespace quelvo::review {

ScoringSaver::ScoringSaver(std::string path, std::function<void(const std::string &)> written)
    : m_path(std::move(path)), m_written(std::move(written)), m_thread([this] { Run(); }) {}

ScoringSaver::~ScoringSaver() {
  {
    const std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void ScoringSaver::Save(sleep::Scoring scoring) {
  {
    const std::lock_guard lock(m_lock);
    m_waiting = std::move(scoring);
  }
  m_changed.notify_all();
}

std::string ScoringSaver::Flush() {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return !m_waiting && !m_writing; });
  return m_lastError;
}

void ScoringSaver::Run() {
  std::unique_lock lock(m_lock);
  while (true) {
    m_changed.wait(lock, [this] { return m_waiting || m_stop; });
    if (!m_waiting)
      return; // stopped, nothing left to write
    sleep::Scoring scoring = std::move(*m_waiting);
    // A moved-from optional still holds a value; without the reset the loop would write again.
    m_waiting.reset();
    // Set before unlocking, so Flush never sees an empty slot while a write is under way.
    m_writing = true;
    lock.unlock();
    std::string error;
    try {
      sleep::WriteScoringEdf(scoring, m_path);
    } catch (const edf::EdfError &failure) {
      error = failure.what();
    } catch (const std::exception &failure) {
      error = m_path + ": cannot be written (" + failure.what() + ")";
    }
    // Runs before m_writing is cleared, so Flush returns after this call; calling Flush from it
    // would wait for ever.
    if (m_written)
      m_written(error);
    lock.lock();
    m_lastError = error;
    m_writing = false;
    m_changed.notify_all();
  }
}

} // namespace quelvo::review
