/*
 * Loads a night's EEG and EMG into memory and later fetches what the file has gained.
 * ReadNightRecording settles which signals to use and reads them whole; ReadGrowth reopens the
 * path, compares signals and start with the night's, and returns the samples past those held;
 * Append joins them on. Growth is measured from the night's own lengths, so each one must be
 * appended once, before the next is read.
 */
#include "review/NightRecording.h"

#include "EdfReader.h"
#include "NightSignals.h"
#include "Scoring.h"

#include <cmath>

namespace quelvo::review {

size_t NightRecording::Epochs() const {
  // 95 s give ceil(95 / 30) = 4 epochs, the last one 5 s long.
  return static_cast<size_t>(std::ceil(Seconds() / sleep::EPOCH_SECONDS));
}

NightRecording ReadNightRecording(const std::string &path, std::optional<SignalChoice> choice) {
  const edf::EdfReader file(path);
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
  // The user's pick, else the rule every reader of a night follows.
  const sleep::NightSignals found = choice
                                        ? sleep::ChosenNightSignals(file, choice->eeg, choice->emg)
                                        : sleep::FindNightSignals(file);
  const int eeg = found.eeg, emg = found.emg;
  night.rateHz = file.Rate(eeg);
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(night.rateHz > 0))
    throw sleep::SleepError(path + ": the EEG has no sampling rate");
  if (const sleep::CivilTime start = file.Start(); !(start == sleep::ANONYMOUS_START))
    night.start = start;
  night.subject = file.Header().patient;
  night.eegLabel = file.Label(eeg);
  night.eegSignal = eeg;
  night.emgSignal = emg;
  night.notice = found.notice;
  night.eeg = file.ReadSignal(eeg);
  if (emg >= 0) {
    night.emgLabel = file.Label(emg);
    night.emg = file.ReadSignal(emg);
  }
  night.annotations = file.Annotations();
  night.gaps = file.Gaps();
  return night;
}

std::optional<NightGrowth> ReadGrowth(const NightRecording &night) {
  const edf::EdfReader file(night.path);
  if (file.Header().discontinuous)
    return std::nullopt; // written whole by other programs, never followed
  const int signals = file.Signals();
  // The index is checked against the signal count before the label is read, since another file at
  // this path may hold fewer signals.
  const auto same = [&](int signal, const std::string &label) {
    return signal < 0 ? label.empty()
                      : signal < signals && file.Label(signal) == label &&
                            file.Rate(signal) == night.rateHz;
  };
  // An anonymous start was read as none; turning it back lets such a file still match itself.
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
  // The growth carries the full list, so it replaces the old one; adding it would double the
  // earlier annotations.
  night.annotations = std::move(growth.annotations);
}

} // namespace quelvo::review
