/*
 * Finds spindles and slow waves in one EEG signal and sums them up by 30-s epoch and by stage.
 * DetectNightEvents gathers the samples, the scoring and the annotations from files;
 * FindNightEvents masks bad data, marks the epochs, runs the detectors on what is left and ends in
 * Sum, which gives the events their stages and counts them. Densities are worked out afterwards
 * from the per-epoch counts. A scoring that brings its own events is put into a NightEvents so
 * that its densities take the same path.
 */
#include "NightEvents.h"

#include "EdfAnnotation.h"
#include "EdfReader.h"
#include "NightSignals.h"
#include "ScoringFiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <thread>

namespace quelvo::sleep {
namespace {

// Index into NightEvents::searched. Where a stage may be Unscored, the callers test for that
// first.
size_t StageIndex(Stage stage) { return static_cast<size_t>(stage); }

// The stage scored at `seconds` from the recording's first sample.
class StageAt {
public:
  // Keeps a pointer into night.scoring, so the night must outlive this object and its scoring must
  // not be replaced meanwhile.
  explicit StageAt(const NightEvents &night)
      : m_scoring(night.scoring ? &*night.scoring : nullptr) {
    // The first sample lies startFraction after the recording's whole-second start. A recording
    // from 22:00:00 with a fraction of 0.5 and a scoring from 22:00:30 give an offset of 29.5 s.
    // When either start is unknown the offset stays 0, and the scoring is taken to begin with the
    // first sample.
    if (m_scoring && m_scoring->start && night.start)
      m_offset = SecondsBetween(*night.start, *m_scoring->start) - night.startFraction;
  }
  Stage operator()(double seconds) const {
    if (!m_scoring)
      return Stage::Unscored;
    const double epoch = std::floor((seconds - m_offset) / EPOCH_SECONDS);
    // Checked while still a double, because casting a negative or too large value to size_t would
    // be undefined.
    if (epoch < 0 || epoch >= static_cast<double>(m_scoring->stages.size()))
      return Stage::Unscored;
    return m_scoring->stages[static_cast<size_t>(epoch)];
  }

private:
  const Scoring *m_scoring;
  double m_offset = 0;
};

// The runs of samples to search: numbers (no gap), outside bad data.
std::vector<uint8_t> GoodSamples(std::span<const float> eeg, double rate,
                                 const std::vector<edf::EdfAnnotation> &annotations) {
  std::vector<uint8_t> good(eeg.size());
  for (size_t i = 0; i < eeg.size(); ++i)
    good[i] = std::isfinite(eeg[i]) ? 1 : 0;
  for (const edf::EdfAnnotation &a : annotations) {
    if (!edf::IsBadAnnotation(a.text))
      continue;
    // An instant mark still parts the data at its sample.
    const double from = std::max(0.0, std::floor(a.onset * rate));
    // Rounded outwards, so that samples the mark touches in part are excluded as well: at 100 Hz,
    // 0.5 s from 1.234 s on covers samples 123 up to, but not including, 174. A negative duration
    // counts as zero.
    const double to = std::max(from + 1, std::ceil((a.onset + std::max(0.0, a.duration)) * rate));
    // Both ends are cut to the signal's length, so a mark that lies wholly after the end fills
    // nothing.
    const auto first = static_cast<size_t>(std::min(from, static_cast<double>(eeg.size())));
    const auto last = static_cast<size_t>(std::min(to, static_cast<double>(eeg.size())));
    std::fill(good.begin() + static_cast<std::ptrdiff_t>(first),
              good.begin() + static_cast<std::ptrdiff_t>(last), 0);
  }
  return good;
}

// The ends are exclusive, and a lone good sample makes no run: 1 1 0 1 0 1 1 1 gives {0, 2} and
// {5, 8}.
std::vector<Stretch> Runs(const std::vector<uint8_t> &good) {
  std::vector<Stretch> runs;
  for (size_t i = 0; i < good.size();) {
    if (!good[i]) {
      ++i;
      continue;
    }
    const size_t from = i;
    while (i < good.size() && good[i])
      ++i;
    if (i - from >= 2)
      runs.push_back({from, i});
  }
  return runs;
}

// A time before the start falls into epoch 0. There is no upper limit here, so callers compare the
// result with their number of epochs.
size_t EpochOf(double seconds) {
  return static_cast<size_t>(std::max(0.0, std::floor(seconds / EPOCH_SECONDS)));
}

// Each event's stage, and what the events make of each epoch.
void Sum(NightEvents &night, size_t epochs, const StageAt &stageAt) {
  // The onset alone decides: a spindle that begins in N2 and runs on into N3 belongs to N2.
  for (Spindle &s : night.spindles)
    s.stage = stageAt(s.onset);
  for (SlowWave &w : night.slowWaves)
    w.stage = stageAt(w.onset);
  // Going through the events' texts lets detected events and those of a scoring file share one way
  // of counting.
  const EpochEvents counted = CountPerEpoch(DetectedEvents(night), epochs);
  night.slowWavePercent = counted.slowWavePercent;
  night.epochSpindles = counted.spindles;
  night.epochSlowWaves = counted.slowWaves;
}

} // namespace

// All three vectors get one entry an epoch, even when there are no events. Events with other texts
// are passed over.
EpochEvents CountPerEpoch(const std::vector<ScoredEvent> &events, size_t epochs) {
  EpochEvents counted;
  counted.slowWavePercent.assign(epochs, 0);
  counted.spindles.assign(epochs, 0);
  counted.slowWaves.assign(epochs, 0);
  for (const ScoredEvent &event : events) {
    const bool spindle = event.text == SPINDLE_TEXT, wave = event.text == SLOW_WAVE_TEXT;
    if (!spindle && !wave)
      continue;
    // An event is counted once, in the epoch where it begins. One that begins after the last whole
    // epoch is not counted.
    if (const size_t e = EpochOf(event.onset); e < epochs)
      ++(spindle ? counted.spindles : counted.slowWaves)[e];
    if (!wave)
      continue;
    // Its seconds, split between the epochs it spans.
    const double end = event.onset + event.duration;
    // A wave of 1.2 s from 29.5 s on adds 0.5 s to epoch 0 and 0.7 s to epoch 1, which become 1.67
    // % and 2.33 % below.
    for (size_t e = EpochOf(event.onset);
         e < epochs && static_cast<double>(e) * EPOCH_SECONDS < end; ++e) {
      const double from = std::max(event.onset, static_cast<double>(e) * EPOCH_SECONDS);
      const double to = std::min(end, static_cast<double>(e + 1) * EPOCH_SECONDS);
      counted.slowWavePercent[e] += to - from; // seconds until the end
    }
  }
  // A share, not a sum: the pieces' rounding must not carry an epoch that
  // waves cover whole past 100 %.
  for (double &covered : counted.slowWavePercent)
    covered = std::min(100.0, 100 * covered / EPOCH_SECONDS);
  return counted;
}

// The texts must match exactly; they are the ones WriteEventsEdf gives its annotations.
bool HoldsSleepEvents(const std::vector<ScoredEvent> &events) {
  return std::any_of(events.begin(), events.end(), [](const ScoredEvent &e) {
    return e.text == SPINDLE_TEXT || e.text == SLOW_WAVE_TEXT;
  });
}

std::vector<ScoredEvent> DetectedEvents(const NightEvents &night) {
  std::vector<ScoredEvent> events;
  events.reserve(night.spindles.size() + night.slowWaves.size());
  for (const Spindle &s : night.spindles)
    events.push_back({s.onset, s.duration, SPINDLE_TEXT, true});
  for (const SlowWave &w : night.slowWaves)
    events.push_back({w.onset, w.duration, SLOW_WAVE_TEXT, true});
  // Stable, so a spindle stays ahead of a slow wave with the same onset.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScoredEvent &a, const ScoredEvent &b) { return a.onset < b.onset; });
  return events;
}

// `night` comes in with its rate, label, start and scoring already set, and goes back with the
// results filled in.
NightEvents FindNightEvents(std::span<const float> eeg, NightEvents night,
                            const std::vector<edf::EdfAnnotation> &annotations,
                            const EventOptions &options) {
  const double rate = night.rateHz;
  // One floor for every search, as the events' tables promise: slow waves
  // alone would filter at lower rates, but their table keeps the spindles'
  // columns and the stage rules of a 64-Hz night.
  if (!(rate >= SPINDLE_MIN_RATE_HZ))
    throw SleepError("the EEG \"" + night.eegLabel + "\" has " + std::to_string(rate) +
                     " samples a second, too few for spindles and slow waves (at least " +
                     std::to_string(static_cast<int>(SPINDLE_MIN_RATE_HZ)) + ")");
  if (!options.stages.empty() && !night.scoring)
    throw SleepError("stages were given, but there is no scoring");
  const auto epochSamples = static_cast<size_t>(std::lround(EPOCH_SECONDS * rate));
  // A last part shorter than an epoch gets no entry in the per-epoch vectors: 100 s make 3 epochs.
  // The detectors are still given the whole signal.
  const size_t epochs = eeg.size() / epochSamples;
  night.seconds = static_cast<double>(eeg.size()) / rate;
  if (epochs == 0)
    throw SleepError("the recording is shorter than one 30-s epoch");

  const StageAt stageAt(night);
  std::vector<uint8_t> good = GoodSamples(eeg, rate, annotations);
  night.epochStages.resize(epochs);
  night.epochValid.resize(epochs);
  for (size_t e = 0; e < epochs; ++e) {
    // The scoring's epochs need not line up with the recording's, so the stage at the middle
    // stands for the epoch. With a scoring that starts 20 s late, the middle of epoch 0, at 15 s,
    // lies before it and is Unscored.
    night.epochStages[e] = stageAt((static_cast<double>(e) + 0.5) * EPOCH_SECONDS);
    const auto first = good.begin() + static_cast<std::ptrdiff_t>(e * epochSamples);
    night.epochValid[e] = std::all_of(first, first + static_cast<std::ptrdiff_t>(epochSamples),
                                      [](uint8_t g) { return g != 0; });
  }
  // False throughout without a scoring, true for each listed stage when none were chosen. The
  // densities need this to tell a stage without events from one that was not searched.
  for (const Stage stage : STAGES)
    night.searched[StageIndex(stage)] =
        night.scoring &&
        (options.stages.empty() ||
         std::find(options.stages.begin(), options.stages.end(), stage) != options.stages.end());
  // Has to be taken before the mask is narrowed to the chosen stages below.
  const std::vector<Stretch> stretches = Runs(good);
  // With stages, events are looked for in those alone, and the spindles'
  // level is theirs; the bands are still filtered over all good data.
  std::vector<Stretch> search;
  if (!options.stages.empty()) {
    for (size_t i = 0; i < good.size(); ++i)
      if (good[i]) {
        // Looked up for each sample and not for each epoch, so the search follows the scoring's
        // own boundaries even where they cut through an epoch of the recording.
        const Stage stage = stageAt(static_cast<double>(i) / rate);
        good[i] = stage != Stage::Unscored && night.searched[StageIndex(stage)];
      }
    search = Runs(good);
    // An empty search goes to the detectors only when no stages were given. If the chosen stages
    // hold no good data the night ends here without events, but Sum still has to size the
    // per-epoch vectors.
    if (search.empty()) {
      Sum(night, epochs, stageAt);
      return night;
    }
  }
  good = {};

  // Both detectors at once, each on its own copy of the band it needs.
  {
    // Joined at the end of this block, so both lists are complete before Sum reads them. The
    // threads write to different members and share the rest for reading. If DetectSpindles throws,
    // the join comes before the captured variables are destroyed.
    std::jthread slow;
    if (options.slowWaves)
      slow = std::jthread([&] { night.slowWaves = DetectSlowWaves(eeg, rate, stretches, search); });
    if (options.spindles)
      night.spindles = DetectSpindles(eeg, rate, stretches, search);
  }
  Sum(night, epochs, stageAt);
  return night;
}

NightEvents DetectNightEvents(const std::string &path, const EventOptions &options) {
  const edf::EdfReader file(path);
  const int signal = FindNightSignals(file, options.eegLabel, std::string()).eeg;
  NightEvents night;
  night.eegLabel = file.Label(signal);
  night.rateHz = file.Rate(signal);
  // An anonymous start is left unset; the scoring is then aligned with the first sample, and the
  // clock times of the epoch table stay empty.
  if (const CivilTime start = file.Start(); !(start == ANONYMOUS_START))
    night.start = start;
  night.startFraction = file.StartFraction();
  // Worked out even when no path was given, since the message below names the file that was looked
  // for.
  const std::string scoringPath = options.scoringPath.value_or(ScoringPathFor(path));
  night.scoring = ScoringOfRecording(path, options.scoringPath);
  if (night.scoring)
    night.scoringPath = scoringPath;
  // FindNightEvents makes the same check, but it does not know the path of the scoring.
  if (!options.stages.empty() && !night.scoring)
    throw SleepError(path + ": stages were given, but there is no scoring (" + scoringPath +
                     " does not exist; give one)");
  // Needs the scoring, so it has to run before the night is moved away below.
  const auto annotations = WithScoringArtefacts(file, night.scoring ? &*night.scoring : nullptr);
  try {
    return FindNightEvents(file.ReadSignal<float>(signal), std::move(night), annotations, options);
  } catch (const SleepError &error) {
    // FindNightEvents knows no file, so the path is put in front of its messages here.
    throw SleepError(path + ": " + error.what());
  }
}

namespace {

// An epoch belongs to the window when its onset does, and a missing bound leaves that side open. A
// window from 60 to 120 s holds epochs 2 and 3, counted from 0.
bool Inside(const EpochWindow &window, size_t epoch) {
  const double onset = static_cast<double>(epoch) * EPOCH_SECONDS;
  return (!window.from || onset >= *window.from) && (!window.to || onset < *window.to);
}

// Events a minute of the stage's own epochs: 12 spindles in 8 epochs of N2, which are 4 minutes,
// give 3. An event counts for the stage of the epoch it begins in, which can differ from the stage
// stored with the event. A stage without epochs in the window gives nothing, not 0.
std::optional<double> PerMinute(const NightEvents &night, Stage stage,
                                const std::vector<int> &perEpoch, const EpochWindow &window) {
  if (!night.scoring || stage == Stage::Unscored || !night.searched[StageIndex(stage)])
    return std::nullopt;
  size_t epochs = 0;
  long events = 0;
  for (size_t e = 0; e < night.epochStages.size(); ++e)
    if (night.epochStages[e] == stage && Inside(window, e)) {
      ++epochs;
      events += perEpoch[e];
    }
  if (epochs == 0)
    return std::nullopt;
  return static_cast<double>(events) / (static_cast<double>(epochs) * EPOCH_SECONDS / 60);
}

} // namespace

// The empty window sets no bounds, so the whole night counts.
std::optional<double> NightEvents::SpindleDensity(Stage stage) const {
  return PerMinute(*this, stage, epochSpindles, {});
}

std::optional<double> NightEvents::SlowWaveDensity(Stage stage) const {
  return PerMinute(*this, stage, epochSlowWaves, {});
}

EventDensities DensitiesOf(const NightEvents &night, const EpochWindow &window) {
  // Filled by position, so the order here must match the members of EventDensities.
  return {PerMinute(night, Stage::N2, night.epochSpindles, window),
          PerMinute(night, Stage::N3, night.epochSpindles, window),
          PerMinute(night, Stage::N2, night.epochSlowWaves, window),
          PerMinute(night, Stage::N3, night.epochSlowWaves, window)};
}

EventDensities DensitiesOf(const Scoring &scoring, const EpochWindow &window) {
  NightEvents night;
  night.scoring = scoring;
  // The epochs are the scoring's own, so its events are placed by their seconds in the scoring,
  // with no offset to a recording.
  night.epochStages = scoring.stages;
  // Without this PerMinute would give nothing for each stage, as no search was run that could have
  // set it.
  night.searched.fill(true);
  EpochEvents counted = CountPerEpoch(scoring.events, scoring.stages.size());
  night.epochSpindles = std::move(counted.spindles);
  night.epochSlowWaves = std::move(counted.slowWaves);
  return DensitiesOf(night, window);
}

} // namespace quelvo::sleep
