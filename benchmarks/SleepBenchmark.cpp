// The sleep library on a whole recording: its samples read whole, the
// spectrogram from samples in memory and from the file, spindles and slow
// waves from samples in memory and from the file, the night's figures, and
// a scoring written and read.
// Run: benchmarks/sleep_benchmark.py, which makes the file and times SciPy
// in the same run; or build/benchmarks/sleep_benchmark FILE.edf.
#include "EdfReader.h"
#include "NightEvents.h"
#include "NightFigures.h"
#include "NightPower.h"
#include "ScoringFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quelvo::sleep;

namespace {

std::string recording;

struct Samples {
  std::vector<double> eeg, emg;
};

// Both signals of the recording, read as the library reads them.
Samples Read() {
  const quelvo::edf::EdfReader file(recording);
  return {file.ReadSignal<double>(0), file.ReadSignal<double>(1)};
}

void ReadSamples(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Read());
}
BENCHMARK(ReadSamples)->Unit(benchmark::kMillisecond);

void SpectrogramFromMemory(benchmark::State &state) {
  const Samples s = Read();
  for (auto _ : state) {
    SpectrogramBuilder builder(128);
    const BadSeconds none({});
    const size_t n = builder.EpochSamples();
    for (size_t at = 0; at + n <= s.eeg.size(); at += n)
      builder.Add(std::span(s.eeg).subspan(at, n), std::span(s.emg).subspan(at, n), none);
    benchmark::DoNotOptimize(builder.Result().density.data());
  }
}
BENCHMARK(SpectrogramFromMemory)->Unit(benchmark::kMillisecond);

void SpectrogramFromFile(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ComputeSpectrogram(recording));
}
BENCHMARK(SpectrogramFromFile)->Unit(benchmark::kMillisecond);

// Both detectors over the EEG in memory, side by side as the library runs them.
void EventsFromMemory(benchmark::State &state) {
  const quelvo::edf::EdfReader file(recording);
  const std::vector<float> eeg = file.ReadSignal<float>(0);
  const std::vector<Stretch> whole = {{0, eeg.size()}};
  for (auto _ : state) {
    std::vector<SlowWave> waves;
    std::vector<Spindle> spindles;
    {
      const std::jthread slow([&] { waves = DetectSlowWaves(eeg, 128, whole); });
      spindles = DetectSpindles(eeg, 128, whole);
    }
    benchmark::DoNotOptimize(waves.data());
    benchmark::DoNotOptimize(spindles.data());
  }
}
BENCHMARK(EventsFromMemory)->Unit(benchmark::kMillisecond);

void EventsFromFile(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(DetectNightEvents(recording));
}
BENCHMARK(EventsFromFile)->Unit(benchmark::kMillisecond);

Scoring Day() {
  Scoring scoring;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> stage(-1, 4);
  for (int e = 0; e < 2880; ++e)
    scoring.stages.push_back(static_cast<Stage>(stage(random)));
  scoring.start = CivilTime{2026, 12, 15, 22, 0, 0};
  scoring.lightsOff = 600;
  return scoring;
}

void Figures(benchmark::State &state) {
  const Scoring scoring = Day();
  for (auto _ : state)
    benchmark::DoNotOptimize(ComputeFigures(scoring));
}
BENCHMARK(Figures)->Unit(benchmark::kMicrosecond);

void ScoringWrite(benchmark::State &state) {
  const Scoring scoring = Day();
  const std::string path = recording + ".bench.scoring.edf";
  for (auto _ : state)
    WriteScoringEdf(scoring, path);
  std::remove(path.c_str());
}
BENCHMARK(ScoringWrite)->Unit(benchmark::kMillisecond);

void ScoringRead(benchmark::State &state) {
  const std::string path = recording + ".bench.scoring.edf";
  WriteScoringEdf(Day(), path);
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadScoring(path));
  std::remove(path.c_str());
}
BENCHMARK(ScoringRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: sleep_benchmark [benchmark options] RECORDING.edf\n");
    return 2;
  }
  recording = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
