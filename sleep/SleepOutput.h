#pragma once

// The figures, the agreement and the spectrogram as text: readable tables,
// JSON objects and CSV, one form for every program that writes them.
#include "Agreement.h"
#include "Cohort.h"
#include "Consensus.h"
#include "NightEvents.h"
#include "NightFigures.h"
#include "NightPower.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

// One JSON object with the keys lights_off_s, lights_on_s, TIB_min, SOL_min,
// TST_min, SPT_min, WASO_min, SE_percent, REM_latency_min, W_min, N1_min,
// N2_min, N3_min, R_min, unscored_min, N1_percent, N2_percent, N3_percent,
// R_percent, awakenings, LPS_min; null for a figure that does not exist.
// With `events`, spindles_N2_per_min, spindles_N3_per_min,
// slow_waves_N2_per_min and slow_waves_N3_per_min follow.
std::string FiguresJson(const NightFigures &figures, const EventDensities *events = nullptr);
// The same keys as a header line and one line of values (empty for null);
// with `agreement`, its columns follow: compared_epochs, agreement_percent,
// kappa, f1_W ... f1_R and confusion_X_Y (X the reference's stage, Y the
// other's). The event densities, when given, come before the agreement.
std::string FiguresCsv(const NightFigures &figures, const Agreement *agreement = nullptr,
                       const EventDensities *events = nullptr);
// Several nights: a `file` column first, the keys of FiguresCsv, and an
// `error` column last (empty for a night whose figures are there).
std::string NightsCsv(const std::vector<NightRow> &rows);
// A JSON array of objects: `file`, then the keys of FiguresJson or `error`.
std::string NightsJson(const std::vector<NightRow> &rows);
std::string FiguresTable(const NightFigures &figures, const std::optional<CivilTime> &start,
                         const EventDensities *events = nullptr);

// epochs, agreement_percent, kappa, confusion (rows: reference, columns:
// other, order W N1 N2 N3 R) and f1 per stage.
std::string AgreementJson(const Agreement &agreement);
std::string AgreementTable(const Agreement &agreement);

// epochs, first_epoch, scorers (each with file, soft_agreement, rank,
// accuracy_percent, kappa, f1_weighted and f1 per stage, in the order given)
// and, with a candidate, judged (the same without soft_agreement and rank).
// `files` names the scorers, then the candidate.
std::string PanelJson(const Panel &panel, const std::vector<std::string> &files);
std::string PanelTable(const Panel &panel, const std::vector<std::string> &files,
                       const std::optional<CivilTime> &start);

// One line per epoch: epoch (from 1), onset_s, clock_time, valid, the band
// powers, emg_rms_uV and the density of every bin from 0.5 to 30 Hz.
std::string SpectrogramCsv(const NightSpectrogram &night);

} // namespace quelvo::sleep
