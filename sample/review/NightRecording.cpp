#include "review/NightRecording.h"

#include "DiscontinuousEdf.h"
#include "Scoring.h"

#include <cmath>

namespace quelvo::review {

size_t NightRecording::Epochs() const {
  return static_cast<size_t>(std::ceil(Seconds() / sleep::EPOCH_SECONDS));
}

namespace {

// EdfFile and DiscontinuousEdf alike.
template <class File>
NightRecording Read(const File &file, const std::string &path, std::optional<SignalChoice> choice) {
  NightRecording night;
  night.path = path;
  const int signals = file.Signals();
  if (!choice && file.FindSignal({}, "EEG") < 0) {
    std::vector<SignalInfo> found;
    found.reserve(static_cast<size_t>(signals));
    for (int s = 0; s < signals; ++s)
      found.push_back({file.Label(s), file.Rate(s)});
    throw SignalsNotFound(path + ": no signal labelled \"EEG ...\" (its signals: " + file.Labels() +
                              ")",
                          std::move(found));
  }
  const int eeg = choice ? choice->eeg : file.FindSignal({}, "EEG");
  const int emg = choice ? choice->emg : file.FindSignal({}, "EMG");
  if (eeg < 0 || eeg >= signals || emg >= signals)
    throw sleep::SleepError(path + ": it has no such signal");
  night.rateHz = file.Rate(eeg);
  if (emg >= 0 && file.Rate(emg) != night.rateHz)
    throw sleep::SleepError(path + ": the EEG and the EMG have different sampling rates");
  if (!(night.rateHz > 0))
    throw sleep::SleepError(path + ": the EEG has no sampling rate");
  if (const sleep::CivilTime start = file.Start(); !(start == sleep::ANONYMOUS_START))
    night.start = start;
  night.eegLabel = file.Label(eeg);
  night.eegSignal = eeg;
  night.emgSignal = emg;
  night.eeg = file.ReadSignal(eeg);
  if (emg >= 0) {
    night.emgLabel = file.Label(emg);
    night.emg = file.ReadSignal(emg);
  }
  night.annotations = file.Annotations();
  return night;
}

} // namespace

NightRecording ReadNightRecording(const std::string &path, std::optional<SignalChoice> choice) {
  if (!sleep::DiscontinuousEdf::Is(path))
    return Read(sleep::EdfFile(path), path, choice);
  const sleep::DiscontinuousEdf file(path);
  NightRecording night = Read(file, path, choice);
  night.gaps = file.Gaps();
  return night;
}

std::optional<NightGrowth> ReadGrowth(const NightRecording &night) {
  if (sleep::DiscontinuousEdf::Is(night.path))
    return std::nullopt; // written whole by other programs, never followed
  const sleep::EdfFile file(night.path);
  const int signals = file.Signals();
  const auto same = [&](int signal, const std::string &label) {
    return signal < 0 ? label.empty()
                      : signal < signals && file.Label(signal) == label &&
                            file.Rate(signal) == night.rateHz;
  };
  const sleep::CivilTime start = night.start.value_or(sleep::ANONYMOUS_START);
  if (!same(night.eegSignal, night.eegLabel) || !same(night.emgSignal, night.emgLabel) ||
      !(file.Start() == start) || file.Samples(night.eegSignal) <= night.eeg.size())
    return std::nullopt;
  NightGrowth growth;
  growth.eeg = file.ReadSignal(night.eegSignal, night.eeg.size());
  if (night.emgSignal >= 0)
    growth.emg = file.ReadSignal(night.emgSignal, night.emg.size());
  growth.annotations = file.Annotations();
  return growth;
}

void Append(NightRecording &night, NightGrowth growth) {
  night.eeg.insert(night.eeg.end(), growth.eeg.begin(), growth.eeg.end());
  night.emg.insert(night.emg.end(), growth.emg.begin(), growth.emg.end());
  night.annotations = std::move(growth.annotations);
}

} // namespace quelvo::review
