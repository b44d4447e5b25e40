#pragma once

// The whole night's EEG spectrum and EMG level per 30-s epoch: what a scorer
// looks at first, where the sleep cycles show at a glance.
#include "ClockTime.h"
#include "EdfAnnotation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quelvo::dsp {
class WelchEstimator;
}

namespace quelvo::sleep {

struct Band {
  const char *name;
  double lowHz, highHz; // [low, high)
};
inline constexpr std::array<Band, 5> BANDS = {
    {{"delta", 0.5, 4}, {"theta", 4, 8}, {"alpha", 8, 12}, {"sigma", 12, 16}, {"beta", 16, 30}}};

// Welch's estimate over 4-s Hann windows with 50 % overlap.
inline constexpr double WELCH_SECONDS = 4;

struct NightSpectrogram {
  std::optional<CivilTime> start;
  double rateHz = 0;
  double binHz = 0;
  size_t bins = 0; // 0 Hz .. rate / 2
  std::string eegLabel;
  std::string emgLabel; // empty when the file has no EMG signal, or none is used
  std::string notice;   // the signals' notice (NightSignals); empty when none
  // Per epoch: whether it holds only good seconds; the rest are NaN where it
  // does not.
  std::vector<uint8_t> valid;
  std::vector<double> density;   // epochs x bins, uV^2/Hz
  std::vector<double> bandPower; // epochs x BANDS, uV^2
  std::vector<double> emgRms;    // uV about the epoch's mean

  size_t Epochs() const { return valid.size(); }
};

// The seconds that a recording's bad-data ("BAD_") annotations mark: an epoch they
// touch (an instant one inside it included) is left out of the spectrogram.
class BadSeconds {
public:
  explicit BadSeconds(const std::vector<edf::EdfAnnotation> &annotations);
  bool Touch(double from, double to) const;

private:
  std::vector<std::pair<double, double>> m_spans; // [from, to)
};

// Adds epochs one at a time.
class SpectrogramBuilder {
public:
  // `rateHz` must give a whole number of samples in 30 s and an even one in
  // a Welch window; throws SleepError otherwise. The first epoch it adds is
  // the night's `firstEpoch` (a part of the night built on its own).
  explicit SpectrogramBuilder(double rateHz, size_t firstEpoch = 0);
  ~SpectrogramBuilder();
  SpectrogramBuilder(const SpectrogramBuilder &) = delete;
  SpectrogramBuilder &operator=(const SpectrogramBuilder &) = delete;

  size_t EpochSamples() const { return m_epochSamples; }
  // The next epoch's samples (EpochSamples() each; `emg` may be empty). An
  // epoch that `bad` touches, or with a sample that is no number (a gap in
  // the recording), is marked not valid and left out.
  void Add(std::span<const double> eeg, std::span<const double> emg, const BadSeconds &bad);
  // The whole epochs of a night's samples that it does not have yet, one by
  // one until `stop` says so. The samples are the night's from sample
  // `first` on (at or before the next epoch's start); `emg` is empty or as
  // long as `eeg`.
  void AddNight(std::span<const float> eeg, std::span<const float> emg, const BadSeconds &bad,
                const std::atomic<bool> *stop = nullptr, size_t first = 0);
  void AddNight(std::span<const double> eeg, std::span<const double> emg, const BadSeconds &bad,
                const std::atomic<bool> *stop = nullptr, size_t first = 0);
  NightSpectrogram &Result() { return m_result; }

private:
  template <class T>
  void AddSamples(std::span<const T> eeg, std::span<const T> emg, const BadSeconds &bad,
                  const std::atomic<bool> *stop, size_t first);

  size_t m_epochSamples;
  size_t m_firstEpoch;
  std::unique_ptr<dsp::WelchEstimator> m_welch;
  NightSpectrogram m_result;
};

// The spectrogram of a recording (EDF/EDF+/BDF/BDF+). The EEG and EMG are
// the signals with those labels, else the first whose label has the EDF+ type
// prefix "EEG" or "EMG"; an empty EMG label means none. An EMG found by its
// prefix at another rate than the EEG's is left out (with a notice); one
// named at another rate is refused. Without EMG the RMS is NaN. Only whole
// epochs from the file's start count; an epoch that a "BAD_" annotation
// touches is not valid, the recording's own or its scoring's (`scoringPath`,
// else NIGHT.scoring.edf beside it when that exists). Throws SleepError
// naming the file and the fault.
NightSpectrogram ComputeSpectrogram(const std::string &path, const std::string &eegLabel = {},
                                    const std::optional<std::string> &emgLabel = {},
                                    const std::optional<std::string> &scoringPath = {});

} // namespace quelvo::sleep
