#pragma once

// The scoring of a night under review: stages set by keys, the lights moved,
// every change undoable and saved at once to the scoring file beside the
// recording (written whole under a temporary name and renamed, so that a
// killed program loses nothing scored and never leaves half a file).
#include "Scoring.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::review {

class ScoringEdits {
public:
  // A scoring of `epochs` epochs from `start`, read from `path` when that
  // exists (epochs beyond the recording's are kept, missing ones unscored).
  // Throws sleep::SleepError for a file that exists but cannot be read.
  ScoringEdits(std::string path, size_t epochs, std::optional<sleep::CivilTime> start);

  // The lights as the recording marked them, where the scoring has none;
  // saved with the next change.
  void AdoptLights(std::optional<double> lightsOff, std::optional<double> lightsOn);

  // The recording grew to `epochs`: the new ones unscored, no change to undo.
  void Grow(size_t epochs);

  const sleep::Scoring &Scoring() const { return m_scoring; }
  const std::string &Path() const { return m_path; }
  size_t Scored() const;

  // Each change saves the file; false, with the reason in SaveError(), when
  // that failed (the change stays, and the next change tries again).
  bool SetStage(size_t epoch, sleep::Stage stage);
  bool SetLightsOff(std::optional<double> seconds);
  bool SetLightsOn(std::optional<double> seconds);
  // Another scoring of this night in place of this one, as one change:
  // epochs placed by clock time when both have a start (a whole number of
  // epochs apart, else sleep::SleepError), else by index; epochs it does not
  // cover become unscored; its lights where it has them.
  bool Import(const sleep::Scoring &other);
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  const std::string &SaveError() const { return m_saveError; }

private:
  bool Change(const sleep::Scoring &next);
  // The scoring on top of `from` back, the present one onto `to`.
  bool Restore(std::vector<sleep::Scoring> &from, std::vector<sleep::Scoring> &to);
  bool Save();

  std::string m_path;
  size_t m_epochs; // the recording's; a scoring restored is never shorter
  sleep::Scoring m_scoring;
  std::vector<sleep::Scoring> m_undo, m_redo;
  std::string m_saveError;
};

} // namespace quelvo::review
