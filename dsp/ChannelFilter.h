#pragma once

#include "SosFilter.h"

namespace quelvo::dsp {

// What one channel's display filter does; 0 Hz switches a part off.
struct FilterSettings {
  double highPassHz = 0;
  double lowPassHz = 0;
  double notchHz = 0;
  bool operator==(const FilterSettings &) const = default;
};

inline constexpr int HIGH_PASS_ORDER = 4;
inline constexpr int LOW_PASS_ORDER = 4;

// One channel's chain (high-pass, mains notch, low-pass) with its state
// across blocks. It settles on the first sample after a start, and bridges a
// gap in the data with a straight line from the last sample received to the
// first one after the gap, so that neither an offset nor a gap makes it ring.
class ChannelFilter {
public:
  // Bridging longer gaps tells nothing about the signal: the filter starts
  // afresh instead.
  static constexpr long MAX_BRIDGED_SECONDS = 10;

  // Throws std::invalid_argument for cut-offs the rate cannot carry.
  void Configure(const FilterSettings &settings, double rateHz);
  const FilterSettings &Settings() const { return m_settings; }
  bool Active() const { return !m_filter.Empty(); }

  // The next sample settles the state.
  void Restart();
  // `count` samples were not received.
  void Skip(long count);
  // Filters a block; `out` may be `in`.
  void Process(const float *in, float *out, int count);
  void Process(const double *in, double *out, int count);

private:
  template <typename Sample> void Run(const Sample *in, Sample *out, int count);

  FilterSettings m_settings;
  double m_rateHz = 128;
  SosFilter m_filter;
  bool m_settle = true;
  long m_gap = 0;
  double m_last = 0;
};

} // namespace quelvo::dsp
