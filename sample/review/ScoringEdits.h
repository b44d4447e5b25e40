#pragma once

// The scoring of a night under review: stages set by keys, the lights moved,
// events marked, detected or removed, every change undoable and handed at once to the saver, which
// writes the scoring file beside the recording on its own thread (whole under a temporary name and
// renamed, so that a killed program loses nothing scored and never leaves half a file) while the
// window goes on.
#include "Scoring.h"
#include "review/ScoringSaver.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::review {

class ScoringEdits {
public:
  // A scoring of `epochs` epochs from `start`, read from `path` when that
  // exists (epochs beyond the recording's are kept, missing ones unscored).
  // Throws sleep::SleepError for a file that exists but cannot be read.
  ScoringEdits(std::string path, size_t epochs, std::optional<sleep::CivilTime> start,
               const std::string &subject = {});

  // The lights as the recording marked them, where the scoring has none;
  // saved with the next change.
  void AdoptLights(std::optional<double> lightsOff, std::optional<double> lightsOn);

  // The recording grew to `epochs`: the new ones unscored, no change to undo.
  void Grow(size_t epochs);

  const sleep::Scoring &Scoring() const { return m_scoring; }
  // Scoring().events, as one object that a change of the events replaces
  // (and only such a change): who shows them knows when to show them anew.
  const std::shared_ptr<const std::vector<sleep::ScoredEvent>> &Events() const { return m_events; }
  const std::string &Path() const { return m_path; }
  size_t Scored() const;

  // Each change is saved: handed to the saver at once, written within a
  // moment. A write that failed leaves its reason in SaveError() (the
  // change stays, and the next change tries again).
  void SetStage(size_t epoch, sleep::Stage stage);
  void SetLightsOff(std::optional<double> seconds);
  void SetLightsOn(std::optional<double> seconds);
  // Another scoring of this night in place of this one, as one change:
  // epochs placed by clock time when both have a start (a whole number of
  // epochs apart, else sleep::SleepError), else by index; epochs it does not
  // cover become unscored; its lights where it has them.
  void Import(const sleep::Scoring &other);
  // Events, kept in order of onset: one more; one fewer (its index in
  // Scoring().events); and the detectors' events in place of those found
  // before (those marked detected, and any equal to one found now, so that
  // detecting again after reopening does not double them), keeping every
  // event marked by hand. Each is one change.
  void AddEvent(sleep::ScoredEvent event);
  void RemoveEvent(size_t index);
  void ReplaceDetections(std::vector<sleep::ScoredEvent> found);
  void Undo();
  void Redo();
  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  // The last write's error; empty when it landed.
  std::string SaveError() const;
  // Called on the saver's thread after each write, with its error or "".
  void OnWritten(std::function<void(const std::string &error)> listener);
  // Waits until every change is written; the last write's error.
  std::string Flush() const { return m_saver->Flush(); }

private:
  // A scoring in the undo history: its events shared with the states next
  // to it that have the same, so that a night of thousands of events and
  // thousands of changes keeps one copy of them, not one a change.
  struct State {
    sleep::Scoring scoring; // without its events
    std::shared_ptr<const std::vector<sleep::ScoredEvent>> events;
  };
  State Present();
  void Change(sleep::Scoring next);
  // The scoring on top of `from` back, the present one onto `to`.
  void Restore(std::vector<State> &from, std::vector<State> &to);
  void Written(const std::string &error);

  std::string m_path;
  size_t m_epochs; // the recording's; a scoring restored is never shorter
  sleep::Scoring m_scoring;
  std::shared_ptr<const std::vector<sleep::ScoredEvent>> m_events; // m_scoring's
  std::vector<State> m_undo, m_redo;
  mutable std::mutex m_written; // what the saver's thread reports
  std::string m_saveError;
  std::function<void(const std::string &)> m_listener;
  std::unique_ptr<ScoringSaver> m_saver; // last: it ends first, writing what waits
};

} // namespace quelvo::review
