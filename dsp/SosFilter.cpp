/*
 * Passes each sample through the second-order sections in turn, each section's output being the
 * next one's input.
 */
#include "SosFilter.h"

namespace quelvo::dsp {

SosFilter::SosFilter(const Sections &sections) {
  m_stages.reserve(sections.size());
  for (const Biquad &c : sections)
    m_stages.push_back({c});
}

double SosFilter::Step(double x) {
  for (Stage &s : m_stages) {
    const double y = s.c.b0 * x + s.z1;
    // Needs z2 from the previous sample, so it must come before z2's update.
    s.z1 = s.c.b1 * x - s.c.a1 * y + s.z2;
    s.z2 = s.c.b2 * x - s.c.a2 * y;
    x = y;
  }
  return x;
}

void SosFilter::Run(float *data, size_t count, bool backward) {
  const std::ptrdiff_t step = backward ? -1 : 1;
  float *at = backward ? data + count - 1 : data;
  for (size_t i = 0; i < count; ++i, at += step)
    *at = static_cast<float>(Step(*at));
}

void SosFilter::SettleAt(double x) {
  for (Stage &s : m_stages) {
    // For a constant input the output is x times the section's gain at 0 Hz.
    const double y = x * (s.c.b0 + s.c.b1 + s.c.b2) / (1 + s.c.a1 + s.c.a2);
    s.z2 = s.c.b2 * x - s.c.a2 * y;
    // Here z1 needs the settled z2, hence the reverse order from Step.
    s.z1 = s.c.b1 * x - s.c.a1 * y + s.z2;
    x = y;
  }
}

} // namespace quelvo::dsp
