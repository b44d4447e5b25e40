// Costs of the display filters and of the spectrum window's estimate.
// Run: build/benchmarks/dsp_benchmark
#include "ChannelFilter.h"
#include "SignalHistory.h"
#include "Welch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace quelvo::dsp;

namespace {

std::vector<float> Bench(int count) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double t = i / 128.0;
    v[static_cast<size_t>(i)] =
        static_cast<float>(150 + 80 * std::sin(2 * std::numbers::pi * 50 * t) +
                           20 * std::sin(2 * std::numbers::pi * 10 * t));
  }
  return v;
}

// One channel-second (a frame of 128 samples) through a chain; the
// argument picks it: 0 high-pass only, 1 high-pass + notch + low-pass.
void FilterChannelSecond(benchmark::State &state) {
  ChannelFilter filter;
  filter.Configure(state.range(0) == 0 ? FilterSettings{1, 0, 0} : FilterSettings{1, 40, 50}, 128);
  const std::vector<float> in = Bench(128);
  std::vector<float> out(128);
  for (auto _ : state) {
    filter.Process(in.data(), out.data(), 128);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(FilterChannelSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the spectrum window computes per frame: for EEG and EMG, the last
// 10 s out of the history, Welch's estimate, four band powers and the RMS.
void SpectrumUpdatePerFrame(benchmark::State &state) {
  SignalHistory history(1280);
  const std::vector<float> signal = Bench(1280);
  history.Push(signal.data(), signal.size(), true);
  const WelchEstimator welch(256, 128);
  std::vector<double> values;
  std::vector<uint8_t> received;
  for (auto _ : state) {
    for (int channel = 0; channel < 2; ++channel) {
      history.Latest(1280, values, received);
      const Spectrum spectrum = welch.Estimate(values, received);
      double sum = 0;
      for (const auto &[low, high] : {std::pair{0.5, 4.0}, {4.0, 8.0}, {8.0, 13.0}, {13.0, 30.0}})
        sum += BandPower(spectrum, low, high);
      benchmark::DoNotOptimize(sum);
      benchmark::DoNotOptimize(AcRms(std::span(values).last(128)));
    }
  }
}
BENCHMARK(SpectrumUpdatePerFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
