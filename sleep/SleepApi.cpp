// The C interface of the sleep library; every function runs behind the
// exception barrier, so that only a result and a reason cross it.
#include "Agreement.h"
#include "Consensus.h"
#include "EventOutput.h"
#include "ExceptionBarrier.h"
#include "NightEvents.h"
#include "NightFigures.h"
#include "NightPower.h"
#include "NightSignals.h"
#include "QuelvoSleep.h"
#include "ScoringFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quelvo::sleep;
using quelvo::CopyText;
using quelvo::Exported;

// The handles that C callers hold wrap the C++ objects. The caller owns a handle and gives it back
// to the matching QSLP_Free function.
struct QSLP_SCORING {
  Scoring scoring;
};

struct QSLP_SPECTROGRAM {
  NightSpectrogram night;
};

struct QSLP_PANEL {
  Panel panel;
};

// Keeps everything read from the recording, so the file is not needed once the handle exists. The
// getters lend out pointers into these vectors, which must therefore not change after
// QSLP_ReadRecording.
struct QSLP_RECORDING {
  QSLP_RECORDING_INFO info{};
  std::vector<double> eeg, emg;
  std::vector<quelvo::edf::EdfAnnotation> annotations;
  std::vector<std::pair<double, double>> gaps;
};

namespace {

// Stands for "no value" in doubles that cross the C interface, in both directions: OrNaN on the
// way out, Given on the way in.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double OrNaN(const std::optional<double> &value) { return value ? *value : NaN; }

std::optional<double> Given(double value) {
  return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

// An unknown time is all zeros, so its first field, `known`, is 0 and the caller must look at that
// before the rest.
QSLP_TIME TimeOf(const std::optional<CivilTime> &time) {
  if (!time)
    return {};
  return {1, time->year, time->month, time->day, time->hour, time->minute, time->second};
}

// Runs `body`; a SleepError becomes a failure with its text as the reason.
template <class Body> auto Guarded(char *error, size_t errorSize, Body &&body) {
  // The return type is spelled out so that the `return {}` after a failure has a type: it becomes
  // a null pointer or 0, whichever the body returns. That is why the bodies return 1 or a new
  // handle on success. Exceptions not caught here go on to Exported.
  return Exported(error, errorSize, [&]() -> decltype(body()) {
    try {
      // Clears the text of an earlier call first, so that after a success the caller's buffer
      // holds no old reason.
      CopyText("", error, errorSize);
      return body();
    } catch (const quelvo::edf::EdfError &failure) {
      CopyText(failure.what(), error, errorSize);
      return {};
    }
  });
}

// An EDF label has 16 characters, and 17 leave room for the terminator. Taking the array by
// reference keeps its size; as a pointer, sizeof would give the size of the pointer.
void CopyLabel(const std::string &label, char (&out)[17]) { CopyText(label, out, sizeof out); }

} // namespace

// The returned handle belongs to the caller, who frees it with QSLP_FreeScoring. On failure the
// result is null and `error` has the reason.
QSLP_SCORING *QSLP_ReadScoring(const char *path, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> QSLP_SCORING * {
    if (path == nullptr || *path == '\0')
      throw SleepError("a file name is needed");
    return new QSLP_SCORING{ReadScoring(path)};
  });
}

QSLP_SCORING *QSLP_NewScoring(const signed char *stages, size_t count, const QSLP_TIME *start,
                              double lightsOff, double lightsOn, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> QSLP_SCORING * {
    // Null is allowed together with a count of 0, which makes a scoring without epochs.
    if (stages == nullptr && count > 0)
      throw SleepError("no stages given");
    Scoring scoring;
    scoring.stages.reserve(count);
    for (size_t e = 0; e < count; ++e) {
      // The range is checked before the cast, which takes the code as the value of Stage without
      // asking. QSLP_GetStages casts the other way, so the QSLP_STAGE codes and Stage must keep
      // the same numbers.
      if (stages[e] < QSLP_STAGE_UNSCORED || stages[e] > QSLP_STAGE_R)
        throw SleepError("epoch " + std::to_string(e + 1) + ": unknown stage code " +
                         std::to_string(stages[e]));
      scoring.stages.push_back(static_cast<Stage>(stages[e]));
    }
    // A null start and one with `known` at 0 both mean that the start is unknown; the other fields
    // are then not looked at.
    if (start != nullptr && start->known) {
      const CivilTime time{start->year, start->month,  start->day,
                           start->hour, start->minute, start->second};
      if (!IsValid(time))
        throw SleepError("the start time " + IsoText(time) + " is no date and time");
      scoring.start = time;
    }
    // Lights may lie before the start, as a file may put them (lights out
    // before the recording began): the figures count from them.
    for (const double lights : {lightsOff, lightsOn})
      if (!std::isnan(lights) && !std::isfinite(lights))
        throw SleepError("the lights' times must be seconds from the start");
    scoring.lightsOff = Given(lightsOff);
    scoring.lightsOn = Given(lightsOn);
    return new QSLP_SCORING{std::move(scoring)};
  });
}

// Null is allowed, as for delete. Texts lent out by QSLP_GetScoringEvent end with the handle.
void QSLP_FreeScoring(QSLP_SCORING *scoring) { delete scoring; }

size_t QSLP_GetEpochs(const QSLP_SCORING *scoring) {
  return scoring == nullptr ? 0 : scoring->scoring.stages.size();
}

// Copies at most `size` stages and returns how many, so a buffer that is too small gets the first
// epochs. QSLP_GetEpochs tells the size needed for all.
size_t QSLP_GetStages(const QSLP_SCORING *scoring, signed char *stages, size_t size) {
  if (scoring == nullptr || stages == nullptr)
    return 0;
  const size_t n = std::min(size, scoring->scoring.stages.size());
  for (size_t e = 0; e < n; ++e)
    stages[e] = static_cast<signed char>(scoring->scoring.stages[e]);
  return n;
}

void QSLP_GetTimes(const QSLP_SCORING *scoring, QSLP_TIME *start, double *lightsOff,
                   double *lightsOn) {
  // A null scoring is answered like an empty one: the start is unknown and both lights are NaN.
  // Each of the three outputs may be null if it is not wanted.
  const Scoring empty;
  const Scoring &s = scoring == nullptr ? empty : scoring->scoring;
  if (start != nullptr)
    *start = TimeOf(s.start);
  if (lightsOff != nullptr)
    *lightsOff = OrNaN(s.lightsOff);
  if (lightsOn != nullptr)
    *lightsOn = OrNaN(s.lightsOn);
}

// `format` alone decides what is written; the ending of the path is not looked at here, unlike in
// WriteScoringByName.
int QSLP_WriteScoring(const QSLP_SCORING *scoring, const char *path, int format, char *error,
                      size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (scoring == nullptr || path == nullptr || *path == '\0')
      throw SleepError("a scoring and a file name are needed");
    if (format == QSLP_FORMAT_EDF)
      WriteScoringEdf(scoring->scoring, path);
    else if (format == QSLP_FORMAT_CSV)
      WriteScoringCsv(scoring->scoring, path);
    else if (format == QSLP_FORMAT_TEXT)
      WriteScoringText(scoring->scoring, path);
    else
      throw SleepError("unknown format " + std::to_string(format));
    return 1;
  });
}

int QSLP_ParseTime(const QSLP_SCORING *scoring, const char *text, double *seconds, char *error,
                   size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (scoring == nullptr || text == nullptr || seconds == nullptr)
      throw SleepError("a scoring, a text and room for the seconds are needed");
    std::string reason;
    // The scoring's start is passed along so that a clock time can be turned into seconds from it.
    // `seconds` is written only after the text was understood.
    const auto parsed = ParseTimeOption(text, scoring->scoring.start, reason);
    if (!parsed)
      throw SleepError(reason);
    *seconds = *parsed;
    return 1;
  });
}

int QSLP_Figures(const QSLP_SCORING *scoring, double lightsOff, double lightsOn,
                 QSLP_FIGURES *figures, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (scoring == nullptr || figures == nullptr)
      throw SleepError("a scoring and room for the figures are needed");
    // NaN for a light means that the caller gives none, and the choice is then left to
    // ComputeFigures.
    const NightFigures f = ComputeFigures(scoring->scoring, Given(lightsOff), Given(lightsOn));
    // Filled as a local and copied at the end, so the caller's struct stays as it was if something
    // throws. Figures that a night may lack, such as the sleep latency, arrive as NaN.
    QSLP_FIGURES out{};
    out.lightsOffSeconds = f.lightsOff;
    out.lightsOnSeconds = f.lightsOn;
    out.tibMinutes = f.tibMinutes;
    out.solMinutes = OrNaN(f.solMinutes);
    out.tstMinutes = f.tstMinutes;
    out.sptMinutes = OrNaN(f.sptMinutes);
    out.wasoMinutes = OrNaN(f.wasoMinutes);
    out.sePercent = f.sePercent;
    out.remLatencyMinutes = OrNaN(f.remLatencyMinutes);
    for (size_t s = 0; s < STAGE_COUNT; ++s)
      out.stageMinutes[s] = f.stageMinutes[s];
    out.unscoredMinutes = f.unscoredMinutes;
    for (size_t s = 0; s < 4; ++s)
      out.stagePercent[s] = OrNaN(f.stagePercent[s]);
    out.awakenings = f.awakenings;
    *figures = out;
    return 1;
  });
}

// Gives the one latency that QSLP_Figures does not hand out. It works out the figures anew, so it
// needs the same lights as that call to fit with it.
int QSLP_PersistentSleepLatency(const QSLP_SCORING *scoring, double lightsOff, double lightsOn,
                                double *minutes, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (scoring == nullptr || minutes == nullptr)
      throw SleepError("a scoring and room for the minutes are needed");
    *minutes =
        OrNaN(ComputeFigures(scoring->scoring, Given(lightsOff), Given(lightsOn)).lpsMinutes);
    return 1;
  });
}

int QSLP_Compare(const QSLP_SCORING *reference, const QSLP_SCORING *other,
                 QSLP_AGREEMENT *agreement, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (reference == nullptr || other == nullptr || agreement == nullptr)
      throw SleepError("two scorings and room for the agreement are needed");
    // The order of the two scorings matters to the caller, as the reference goes in first.
    // Agreement, kappa and F1 values that could not be worked out become NaN; the counts are
    // copied as they are.
    const Agreement a = Compare(reference->scoring, other->scoring);
    QSLP_AGREEMENT out{};
    out.epochs = a.epochs;
    out.agreementPercent = OrNaN(a.agreementPercent);
    out.kappa = OrNaN(a.kappa);
    for (size_t r = 0; r < STAGE_COUNT; ++r) {
      for (size_t c = 0; c < STAGE_COUNT; ++c)
        out.confusion[r][c] = a.confusion[r][c];
      out.f1[r] = OrNaN(a.f1[r]);
    }
    *agreement = out;
    return 1;
  });
}

// Returns the full length without the terminator, even if the buffer is smaller, so the caller can
// tell a cut path by comparing the result with `size`. 0 means a null recording or a failure, for
// which there is no reason text.
size_t QSLP_ScoringPathFor(const char *recording, char *path, size_t size) {
  return Exported([&]() -> size_t {
    if (recording == nullptr)
      return 0;
    const std::string beside = ScoringPathFor(recording);
    CopyText(beside, path, size);
    return beside.size();
  });
}

// Returns the length in the same way as QSLP_ScoringPathFor. The answer depends on which files
// exist at the time of the call.
size_t QSLP_ResolveScoringPath(const char *given, char *path, size_t size) {
  return Exported([&]() -> size_t {
    if (given == nullptr)
      return 0;
    const std::string resolved = ResolveScoringPath(given);
    CopyText(resolved, path, size);
    return resolved.size();
  });
}

namespace {

// Shared by the scorers of a panel and its candidate, so both show a missing kappa or F1 as NaN.
QSLP_JUDGEMENT JudgementOf(const Judgement &j) {
  QSLP_JUDGEMENT out{};
  out.accuracyPercent = j.accuracyPercent;
  out.kappa = OrNaN(j.kappa);
  out.f1Weighted = j.f1Weighted;
  for (size_t s = 0; s < STAGE_COUNT; ++s)
    out.f1[s] = OrNaN(j.f1[s]);
  return out;
}

} // namespace

QSLP_PANEL *QSLP_JudgePanel(const QSLP_SCORING *const *scorings, size_t count,
                            const QSLP_SCORING *candidate, double lightsOff, double lightsOn,
                            char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> QSLP_PANEL * {
    if (scorings == nullptr && count > 0)
      throw SleepError("no scorings given");
    // The scorings are copied into one vector for JudgePanel, so the caller's handles are not
    // changed and may be freed afterwards. A null among them is an error, named by its place
    // counted from 1; a null candidate is allowed.
    std::vector<Scoring> panel;
    for (size_t i = 0; i < count; ++i) {
      if (scorings[i] == nullptr)
        throw SleepError("scoring " + std::to_string(i + 1) + " is null");
      panel.push_back(scorings[i]->scoring);
    }
    return new QSLP_PANEL{JudgePanel(panel, candidate ? &candidate->scoring : nullptr,
                                     Given(lightsOff), Given(lightsOn))};
  });
}

void QSLP_FreePanel(QSLP_PANEL *panel) { delete panel; }

// The struct is cleared first, so a null panel reads as one with no scorers and no epochs.
void QSLP_GetPanelInfo(const QSLP_PANEL *panel, QSLP_PANEL_INFO *info) {
  if (info == nullptr)
    return;
  *info = {};
  if (panel == nullptr)
    return;
  info->scorers = panel->panel.scorers.size();
  info->firstEpoch = panel->panel.firstEpoch;
  info->epochs = panel->panel.epochs;
  info->judged = panel->panel.judged ? 1 : 0;
}

// Returns 1 on success. For a null argument or an index at or past the number of scorers it
// returns 0 and leaves `scorer` as it was.
int QSLP_GetPanelScorer(const QSLP_PANEL *panel, size_t index, QSLP_PANEL_SCORER *scorer) {
  if (panel == nullptr || scorer == nullptr || index >= panel->panel.scorers.size())
    return 0;
  const PanelScorer &s = panel->panel.scorers[index];
  *scorer = {s.softAgreement, s.rank, JudgementOf(s.judgement)};
  return 1;
}

// Returns 0 as well when the panel has no judged candidate, which the `judged` field of
// QSLP_GetPanelInfo tells beforehand.
int QSLP_GetJudged(const QSLP_PANEL *panel, QSLP_JUDGEMENT *judgement) {
  if (panel == nullptr || judgement == nullptr || !panel->panel.judged)
    return 0;
  *judgement = JudgementOf(*panel->panel.judged);
  return 1;
}

QSLP_SCORING *QSLP_GetConsensus(const QSLP_PANEL *panel) {
  // Makes a copy with a handle of its own: it outlives the panel and is freed separately with
  // QSLP_FreeScoring. Null comes back for a null panel and also if the copy fails.
  return Exported([&]() -> QSLP_SCORING * {
    return panel == nullptr ? nullptr : new QSLP_SCORING{panel->panel.consensus};
  });
}

QSLP_SPECTROGRAM *QSLP_Spectrogram(const char *path, const char *eegLabel, const char *emgLabel,
                                   char *error, size_t errorSize) {
  // A null EEG label is passed on as an empty text, but a null EMG label as no value, so for the
  // EMG null and "" remain two different requests.
  return Guarded(error, errorSize, [&]() -> QSLP_SPECTROGRAM * {
    if (path == nullptr || *path == '\0')
      throw SleepError("a file name is needed");
    return new QSLP_SPECTROGRAM{
        ComputeSpectrogram(path, eegLabel ? eegLabel : "",
                           emgLabel ? std::optional<std::string>(emgLabel) : std::nullopt)};
  });
}

void QSLP_FreeSpectrogram(QSLP_SPECTROGRAM *spectrogram) { delete spectrogram; }

void QSLP_GetSpectrogramInfo(const QSLP_SPECTROGRAM *spectrogram, QSLP_SPECTROGRAM_INFO *info) {
  if (info == nullptr)
    return;
  *info = {};
  if (spectrogram == nullptr)
    return;
  const NightSpectrogram &n = spectrogram->night;
  info->epochs = n.Epochs();
  info->bins = n.bins;
  info->binHz = n.binHz;
  info->rateHz = n.rateHz;
  info->start = TimeOf(n.start);
  CopyLabel(n.eegLabel, info->eegLabel);
  CopyLabel(n.emgLabel, info->emgLabel);
}

// Lends pointers into the spectrogram without copying. They hold until QSLP_FreeSpectrogram, and
// their sizes follow from QSLP_GetSpectrogramInfo. An output that is not wanted may be null; a
// null spectrogram sets the others to null.
void QSLP_GetSpectrogramData(const QSLP_SPECTROGRAM *spectrogram, const unsigned char **valid,
                             const double **density, const double **bandPower,
                             const double **emgRms) {
  const NightSpectrogram *n = spectrogram == nullptr ? nullptr : &spectrogram->night;
  if (valid != nullptr)
    *valid = n ? n->valid.data() : nullptr;
  if (density != nullptr)
    *density = n ? n->density.data() : nullptr;
  if (bandPower != nullptr)
    *bandPower = n ? n->bandPower.data() : nullptr;
  if (emgRms != nullptr)
    *emgRms = n ? n->emgRms.data() : nullptr;
}

QSLP_RECORDING *QSLP_ReadRecording(const char *path, const char *eegLabel, const char *emgLabel,
                                   char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> QSLP_RECORDING * {
    if (path == nullptr || *path == '\0')
      throw SleepError("a file name is needed");
    // The reader lives only as long as this call, so samples, annotations and gaps are all taken
    // over into the handle before it ends.
    const quelvo::edf::EdfReader file(path);
    const NightSignals signals =
        FindNightSignals(file, eegLabel ? eegLabel : "",
                         emgLabel ? std::optional<std::string>(emgLabel) : std::nullopt);
    // Owned by a unique_ptr until the end, because the reading below may throw and would otherwise
    // leak the half-filled recording. release() then hands it to the caller.
    auto recording = std::make_unique<QSLP_RECORDING>();
    recording->eeg = file.ReadSignal<double>(signals.eeg);
    // A negative index means that no EMG was found: the samples stay empty and the label below
    // becomes an empty text.
    if (signals.emg >= 0)
      recording->emg = file.ReadSignal<double>(signals.emg);
    recording->annotations = file.Annotations();
    recording->gaps = file.Gaps();
    QSLP_RECORDING_INFO &info = recording->info;
    info.samples = recording->eeg.size();
    info.rateHz = file.Rate(signals.eeg);
    info.start = TimeOf(file.Start());
    info.startFraction = file.StartFraction();
    // The counts are taken from the stored vectors, so they are exactly the limits that the
    // getters for annotations and gaps check an index against.
    info.annotations = recording->annotations.size();
    info.gaps = recording->gaps.size();
    CopyLabel(file.Label(signals.eeg), info.eegLabel);
    CopyLabel(signals.emg >= 0 ? file.Label(signals.emg) : "", info.emgLabel);
    CopyText(signals.notice, info.notice, sizeof info.notice);
    return recording.release();
  });
}

void QSLP_FreeRecording(QSLP_RECORDING *recording) { delete recording; }

void QSLP_GetRecordingInfo(const QSLP_RECORDING *recording, QSLP_RECORDING_INFO *info) {
  if (info != nullptr)
    *info = recording ? recording->info : QSLP_RECORDING_INFO{};
}

void QSLP_GetRecordingSamples(const QSLP_RECORDING *recording, const double **eeg,
                              const double **emg) {
  if (eeg != nullptr)
    *eeg = recording ? recording->eeg.data() : nullptr;
  // An empty vector may give a data() that is not null, so a missing EMG is turned into null
  // explicitly for the caller to test.
  if (emg != nullptr)
    *emg = recording && !recording->emg.empty() ? recording->emg.data() : nullptr;
}

// Returns 0 on success and -1 for a null recording or an index out of range, unlike the functions
// here that return 1 and 0. The text is lent and holds until QSLP_FreeRecording.
int QSLP_GetRecordingAnnotation(const QSLP_RECORDING *recording, size_t index, double *onset,
                                double *duration, const char **text) {
  if (recording == nullptr || index >= recording->annotations.size())
    return -1;
  const quelvo::edf::EdfAnnotation &a = recording->annotations[index];
  if (onset != nullptr)
    *onset = a.onset;
  if (duration != nullptr)
    *duration = a.duration;
  if (text != nullptr)
    *text = a.text.c_str();
  return 0;
}

// Same results as QSLP_GetRecordingAnnotation: 0 or -1, with outputs that may be null.
int QSLP_GetRecordingGap(const QSLP_RECORDING *recording, size_t index, double *from, double *to) {
  if (recording == nullptr || index >= recording->gaps.size())
    return -1;
  if (from != nullptr)
    *from = recording->gaps[index].first;
  if (to != nullptr)
    *to = recording->gaps[index].second;
  return 0;
}

// Besides the detected events this keeps the path and label, which the epochs table needs later to
// compute the spectrogram, and `kinds`, which says what was detected and so which tables and
// densities can be asked for.
struct QSLP_EVENTS {
  std::string path, eegLabel;
  NightEvents night;
  int kinds = 0;
  std::string spindles, slowWaves, epochs; // made when first asked for
};

QSLP_EVENTS *QSLP_DetectEvents(const char *path, const char *eegLabel, const char *scoringPath,
                               const char *stages, int kinds, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> QSLP_EVENTS * {
    if (path == nullptr || *path == '\0')
      throw SleepError("a file name is needed");
    // At least one known kind must be set and no other bit beside them, so an unknown flag is
    // reported and not ignored.
    if ((kinds & (QSLP_EVENTS_SPINDLES | QSLP_EVENTS_SLOW_WAVES)) == 0 ||
        (kinds & ~(QSLP_EVENTS_SPINDLES | QSLP_EVENTS_SLOW_WAVES)) != 0)
      throw SleepError("the kinds of events must be spindles, slow waves or both");
    EventOptions options;
    options.eegLabel = eegLabel ? eegLabel : "";
    // A null scoring path, like null or empty stages below, leaves the default of EventOptions in
    // place.
    if (scoringPath != nullptr)
      options.scoringPath = scoringPath;
    if (stages != nullptr && *stages != '\0') {
      const auto list = StagesFromList(stages);
      if (!list)
        throw SleepError(std::string("stages must be names such as N2,N3, not \"") + stages + "\"");
      options.stages = *list;
    }
    options.spindles = (kinds & QSLP_EVENTS_SPINDLES) != 0;
    options.slowWaves = (kinds & QSLP_EVENTS_SLOW_WAVES) != 0;
    // The values follow the order of the members of QSLP_EVENTS; the three empty ones are the
    // tables, still to be made.
    return new QSLP_EVENTS{path, options.eegLabel, DetectNightEvents(path, options), kinds, {}, {},
                           {}};
  });
}

void QSLP_FreeEvents(QSLP_EVENTS *events) { delete events; }

const char *QSLP_GetEventTable(QSLP_EVENTS *events, int table, char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&]() -> const char * {
    if (events == nullptr)
      throw SleepError("no events");
    const int both = QSLP_EVENTS_SPINDLES | QSLP_EVENTS_SLOW_WAVES;
    // The epochs table needs both kinds detected, the other two just their own. The last test is
    // needed since `table` could be both flags at once, which would pass the second test but names
    // no single table.
    if ((table == QSLP_EVENTS_EPOCHS && (events->kinds & both) != both) ||
        (table != QSLP_EVENTS_EPOCHS && (events->kinds & table) == 0) ||
        (table != QSLP_EVENTS_SPINDLES && table != QSLP_EVENTS_SLOW_WAVES &&
         table != QSLP_EVENTS_EPOCHS))
      throw SleepError("that table needs events that were not detected");
    std::string &text = table == QSLP_EVENTS_SPINDLES     ? events->spindles
                        : table == QSLP_EVENTS_SLOW_WAVES ? events->slowWaves
                                                          : events->epochs;
    // Made on the first request and kept, which is why `events` is not const. If the making
    // throws, the text stays empty and the next call tries again. The pointer returned belongs to
    // the handle and ends with QSLP_FreeEvents.
    if (text.empty())
      text =
          table == QSLP_EVENTS_EPOCHS
              ? EpochsCsv(events->night,
                          ComputeSpectrogram(events->path, events->eegLabel, std::string(),
                                             events->night.scoring ? std::optional<std::string>(
                                                                         events->night.scoringPath)
                                                                   : std::nullopt))
              : EventsCsv(events->night,
                          table == QSLP_EVENTS_SPINDLES ? EventKind::Spindle : EventKind::SlowWave);
    return text.c_str();
  });
}

int QSLP_GetEventDensity(const QSLP_EVENTS *events, int kind, int stage, double *perMinute) {
  // The density is given for one kind and one stage from W to R, so Unscored is refused, as is a
  // kind that was not detected.
  if (events == nullptr || stage < QSLP_STAGE_W || stage > QSLP_STAGE_R ||
      (kind != QSLP_EVENTS_SPINDLES && kind != QSLP_EVENTS_SLOW_WAVES) ||
      (events->kinds & kind) == 0)
    return -1;
  const auto density = kind == QSLP_EVENTS_SPINDLES
                           ? events->night.SpindleDensity(static_cast<Stage>(stage))
                           : events->night.SlowWaveDensity(static_cast<Stage>(stage));
  // A stage for which there is no density gives -1 too and leaves `perMinute` untouched, so a
  // density of 0 can be told from none.
  if (!density)
    return -1;
  if (perMinute != nullptr)
    *perMinute = *density;
  return 0;
}

size_t QSLP_GetScoringEventCount(const QSLP_SCORING *scoring) {
  return scoring == nullptr ? 0 : scoring->scoring.events.size();
}

// The events come in order of onset. The text is lent: it ends with the scoring, and an added
// event may move it as well, so it should be fetched again after QSLP_AddScoringEvent.
const char *QSLP_GetScoringEvent(const QSLP_SCORING *scoring, size_t index, double *onset,
                                 double *duration) {
  if (scoring == nullptr || index >= scoring->scoring.events.size())
    return nullptr;
  const ScoredEvent &event = scoring->scoring.events[index];
  if (onset != nullptr)
    *onset = event.onset;
  if (duration != nullptr)
    *duration = event.duration;
  return event.text.c_str();
}

int QSLP_AddScoringEvent(QSLP_SCORING *scoring, double onset, double duration, const char *text,
                         char *error, size_t errorSize) {
  return Guarded(error, errorSize, [&] {
    if (scoring == nullptr || text == nullptr || *text == '\0')
      throw SleepError("a scoring and the event's text are needed");
    // An onset before the start passes here, though WriteScoringEdf refuses to write one.
    if (!std::isfinite(onset) || !std::isfinite(duration) || duration < 0)
      throw SleepError(std::string("the event \"") + text +
                       "\" needs an onset and a duration of 0 or more seconds");
    auto &events = scoring->scoring.events;
    // Finds the place behind the events with the same or an earlier onset: with events at 10, 20,
    // 20 and 30 s, a new one at 20 s goes to index 3. This needs the list to be sorted and keeps
    // it so. The indexes of later events move up by one.
    const auto at =
        std::upper_bound(events.begin(), events.end(), onset,
                         [](double time, const ScoredEvent &e) { return time < e.onset; });
    events.insert(at, ScoredEvent{onset, duration, text});
    return 1;
  });
}
