#pragma once

// Which signals of a recording are the night's EEG and EMG: one rule for the
// review window, quelvo-sleep and Python.
#include "EdfReader.h"

#include <optional>
#include <string>

namespace quelvo::sleep {

struct NightSignals {
  int eeg = -1;
  int emg = -1; // -1 for none
  // What the user should know: the file's warnings (a start date that is no
  // date), why an EMG the file has was left out; empty when nothing.
  std::string notice;
};

// The EEG is the signal labelled `eegLabel`, else, for an empty one, the
// first whose label begins with "EEG". The EMG is the signal labelled
// `*emgLabel`; none for an empty one; without one, the first whose label
// begins with "EMG", left out (with a notice) when its rate is not the EEG's.
// Both must be in a unit of voltage. Throws SleepError naming the file and
// the labels it has when a signal is not there, or a named EMG's rate is not
// the EEG's.
NightSignals FindNightSignals(const edf::EdfReader &file, const std::string &eegLabel = {},
                              const std::optional<std::string> &emgLabel = std::nullopt);

// The signals a user picked by their place in the file (`emg` -1 for none),
// held to the same rule: in a unit of voltage, the EMG at the EEG's rate.
// Labels need not be unique, so a pick is never looked up by its label.
NightSignals ChosenNightSignals(const edf::EdfReader &file, int eeg, int emg);

} // namespace quelvo::sleep
