#include "review/NightRecording.h"

#include "sleep/Scoring.h"

#include <cmath>

namespace quelvo::review {

size_t NightRecording::Epochs() const {
  return static_cast<size_t>(std::ceil(Seconds() / sleep::EPOCH_SECONDS));
}

NightRecording ReadNightRecording(const std::string &path) {
  const sleep::EdfFile file(path);
  NightRecording night;
  night.path = path;
  const int eeg = file.FindSignal({}, "EEG");
  if (eeg < 0)
    throw sleep::SleepError(
        path + ": no signal labelled \"EEG ...\" (its signals: " + file.Labels() + ")");
  const int emg = file.FindSignal({}, "EMG");
  night.rateHz = file.Rate(eeg);
  if (emg >= 0 && file.Rate(emg) != night.rateHz)
    throw sleep::SleepError(path + ": the EEG and the EMG have different sampling rates");
  if (!(night.rateHz > 0))
    throw sleep::SleepError(path + ": the EEG has no sampling rate");
  if (const sleep::CivilTime start = file.Start(); !(start == sleep::ANONYMOUS_START))
    night.start = start;
  night.eegLabel = file.Label(eeg);
  night.eeg = file.ReadSignal(eeg);
  if (emg >= 0) {
    night.emgLabel = file.Label(emg);
    night.emg = file.ReadSignal(emg);
  }
  night.annotations = file.Annotations();
  return night;
}

} // namespace quelvo::review
