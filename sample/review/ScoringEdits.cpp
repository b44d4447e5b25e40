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

ScoringEdits::ScoringEdits(std::string path, size_t epochs, std::optional<sleep::CivilTime> start)
    : m_path(std::move(path)), m_epochs(epochs),
      m_saver(std::make_unique<ScoringSaver>(
          m_path, [this](const std::string &error) { Written(error); })) {
  std::error_code error;
  if (std::filesystem::exists(m_path, error))
    m_scoring = sleep::ReadScoring(m_path);
  if (!m_scoring.start)
    m_scoring.start = start;
  if (m_scoring.stages.size() < epochs)
    m_scoring.stages.resize(epochs, sleep::Stage::Unscored);
}

void ScoringEdits::Grow(size_t epochs) {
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
  if (epoch >= m_scoring.stages.size() || m_scoring.stages[epoch] == stage)
    return;
  sleep::Scoring next = m_scoring;
  next.stages[epoch] = stage;
  Change(next);
}

void ScoringEdits::SetLightsOff(std::optional<double> seconds) {
  sleep::Scoring next = m_scoring;
  next.lightsOff = seconds;
  Change(next);
}

void ScoringEdits::SetLightsOn(std::optional<double> seconds) {
  sleep::Scoring next = m_scoring;
  next.lightsOn = seconds;
  Change(next);
}

void ScoringEdits::Import(const sleep::Scoring &other) {
  long shift = 0; // other's epoch 0 is ours `shift`
  if (m_scoring.start && other.start) {
    const double epochs =
        sleep::SecondsBetween(*m_scoring.start, *other.start) / sleep::EPOCH_SECONDS;
    if (std::fabs(epochs - std::round(epochs)) > 1e-6) {
      char off[32];
      std::snprintf(off, sizeof off, "%.3g", (epochs - std::floor(epochs)) * sleep::EPOCH_SECONDS);
      throw sleep::SleepError(std::string("its epochs begin ") + off +
                              " s off this recording's 30-s grid");
    }
    shift = std::lround(epochs);
  }
  sleep::Scoring next = m_scoring;
  std::fill(next.stages.begin(), next.stages.end(), sleep::Stage::Unscored);
  for (size_t e = 0; e < other.stages.size(); ++e) {
    const long at = static_cast<long>(e) + shift;
    if (at >= 0 && at < static_cast<long>(next.stages.size()))
      next.stages[static_cast<size_t>(at)] = other.stages[e];
  }
  const double seconds = static_cast<double>(shift) * sleep::EPOCH_SECONDS;
  if (other.lightsOff)
    next.lightsOff = std::max(0.0, *other.lightsOff + seconds);
  if (other.lightsOn)
    next.lightsOn = std::max(0.0, *other.lightsOn + seconds);
  Change(next);
}

void ScoringEdits::Change(const sleep::Scoring &next) {
  m_undo.push_back(std::move(m_scoring));
  if (m_undo.size() > UNDO_DEPTH)
    m_undo.erase(m_undo.begin());
  m_redo.clear();
  m_scoring = next;
  m_saver->Save(m_scoring);
}

void ScoringEdits::Undo() { Restore(m_undo, m_redo); }

void ScoringEdits::Redo() { Restore(m_redo, m_undo); }

void ScoringEdits::Restore(std::vector<sleep::Scoring> &from, std::vector<sleep::Scoring> &to) {
  if (from.empty())
    return;
  to.push_back(std::move(m_scoring));
  m_scoring = std::move(from.back());
  from.pop_back();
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
    listener = m_listener;
  }
  if (listener)
    listener(error);
}

} // namespace quelvo::review
