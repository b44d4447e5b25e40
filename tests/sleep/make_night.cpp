// Writes a night-like EDF+ recording with EDFlib, an independent writer, for
// the sleep library's tests:
//
//   make_night FILE MINUTES RATE EEG_LABEL EMG_LABEL [BAD_ONSET:SECONDS ...]
//              [stages=SCORING.txt] [start=YYYY-MM-DDTHH:MM:SS] [staged]
//
// EEG: delta, alpha and spindle-band waves whose strengths change from epoch
// to epoch over noise; EMG: noise whose level changes likewise. Each
// BAD_ONSET:SECONDS becomes a "BAD_Missing frames" annotation. An empty
// EMG_LABEL leaves the EMG out. With a scoring (one R&K token a line), each
// epoch looks like its stage instead: alpha in wake, slow waves in N3,
// spindles in N2, little EMG tone in REM. With "staged" (at 128 Hz), the
// signals are the simulator's staged night of sleep cycles instead, whose
// spindles and slow waves the detectors find. The start is 2026-12-15
// 22:47:10 unless given.
#include "simulator/StagedNight.h"

#include <edflib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: make_night FILE MINUTES RATE EEG_LABEL EMG_LABEL [BAD:S ...]\n");
    return 2;
  }
  const int minutes = std::atoi(argv[2]);
  const int rate = std::atoi(argv[3]);
  const std::string eegLabel = argv[4], emgLabel = argv[5];
  const int signals = emgLabel.empty() ? 1 : 2;
  const int handle = edfopen_file_writeonly(argv[1], EDFLIB_FILETYPE_EDFPLUS, signals);
  if (handle < 0)
    return 1;
  for (int s = 0; s < signals; ++s) {
    edf_set_samplefrequency(handle, s, rate);
    edf_set_physical_maximum(handle, s, 1000);
    edf_set_physical_minimum(handle, s, -1000);
    edf_set_digital_maximum(handle, s, 32767);
    edf_set_digital_minimum(handle, s, -32768);
    edf_set_physical_dimension(handle, s, "uV");
    edf_set_label(handle, s, s == 0 ? eegLabel.c_str() : emgLabel.c_str());
  }
  int start[6] = {2026, 12, 15, 22, 47, 10};
  std::string stages;
  bool staged = false;
  for (int a = 6; a < argc; ++a)
    staged = staged || std::string(argv[a]) == "staged";
  if (staged && rate != 128) {
    std::fprintf(stderr, "make_night: the staged night is at 128 Hz\n");
    return 2;
  }
  for (int a = 6; a < argc; ++a)
    if (std::string(argv[a]).rfind("start=", 0) == 0 &&
        std::sscanf(argv[a] + 6, "%d-%d-%dT%d:%d:%d", &start[0], &start[1], &start[2], &start[3],
                    &start[4], &start[5]) != 6) {
      std::fprintf(stderr, "make_night: start=YYYY-MM-DDTHH:MM:SS\n");
      return 2;
    }
  edf_set_startdatetime(handle, start[0], start[1], start[2], start[3], start[4], start[5]);
  for (int a = 6; a < argc; ++a)
    if (std::string(argv[a]).rfind("stages=", 0) == 0) {
      std::ifstream in(argv[a] + 7);
      for (std::string token; in >> token;)
        stages += token[0];
    }
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> eeg(static_cast<size_t>(rate)), emg(static_cast<size_t>(rate));
  uint64_t stagedRandom = 3;
  for (int second = 0; second < minutes * 60; ++second) {
    if (staged) {
      const auto made = quelvo::receiver::StagedNightSecond(second, stagedRandom);
      std::copy(made.eeg.begin(), made.eeg.end(), eeg.begin());
      std::copy(made.emg.begin(), made.emg.end(), emg.begin());
      if (edfwrite_physical_samples(handle, eeg.data()) != 0 ||
          (signals == 2 && edfwrite_physical_samples(handle, emg.data()) != 0))
        return 1;
      continue;
    }
    const int epoch = second / 30;
    double delta = 20 + 15 * std::sin(epoch * 0.7), alpha = 8 + 6 * std::cos(epoch * 1.3);
    double sigma = epoch % 3 == 0 ? 10 : 2, tone = 3 + 2 * std::sin(epoch * 0.4);
    if (static_cast<size_t>(epoch) < stages.size()) {
      const char stage = stages[static_cast<size_t>(epoch)];
      delta = stage == '3' || stage == '4' ? 60 : stage == '2' ? 25 : 8;
      alpha = stage == 'W' ? 15 : 3;
      sigma = stage == '2' && second % 7 < 2 ? 12 : 1;
      tone = stage == 'W' ? 12 : stage == 'R' ? 1 : 4;
    }
    for (int i = 0; i < rate; ++i) {
      const double t = second + static_cast<double>(i) / rate;
      const double w = 2 * std::numbers::pi * t;
      eeg[static_cast<size_t>(i)] = delta * std::sin(w * 1.5) + alpha * std::sin(w * 10) +
                                    sigma * std::sin(w * 13.5) + 4 * noise(random) + 3;
      emg[static_cast<size_t>(i)] = tone * noise(random) - 1;
    }
    if (edfwrite_physical_samples(handle, eeg.data()) != 0 ||
        (signals == 2 && edfwrite_physical_samples(handle, emg.data()) != 0))
      return 1;
  }
  for (int a = 6; a < argc; ++a) {
    if (std::string(argv[a]).rfind("stages=", 0) == 0 ||
        std::string(argv[a]).rfind("start=", 0) == 0 || std::string(argv[a]) == "staged")
      continue;
    double onset = 0, seconds = 0;
    if (std::sscanf(argv[a], "%lf:%lf", &onset, &seconds) != 2)
      return 2;
    edfwrite_annotation_utf8(handle, std::llround(onset * 10000), std::llround(seconds * 10000),
                             "BAD_Missing frames, written as 0 uV");
  }
  edfwrite_annotation_utf8(handle, 0, -1, "Recording start");
  return edfclose_file(handle) == 0 ? 0 : 1;
}
