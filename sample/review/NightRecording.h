#pragma once

// A recorded night as the review window shows it: the EEG and the EMG whole
// in memory (a day of both is 88 MB), the clock time of its start and its
// annotations.
#include "sleep/ClockTime.h"
#include "sleep/EdfFile.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::review {

struct NightRecording {
  std::string path;
  std::optional<sleep::CivilTime> start;
  double rateHz = 0;
  std::string eegLabel, emgLabel; // emgLabel empty without an EMG signal
  std::vector<float> eeg, emg;    // uV; emg empty without one
  std::vector<sleep::EdfAnnotation> annotations;

  double Seconds() const { return rateHz > 0 ? static_cast<double>(eeg.size()) / rateHz : 0; }
  // Whole and partial 30-s epochs.
  size_t Epochs() const;
};

// Reads an EDF/EDF+/BDF/BDF+ file: the EEG and EMG are the first signals
// whose labels begin with "EEG" and "EMG". Throws sleep::SleepError naming
// the file and the fault.
NightRecording ReadNightRecording(const std::string &path);

} // namespace quelvo::review
