/*
 * Holds one night's scoring in memory and makes each undoable edit on a full copy of it. The edit
 * passes its copy to Change, which pushes the old state for undo, drops the redo states and hands
 * the result to the saver; Undo and Redo move states between the two stacks through Restore, which
 * saves too. Grow and AdoptLights alter the scoring in place, with no undo step and no write. The
 * events sit both in m_scoring and in the shared list m_events, and the two must stay equal. The
 * saver's thread comes in through Written, which touches just the error and the listener, under
 * m_written.
 */
#include "review/ScoringEdits.h"

#include "ScoringFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace quelvo::review {
namespace {

// Undo goes this far back: a night scored twice over.
constexpr size_t UNDO_DEPTH = 4096;

} // namespace

// The saver is given the member m_path, as the parameter has been moved from by then.
ScoringEdits::ScoringEdits(std::string path, size_t epochs, std::optional<sleep::CivilTime> start,
                           const std::string &subject)
    : m_path(std::move(path)), m_epochs(epochs),
      m_saver(std::make_unique<ScoringSaver>(
          m_path, [this](const std::string &error) { Written(error); })) {
  std::error_code error;
  if (std::filesystem::exists(m_path, error))
    m_scoring = sleep::ReadScoring(m_path);
  // What the file says wins; the arguments only fill gaps. Nothing is saved here, so opening a
  // night does not write its file.
  if (!m_scoring.start)
    m_scoring.start = start;
  if (m_scoring.subject.empty())
    m_scoring.subject = subject;
  if (m_scoring.stages.size() < epochs)
    m_scoring.stages.resize(epochs, sleep::Stage::Unscored);
  m_events = std::make_shared<const std::vector<sleep::ScoredEvent>>(m_scoring.events);
}

void ScoringEdits::Grow(size_t epochs) {
  // Raised together with the stages, as Restore uses m_epochs to lengthen states that were stored
  // before the recording grew.
  m_epochs = std::max(m_epochs, epochs);
  if (m_scoring.stages.size() < m_epochs)
    m_scoring.stages.resize(m_epochs, sleep::Stage::Unscored);
}

void ScoringEdits::AdoptLights(std::optional<double> lightsOff, std::optional<double> lightsOn) {
  if (!m_scoring.lightsOff)
    m_scoring.lightsOff = lightsOff;
  if (!m_scoring.lightsOn)
    m_scoring.lightsOn = lightsOn;
}

size_t ScoringEdits::Scored() const {
  return static_cast<size_t>(
      std::count_if(m_scoring.stages.begin(), m_scoring.stages.end(),
                    [](sleep::Stage s) { return s != sleep::Stage::Unscored; }));
}

void ScoringEdits::SetStage(size_t epoch, sleep::Stage stage) {
  // A key that repeats the stage already there leaves no undo step, keeps the redo states and
  // causes no write.
  if (epoch >= m_scoring.stages.size() || m_scoring.stages[epoch] == stage)
    return;
  sleep::Scoring next = m_scoring;
  next.stages[epoch] = stage;
  Change(std::move(next));
}

// An empty value takes the mark away. Unlike SetStage, setting the same value again still makes an
// undo step.
void ScoringEdits::SetLightsOff(std::optional<double> seconds) {
  sleep::Scoring next = m_scoring;
  next.lightsOff = seconds;
  Change(std::move(next));
}

void ScoringEdits::SetLightsOn(std::optional<double> seconds) {
  sleep::Scoring next = m_scoring;
  next.lightsOn = seconds;
  Change(std::move(next));
}

void ScoringEdits::Import(const sleep::Scoring &other) {
  long shift = 0; // other's epoch 0 is ours `shift`
  if (m_scoring.start && other.start) {
    // An `other` that starts 60 s after this one gives 60 / 30 = 2, so its epoch 0 lands on epoch
    // 2 here.
    const double epochs =
        sleep::SecondsBetween(*m_scoring.start, *other.start) / sleep::EPOCH_SECONDS;
    // The tolerance absorbs floating-point rounding. A start 75 s later gives 2.5 epochs and is
    // refused as 15 s off, before anything has changed.
    if (std::fabs(epochs - std::round(epochs)) > 1e-6) {
      char off[32];
      std::snprintf(off, sizeof off, "%.3g", (epochs - std::floor(epochs)) * sleep::EPOCH_SECONDS);
      throw sleep::SleepError(std::string("its epochs begin ") + off +
                              " s off this recording's 30-s grid");
    }
    shift = std::lround(epochs);
  }
  // Starting from a copy of this scoring keeps its own start, subject and events; just the stages
  // and lights are taken from `other`.
  sleep::Scoring next = m_scoring;
  std::fill(next.stages.begin(), next.stages.end(), sleep::Stage::Unscored);
  for (size_t e = 0; e < other.stages.size(); ++e) {
    // Signed, as the shift may be negative: with -2, the other's epochs 0 and 1 fall before this
    // night and are dropped.
    const long at = static_cast<long>(e) + shift;
    if (at >= 0 && at < static_cast<long>(next.stages.size()))
      next.stages[static_cast<size_t>(at)] = other.stages[e];
  }
  const double seconds = static_cast<double>(shift) * sleep::EPOCH_SECONDS;
  // Lights move with the epochs but not before the start: 40 s with a shift of -2 would be -20 s
  // and becomes 0.
  if (other.lightsOff)
    next.lightsOff = std::max(0.0, *other.lightsOff + seconds);
  if (other.lightsOn)
    next.lightsOn = std::max(0.0, *other.lightsOn + seconds);
  Change(std::move(next));
}

void ScoringEdits::AddEvent(sleep::ScoredEvent event) {
  sleep::Scoring next = m_scoring;
  // The binary search relies on the events being in order of onset. An event with the same onset
  // as others goes after them.
  const auto at =
      std::upper_bound(next.events.begin(), next.events.end(), event.onset,
                       [](double onset, const sleep::ScoredEvent &e) { return onset < e.onset; });
  next.events.insert(at, std::move(event));
  Change(std::move(next));
}

void ScoringEdits::RemoveEvent(size_t index) {
  if (index >= m_scoring.events.size())
    return;
  sleep::Scoring next = m_scoring;
  next.events.erase(next.events.begin() + static_cast<std::ptrdiff_t>(index));
  Change(std::move(next));
}

void ScoringEdits::ReplaceDetections(std::vector<sleep::ScoredEvent> found) {
  // Equal to a millisecond: what a file gives back of a detection.
  const auto same = [](const sleep::ScoredEvent &a, const sleep::ScoredEvent &b) {
    return a.text == b.text && std::fabs(a.onset - b.onset) < 1e-3 &&
           std::fabs(a.duration - b.duration) < 1e-3;
  };
  const auto byOnset = [](const sleep::ScoredEvent &a, const sleep::ScoredEvent &b) {
    return a.onset < b.onset;
  };
  // foundAgain's binary search needs this order.
  std::stable_sort(found.begin(), found.end(), byOnset);
  // Only those found within the millisecond are compared: a night's
  // thousands against thousands stay quick.
  const auto foundAgain = [&](const sleep::ScoredEvent &event) {
    // For an event at 12.0004 s the search starts at the first onset from 11.9994 s and stops at
    // 12.0014 s, so a detection at 12.0 s is compared.
    for (auto f = std::lower_bound(found.begin(), found.end(),
                                   sleep::ScoredEvent{event.onset - 1e-3, 0, {}}, byOnset);
         f != found.end() && f->onset < event.onset + 1e-3; ++f)
      if (same(event, *f))
        return true;
    return false;
  };
  sleep::Scoring next = m_scoring;
  // Must come before the move below, as foundAgain still reads the texts in `found`.
  std::erase_if(next.events, [&](const sleep::ScoredEvent &event) {
    return event.detected || foundAgain(event);
  });
  next.events.insert(next.events.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
  // Being stable, the sort leaves a kept event ahead of a new detection with the same onset.
  std::stable_sort(next.events.begin(), next.events.end(), byOnset);
  Change(std::move(next));
}

// Moves m_scoring out rather than copying it, so the caller must assign a new one straight after.
// The events are dropped from the state because its shared list holds them.
ScoringEdits::State ScoringEdits::Present() {
  State state{std::move(m_scoring), m_events};
  state.scoring.events.clear();
  return state;
}

// `next` has to be a separate copy, since Present empties m_scoring before it is assigned.
void ScoringEdits::Change(sleep::Scoring next) {
  const bool eventsChanged = next.events != *m_events;
  m_undo.push_back(Present());
  if (m_undo.size() > UNDO_DEPTH)
    m_undo.erase(m_undo.begin());
  m_redo.clear();
  m_scoring = std::move(next);
  if (eventsChanged)
    m_events = std::make_shared<const std::vector<sleep::ScoredEvent>>(m_scoring.events);
  m_saver->Save(m_scoring);
}

void ScoringEdits::Undo() { Restore(m_undo, m_redo); }

void ScoringEdits::Redo() { Restore(m_redo, m_undo); }

void ScoringEdits::Restore(std::vector<State> &from, std::vector<State> &to) {
  if (from.empty())
    return;
  to.push_back(Present());
  m_scoring = std::move(from.back().scoring);
  m_events = std::move(from.back().events);
  // Stored states carry no events of their own, so they are filled in from the shared list before
  // the scoring is saved.
  m_scoring.events = *m_events;
  from.pop_back();
  // A state of 960 epochs stored before the night grew to 1000 gets 40 unscored ones at its end.
  if (m_scoring.stages.size() < m_epochs)
    m_scoring.stages.resize(m_epochs, sleep::Stage::Unscored);
  m_saver->Save(m_scoring);
}

std::string ScoringEdits::SaveError() const {
  const std::lock_guard lock(m_written);
  return m_saveError;
}

void ScoringEdits::OnWritten(std::function<void(const std::string &)> listener) {
  const std::lock_guard lock(m_written);
  m_listener = std::move(listener);
}

void ScoringEdits::Written(const std::string &error) {
  std::function<void(const std::string &)> listener;
  {
    const std::lock_guard lock(m_written);
    m_saveError = error;
    // Copied under the lock and called outside it, so that a listener may call SaveError or
    // OnWritten without locking the mutex twice. The error is stored first, so SaveError already
    // knows it.
    listener = m_listener;
  }
  if (listener)
    listener(error);
}

} // namespace quelvo::review
