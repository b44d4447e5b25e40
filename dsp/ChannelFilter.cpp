/*
 * Runs one channel's samples through a filter cascade whose state carries over from block to
 * block. Configure builds the cascade and asks for a fresh start; Skip only counts missing
 * samples. The next non-empty Process call then settles the state or bridges the gap before it
 * filters its block.
 */
#include "ChannelFilter.h"

namespace quelvo::dsp {

void ChannelFilter::Configure(const FilterSettings &settings, double rateHz) {
  Sections sections;
  const auto add = [&sections](const Sections &more) {
    sections.insert(sections.end(), more.begin(), more.end());
  };
  if (settings.highPassHz > 0)
    add(ButterworthHighPass(HIGH_PASS_ORDER, settings.highPassHz, rateHz));
  if (settings.notchHz > 0)
    add(MainsNotch(settings.notchHz, rateHz));
  if (settings.lowPassHz > 0)
    add(ButterworthLowPass(LOW_PASS_ORDER, settings.lowPassHz, rateHz));
  // Members change only after every design has succeeded, so a cut-off that throws leaves the old
  // filter in place.
  m_filter = SosFilter(sections);
  m_settings = settings;
  m_rateHz = rateHz;
  Restart();
}

void ChannelFilter::Restart() {
  m_settle = true;
  m_gap = 0;
}

void ChannelFilter::Skip(long count) {
  // With a settle pending, there is no earlier sample to bridge from.
  if (m_settle || count <= 0)
    return;
  m_gap += count;
  if (static_cast<double>(m_gap) > MAX_BRIDGED_SECONDS * m_rateHz)
    Restart();
}

void ChannelFilter::Process(const float *in, float *out, int count) { Run(in, out, count); }
void ChannelFilter::Process(const double *in, double *out, int count) { Run(in, out, count); }

template <typename Sample> void ChannelFilter::Run(const Sample *in, Sample *out, int count) {
  if (count <= 0)
    return;
  const double first = in[0];
  if (m_settle) {
    m_filter.SettleAt(first);
    m_settle = false;
  } else if (m_gap > 0) {
    // With a last sample of 10, three missing and a first of 18, the step is 8 / 4 = 2: the filter
    // takes 12, 14 and 16, and their outputs are dropped.
    const double step = (first - m_last) / static_cast<double>(m_gap + 1);
    for (long i = 1; i <= m_gap; ++i)
      m_filter.Step(m_last + step * static_cast<double>(i));
    m_gap = 0;
  }
  m_last = in[count - 1]; // read before `out` may overwrite it
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<Sample>(m_filter.Step(in[i]));
}

} // namespace quelvo::dsp
