#pragma once

// A recording's spindles and slow waves, each with the stage of its epoch,
// and what they make of each epoch and each stage.
#include "ClockTime.h"
#include "EdfAnnotation.h"
#include "Scoring.h"
#include "SleepEvents.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quelvo::sleep {

struct EventOptions {
  std::string eegLabel;                   // empty: the first "EEG ..." signal
  std::optional<std::string> scoringPath; // default: the recording's own, when it exists
  std::vector<Stage> stages;              // only these (needs a scoring); empty: all
  bool spindles = true, slowWaves = true;
};

struct NightEvents {
  std::string eegLabel;
  double rateHz = 0;
  std::optional<CivilTime> start;
  double startFraction = 0; // of a second, past `start`
  double seconds = 0;       // the recording's length
  std::optional<Scoring> scoring;
  std::string scoringPath; // empty without a scoring
  std::vector<Spindle> spindles;
  std::vector<SlowWave> slowWaves;
  // Per whole 30-s epoch from the recording's start.
  std::vector<Stage> epochStages;                 // Unscored without a scoring
  std::vector<uint8_t> epochValid;                // no gap and no bad data in it
  std::vector<double> slowWavePercent;            // of its 30 s covered by slow waves
  std::vector<int> epochSpindles, epochSlowWaves; // by onset
  // Per stage (W, N1, N2, N3, R): whether events were looked for in it.
  std::array<bool, STAGE_COUNT> searched{};

  // Events a minute of `stage`'s epochs; nothing without a scoring, for a
  // stage not searched or one the night does not have.
  std::optional<double> SpindleDensity(Stage stage) const;
  std::optional<double> SlowWaveDensity(Stage stage) const;
};

// What the night's report adds when the recording was searched: events a
// minute of N2 and of N3.
struct EventDensities {
  std::optional<double> spindlesN2, spindlesN3, slowWavesN2, slowWavesN3;
};
// The epochs that count: those whose start lies in [from, to), seconds on
// the night's own time line; no bound, no limit on that side.
struct EpochWindow {
  std::optional<double> from, to;
};
// A report gives the lights as its window, so that every density divides by
// the N2 and N3 the report's own minutes count.
EventDensities DensitiesOf(const NightEvents &night, const EpochWindow &window = {});
// The same of the spindles and slow waves a scoring keeps among its events,
// by the stages of their epochs.
EventDensities DensitiesOf(const Scoring &scoring, const EpochWindow &window = {});

// What the spindles and slow waves among `events` make of each of `epochs`
// 30-s epochs from the start: the share of its seconds that slow waves
// cover (a wave's seconds split between the epochs it spans), and the events
// of each kind that begin in it.
struct EpochEvents {
  std::vector<double> slowWavePercent;
  std::vector<int> spindles, slowWaves;
};
EpochEvents CountPerEpoch(const std::vector<ScoredEvent> &events, size_t epochs);

// Whether any of `events` is a spindle or a slow wave.
bool HoldsSleepEvents(const std::vector<ScoredEvent> &events);

// The night's spindles and slow waves as events (marked detected), in order
// of onset.
std::vector<ScoredEvent> DetectedEvents(const NightEvents &night);

// The events of a recording (EDF/EDF+/BDF/BDF+): detected in its EEG,
// skipping gaps and the stretches that "BAD_" annotations mark, and, when
// stages are given, everything scored otherwise (the spindles' level is then
// those stages' own). Throws SleepError naming the file and the reason (no
// EEG, a rate too low, shorter than one epoch, stages without a scoring).
NightEvents DetectNightEvents(const std::string &path, const EventOptions &options = {});

// The same over samples already read (microvolts, NaN in gaps): `night`
// brings the EEG's label, its rate, the start and the scoring, and
// `annotations` the bad data. Throws SleepError without a file's name.
NightEvents FindNightEvents(std::span<const float> eeg, NightEvents night,
                            const std::vector<edf::EdfAnnotation> &annotations,
                            const EventOptions &options = {});

} // namespace quelvo::sleep
