/*
 * Cuts a night's EEG and EMG samples into 30-s epochs and gives each a spectrum, band powers and
 * an EMG level, or NaN where the epoch is bad. SpectrogramBuilder appends one row per epoch and
 * takes the epoch's time from the number of rows it already has, so epochs must come in order.
 * ComputeSpectrogram builds the hours separately on up to two threads, each hour with its own
 * builder, and joins the rows in night order afterwards.
 */
#include "NightPower.h"

#include "EdfError.h"
#include "NightSignals.h"
#include "Scoring.h"
#include "ScoringFiles.h"
#include "Welch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace quelvo::sleep {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

BadSeconds::BadSeconds(const std::vector<edf::EdfAnnotation> &annotations) {
  for (const edf::EdfAnnotation &a : annotations)
    if (edf::IsBadAnnotation(a.text))
      m_spans.emplace_back(a.onset, a.onset + std::max(a.duration, 0.0));
}

bool BadSeconds::Touch(double from, double to) const {
  return std::any_of(m_spans.begin(), m_spans.end(), [&](const auto &span) {
    const auto [badFrom, badTo] = span;
    // Bad data in [30, 60) touches neither [0, 30) nor [60, 90). An instant at 30 has no length to
    // overlap with, so the last clause gives it to [30, 60) alone.
    return badFrom < to && (badTo > from || (badTo == badFrom && badFrom >= from));
  });
}

SpectrogramBuilder::SpectrogramBuilder(double rateHz, size_t firstEpoch)
    : m_firstEpoch(firstEpoch) {
  const double epoch = rateHz * EPOCH_SECONDS;
  const double window = rateHz * WELCH_SECONDS;
  // At 256 Hz an epoch is 7680 samples and a window 1024, which gives 513 bins 0.25 Hz apart.
  // Written as !(rateHz > 0), the first test refuses NaN too.
  if (!(rateHz > 0) || epoch != std::round(epoch) || window != std::round(window) ||
      std::llround(window) % 2 != 0)
    throw SleepError("a sampling rate of " + std::to_string(rateHz) +
                     " Hz gives no whole number of samples in an epoch and an even one in 4 s");
  m_epochSamples = static_cast<size_t>(std::llround(epoch));
  m_welch = std::make_unique<dsp::WelchEstimator>(static_cast<int>(std::llround(window)), rateHz);
  m_result.rateHz = rateHz;
  m_result.binHz = 1 / WELCH_SECONDS;
  m_result.bins = static_cast<size_t>(std::llround(window)) / 2 + 1;
}

// Defined here because the header only declares WelchEstimator, and unique_ptr needs the complete
// type to delete it.
SpectrogramBuilder::~SpectrogramBuilder() = default;

void SpectrogramBuilder::Add(std::span<const double> eeg, std::span<const double> emg,
                             const BadSeconds &bad) {
  NightSpectrogram &r = m_result;
  // Must be worked out before valid grows below: Epochs() is its size, and until then the index of
  // this epoch within the part.
  const double from = static_cast<double>(m_firstEpoch + r.Epochs()) * EPOCH_SECONDS;
  const auto finite = [](std::span<const double> s) {
    return std::all_of(s.begin(), s.end(), [](double v) { return std::isfinite(v); });
  };
  const bool valid = !bad.Touch(from, from + EPOCH_SECONDS) && finite(eeg) && finite(emg);
  r.valid.push_back(valid ? 1 : 0);
  if (!valid) {
    // A bad epoch still takes a full row in each vector, so that epoch e starts at e * bins in
    // density and at e * BANDS.size() in bandPower.
    r.density.insert(r.density.end(), r.bins, NaN);
    r.bandPower.insert(r.bandPower.end(), BANDS.size(), NaN);
    r.emgRms.push_back(NaN);
    return;
  }
  const dsp::Spectrum spectrum = m_welch->Estimate(eeg);
  r.density.insert(r.density.end(), spectrum.density.begin(), spectrum.density.end());
  for (const Band &band : BANDS)
    r.bandPower.push_back(dsp::BandPower(spectrum, band.lowHz, band.highHz));
  r.emgRms.push_back(emg.empty() ? NaN : dsp::AcRms(emg).value_or(NaN));
}

void SpectrogramBuilder::AddNight(std::span<const float> eeg, std::span<const float> emg,
                                  const BadSeconds &bad, const std::atomic<bool> *stop,
                                  size_t first) {
  AddSamples(eeg, emg, bad, stop, first);
}

void SpectrogramBuilder::AddNight(std::span<const double> eeg, std::span<const double> emg,
                                  const BadSeconds &bad, const std::atomic<bool> *stop,
                                  size_t first) {
  AddSamples(eeg, emg, bad, stop, first);
}

template <class T>
void SpectrogramBuilder::AddSamples(std::span<const T> eeg, std::span<const T> emg,
                                    const BadSeconds &bad, const std::atomic<bool> *stop,
                                    size_t first) {
  const size_t n = m_epochSamples;
  const size_t done = (m_firstEpoch + m_result.Epochs()) * n;
  // Both are unsigned, so without this test done - first would wrap round to a huge offset.
  if (done < first)
    throw std::logic_error("samples after a gap in the epochs");
  // Doubles are estimated as they are; floats (a screen's) in a copy.
  std::vector<double> eegEpoch, emgEpoch;
  if constexpr (!std::is_same_v<T, double>) {
    eegEpoch.resize(n);
    emgEpoch.resize(emg.empty() ? 0 : n);
  }
  // Starts after the epochs already held, so a repeated call with more samples adds only the new
  // ones; a last partial epoch is not added. The stop flag is looked at between epochs, which
  // leaves no half-written row.
  for (size_t at = done - first; at + n <= eeg.size() && !(stop && *stop); at += n) {
    if constexpr (std::is_same_v<T, double>) {
      Add(eeg.subspan(at, n), emg.empty() ? emg : emg.subspan(at, n), bad);
    } else {
      std::copy_n(eeg.begin() + static_cast<std::ptrdiff_t>(at), n, eegEpoch.begin());
      if (!emg.empty())
        std::copy_n(emg.begin() + static_cast<std::ptrdiff_t>(at), n, emgEpoch.begin());
      Add(eegEpoch, emgEpoch, bad);
    }
  }
}

NightSpectrogram ComputeSpectrogram(const std::string &path, const std::string &eegLabel,
                                    const std::optional<std::string> &emgLabel,
                                    const std::optional<std::string> &scoringPath) {
  const edf::EdfReader file(path);
  const std::optional<Scoring> scoring = ScoringOfRecording(path, scoringPath);
  const NightSignals signals = FindNightSignals(file, eegLabel, emgLabel);
  const int eeg = signals.eeg, emg = signals.emg;
  const double rate = file.Rate(eeg);
  // The builder can be neither copied nor moved. Returning it from a lambda constructs it in place
  // and still lets the error gain the file's path.
  SpectrogramBuilder builder = [&] {
    try {
      return SpectrogramBuilder(rate);
    } catch (const SleepError &error) {
      throw SleepError(path + ": " + error.what());
    }
  }();
  // An hour at a time, on both cores: each hour read in one pass over its
  // records and its epochs estimated on their own, then put in order. No
  // more than two hours of samples are in memory at once.
  const BadSeconds bad(WithScoringArtefacts(file, scoring ? &*scoring : nullptr));
  constexpr size_t STRETCH_EPOCHS = 120;
  // A stretch is a whole number of epochs, so none straddles two. At 256 Hz it is 921600 samples,
  // and a night of 6912000 (7.5 hours) rounds up to 8 stretches.
  const size_t stretch = builder.EpochSamples() * STRETCH_EPOCHS;
  const size_t total = file.Samples(eeg);
  const size_t stretches = (total + stretch - 1) / stretch;
  std::vector<NightSpectrogram> parts(stretches);
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failed;
  const auto work = [&] {
    try {
      // The atomic counter hands each hour to one thread, which writes only that hour's parts[h],
      // so the results need no lock.
      for (size_t h = next++; h < stretches; h = next++) {
        SpectrogramBuilder part(rate, h * STRETCH_EPOCHS);
        const size_t from = h * stretch;
        const auto samples = emg >= 0 ? file.ReadSignals<double>({eeg, emg}, from, stretch)
                                      : file.ReadSignals<double>({eeg}, from, stretch);
        part.AddNight(samples[0], emg >= 0 ? samples[1] : std::vector<double>(), bad, nullptr,
                      from);
        parts[h] = std::move(part.Result());
      }
    } catch (...) {
      // An exception leaving the helper thread would end the program, so it is kept for the
      // caller. Moving next to the end stops both threads from taking another hour.
      const std::lock_guard lock(failed);
      failure = std::current_exception();
      next = stretches;
    }
  };
  {
    // The end of this scope joins the helper; failure and parts must not be read before that.
    std::jthread helper(stretches > 1 ? std::jthread(work) : std::jthread());
    work();
  }
  if (failure)
    std::rethrow_exception(failure);
  for (NightSpectrogram &part : parts) {
    NightSpectrogram &r = builder.Result();
    r.valid.insert(r.valid.end(), part.valid.begin(), part.valid.end());
    r.density.insert(r.density.end(), part.density.begin(), part.density.end());
    r.bandPower.insert(r.bandPower.end(), part.bandPower.begin(), part.bandPower.end());
    r.emgRms.insert(r.emgRms.end(), part.emgRms.begin(), part.emgRms.end());
  }
  NightSpectrogram result = std::move(builder.Result());
  result.eegLabel = file.Label(eeg);
  result.emgLabel = emg >= 0 ? file.Label(emg) : "";
  result.notice = signals.notice;
  if (const CivilTime start = file.Start(); !(start == ANONYMOUS_START))
    result.start = start;
  return result;
}

} // namespace quelvo::sleep
