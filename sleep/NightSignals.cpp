/*
 * Chooses a recording's EEG and EMG by label or by index, and refuses signals that are no voltage.
 * Both public functions also compare the two rates, and both end by putting the file's warnings
 * into the notice. A choice by label can drop an EMG found by its prefix at another rate and say
 * so, while a choice by index throws.
 */
#include "NightSignals.h"

#include "Scoring.h"

#include <cstdio>

namespace quelvo::sleep {
namespace {

void RequireVoltage(const edf::EdfReader &file, int signal) {
  const edf::EdfSignal &s = file.Signal(signal);
  if (!s.voltage)
    throw SleepError(file.Path() + ": signal \"" + s.label + "\" is in \"" + s.dimension +
                     "\", which is no voltage: it cannot be read as EEG or EMG");
}

// The reader's warnings before `notice`, one sentence each.
std::string WithWarnings(const edf::EdfReader &file, const std::string &notice) {
  std::string all;
  for (const std::string &sentence : file.Warnings())
    all.append(all.empty() ? "" : "; ").append(sentence);
  if (!notice.empty())
    all.append(all.empty() ? "" : "; ").append(notice);
  return all;
}

// The night's rule, before the file's warnings join its notice.
NightSignals Found(const edf::EdfReader &file, const std::string &eegLabel,
                   const std::optional<std::string> &emgLabel) {
  const std::string &path = file.Path();
  NightSignals found;
  found.eeg = file.FindSignal(eegLabel, "EEG");
  if (found.eeg < 0)
    throw SleepError(path + ": " +
                     (eegLabel.empty() ? std::string("no signal labelled \"EEG ...\"")
                                       : "no signal labelled \"" + eegLabel + "\"") +
                     " (its signals: " + file.Labels() + ")");
  RequireVoltage(file, found.eeg);
  // Three cases: no label searches by prefix, an empty one asks for no EMG, and a named one must
  // be there at the EEG's rate, or the call throws.
  const bool emgNamed = emgLabel && !emgLabel->empty();
  if (emgLabel && emgLabel->empty())
    return found;
  found.emg = file.FindSignal(emgLabel.value_or(""), "EMG");
  if (found.emg < 0) {
    if (emgNamed)
      throw SleepError(path + ": no signal labelled \"" + *emgLabel +
                       "\" (its signals: " + file.Labels() + ")");
    return found;
  }
  const double rate = file.Rate(found.eeg);
  // The rate is compared before the unit, so an EMG found by prefix at another rate is dropped
  // whatever its unit. At the EEG's rate, a unit that is no voltage still throws.
  if (file.Rate(found.emg) != rate) {
    if (emgNamed)
      throw SleepError(path + ": the EEG and the EMG have different sampling rates");
    char rates[64];
    std::snprintf(rates, sizeof rates, " (%g Hz, the EEG %g Hz)", file.Rate(found.emg), rate);
    // Put together before found.emg is reset below, since the label is looked up by that index.
    found.notice = "the EMG \"" + file.Label(found.emg) + "\"" + rates +
                   " is left out: it is not at the EEG's rate";
    found.emg = -1;
    return found;
  }
  RequireVoltage(file, found.emg);
  return found;
}

} // namespace

NightSignals FindNightSignals(const edf::EdfReader &file, const std::string &eegLabel,
                              const std::optional<std::string> &emgLabel) {
  NightSignals found = Found(file, eegLabel, emgLabel);
  found.notice = WithWarnings(file, found.notice);
  return found;
}

NightSignals ChosenNightSignals(const edf::EdfReader &file, int eeg, int emg) {
  // The range is tested first because RequireVoltage looks the signal up by its index. A negative
  // emg passes, as it means none.
  if (eeg < 0 || eeg >= file.Signals() || emg >= file.Signals())
    throw SleepError(file.Path() + ": it has no such signal");
  RequireVoltage(file, eeg);
  if (emg >= 0) {
    RequireVoltage(file, emg);
    if (file.Rate(emg) != file.Rate(eeg))
      throw SleepError(file.Path() + ": the EEG and the EMG have different sampling rates");
  }
  return {eeg, emg, WithWarnings(file, {})};
}

} // namespace quelvo::sleep
