#pragma once

#include "FilterDesign.h"

#include <cstddef>
#include <vector>

namespace quelvo::dsp {

// A cascade of second-order sections in transposed direct form II, the form
// that keeps double precision best at low cut-offs.
class SosFilter {
public:
  SosFilter() = default;
  explicit SosFilter(const Sections &sections);

  bool Empty() const { return m_stages.empty(); }
  double Step(double x);
  // Steps through `data` in place, first to last or, `backward`, last to
  // first: one call for a whole block, where Step's call per sample would
  // cost more than the arithmetic.
  void Run(float *data, size_t count, bool backward = false);
  // The state the filter would have after a constant `x` forever, so that a
  // start at an electrode offset gives no transient.
  void SettleAt(double x);

private:
  struct Stage {
    Biquad c;
    double z1 = 0, z2 = 0;
  };
  std::vector<Stage> m_stages;
};

} // namespace quelvo::dsp
