#pragma once

// A recorded night as the review window shows it: the EEG and the EMG whole
// in memory (a day of both is 88 MB), the clock time of its start and its
// annotations.
#include "ClockTime.h"
#include "EdfAnnotation.h"
#include "Scoring.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelvo::review {

struct NightRecording {
  std::string path;
  std::optional<sleep::CivilTime> start;
  std::string subject; // the header's patient field, as written
  double rateHz = 0;
  std::string eegLabel, emgLabel;     // emgLabel empty without an EMG signal
  int eegSignal = -1, emgSignal = -1; // in the file; emgSignal -1 without one
  std::string notice;                 // the signals' notice (NightSignals)
  std::vector<float> eeg, emg;        // uV; emg empty without one
  std::vector<edf::EdfAnnotation> annotations;
  // Of an EDF+D/BDF+D file: stretches no record covers, seconds [from, to);
  // their samples are NaN.
  std::vector<std::pair<double, double>> gaps;

  double Seconds() const { return rateHz > 0 ? static_cast<double>(eeg.size()) / rateHz : 0; }
  // Whole and partial 30-s epochs.
  size_t Epochs() const;
};

// A signal of a file as the user picks it.
struct SignalInfo {
  std::string label;
  double rateHz = 0;
};
// Which signals are the EEG and the EMG, by their index; -1 for no EMG.
struct SignalChoice {
  int eeg = -1;
  int emg = -1;
};

// A file whose signals carry no "EEG ..." label: the user picks them.
class SignalsNotFound : public sleep::SleepError {
public:
  SignalsNotFound(const std::string &what, std::vector<SignalInfo> found)
      : sleep::SleepError(what), m_signals(std::move(found)) {}
  const std::vector<SignalInfo> &Signals() const { return m_signals; }

private:
  std::vector<SignalInfo> m_signals;
};

// Reads an EDF/EDF+/BDF/BDF+ file, or an EDF+D/BDF+D one with its gaps. The EEG and EMG are the
// signals chosen, else those the night's rule finds (SignalsNotFound when no label begins with
// "EEG"): an EMG at another rate than the EEG is then left out, with a notice. Throws
// sleep::SleepError naming the file and any other fault, such as a chosen EMG at another rate.
NightRecording ReadNightRecording(const std::string &path, std::optional<SignalChoice> choice = {});

// What a recording still being written holds beyond what was read of it.
struct NightGrowth {
  std::vector<float> eeg, emg;
  std::vector<edf::EdfAnnotation> annotations; // all of them, anew
};

// The complete records that the file holds beyond `night`'s samples; nothing
// when it holds no more (or fewer, or other signals: another file in its
// place, which is left alone). Only reads `night`, so it may run beside
// other readers of it. Throws sleep::SleepError when the file cannot be read.
std::optional<NightGrowth> ReadGrowth(const NightRecording &night);
void Append(NightRecording &night, NightGrowth growth);

} // namespace quelvo::review
