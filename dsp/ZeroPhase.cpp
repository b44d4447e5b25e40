/*
 * Runs filters over a signal twice, once in each direction, so that the delay of the first pass is
 * undone by the second. ZeroPhaseWindow works on a double-precision copy of part of a float signal
 * and returns only the samples asked for, while FiltFilt overwrites its input and pads the ends
 * itself.
 */
#include "ZeroPhase.h"

#include <algorithm>
#include <cmath>

namespace quelvo::dsp {

std::vector<float> ZeroPhaseWindow(const FilterSettings &settings, double rateHz,
                                   std::span<const float> signal, size_t from, size_t count,
                                   size_t margin) {
  from = std::min(from, signal.size());
  count = std::min(count, signal.size() - from);
  ChannelFilter filter;
  filter.Configure(settings, rateHz);
  if (!filter.Active())
    return {signal.begin() + static_cast<std::ptrdiff_t>(from),
            signal.begin() + static_cast<std::ptrdiff_t>(from + count)};
  // With from 100, count 50 and margin 30 in a signal of 1000, the stretch is [70, 180) and the
  // result starts at its index 30.
  const size_t begin = from > margin ? from - margin : 0;
  const size_t end = std::min(signal.size(), from + count + margin);
  std::vector<double> stretch(signal.begin() + static_cast<std::ptrdiff_t>(begin),
                              signal.begin() + static_cast<std::ptrdiff_t>(end));
  // Each run of numbers on its own: a gap (NaN) is an edge, as the
  // signal's ends are.
  for (auto run = stretch.begin(); run != stretch.end();) {
    run = std::find_if(run, stretch.end(), [](double v) { return std::isfinite(v); });
    if (run == stretch.end())
      break;
    const auto runEnd =
        std::find_if(run, stretch.end(), [](double v) { return !std::isfinite(v); });
    const auto n = static_cast<int>(runEnd - run);
    // State left over from an earlier run or pass would leak into this one, so the filter is
    // restarted before each pass.
    filter.Restart();
    filter.Process(&*run, &*run, n);
    std::reverse(run, runEnd);
    filter.Restart();
    filter.Process(&*run, &*run, n);
    std::reverse(run, runEnd);
    run = runEnd;
  }
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(stretch[from - begin + i]);
  return out;
}

void FiltFilt(const Sections &sections, std::span<float> data, size_t pad) {
  const size_t n = data.size();
  if (n == 0 || sections.empty())
    return;
  pad = std::min(pad, n - 1);
  // The mirrored ends, taken before the forward pass overwrites the data.
  const double first = data[0], last = data[n - 1];
  std::vector<double> head(pad), tail(pad);
  for (size_t k = 0; k < pad; ++k) {
    // Samples 1, 2, 4 with pad 2 give head -2, 0 and tail 6, 7, so the line goes on through both
    // ends.
    head[k] = 2 * first - data[pad - k];
    tail[k] = 2 * last - data[n - 2 - k];
  }
  SosFilter forward(sections);
  forward.SettleAt(pad ? head[0] : first);
  for (const double x : head)
    forward.Step(x);
  forward.Run(data.data(), n);
  for (double &x : tail)
    x = forward.Step(x);
  SosFilter backward(sections);
  backward.SettleAt(pad ? tail.back() : data[n - 1]);
  // The tail, already filtered forward, is fed last sample first to bring the state up to the
  // data's end. The head needs no backward pass, as its output would be dropped.
  for (size_t k = pad; k-- > 0;)
    backward.Step(tail[k]);
  backward.Run(data.data(), n, true);
}

} // namespace quelvo::dsp
