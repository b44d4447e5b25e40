// The sleep library on a whole recording: its samples read (the floor of any
// spectrogram of a file), the spectrogram from samples in memory and from the
// file, the night's figures, and a scoring written and read.
// Run: benchmarks/sleep_benchmark.py, which makes the file and times SciPy
// in the same run; or build/benchmarks/sleep_benchmark FILE.edf.
#include "EdfFile.h"
#include "NightFigures.h"
#include "NightPower.h"
#include "ScoringFiles.h"

#include <benchmark/benchmark.h>
#include <edflib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace quelvo::sleep;

namespace {

std::string recording;

struct Samples {
  std::vector<double> eeg, emg;
};

// Both signals of the recording, read epoch by epoch as the library does.
Samples Read() {
  const EdfFile file(recording);
  const auto n = static_cast<size_t>(file.Header().signalparam[0].smp_in_file);
  Samples s{std::vector<double>(n), std::vector<double>(n)};
  constexpr int EPOCH = 3840;
  for (size_t at = 0; at + EPOCH <= n; at += EPOCH) {
    edfread_physical_samples(file.Handle(), 0, EPOCH, s.eeg.data() + at);
    edfread_physical_samples(file.Handle(), 1, EPOCH, s.emg.data() + at);
  }
  return s;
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
