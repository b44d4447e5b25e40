#pragma once

// The night's report as a document: the figures with their Japanese labels
// (the keys of the JSON beside them), the overview and the events, on A4 as
// a PDF whose text is text. The review window and quelvo-sleep write the
// same one.
#include "NightEvents.h"
#include "NightFigures.h"
#include "NightPower.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quelvo::sleep {

// A figure as the report shows it: its Japanese label, the key JSON and CSV
// give it, and its value with its unit.
struct FigureRow {
  QString label;
  QString key;
  QString value;
};

// The night's figures, then the event densities when there are some.
// Minutes and percents with one decimal, "—" for a figure that does not
// exist; the lights as clock times when the start is known.
std::vector<FigureRow> FigureRows(const NightFigures &figures,
                                  const std::optional<CivilTime> &start = std::nullopt,
                                  const EventDensities *events = nullptr);

// What a reader of the figures must know before trusting them: lights that
// were not given (the figures then run from the first to the last scored
// epoch, a Sleep-EDF day's 22 hours among them), most of the window left
// unscored. Empty when there is nothing to say.
QStringList ReportWarnings(const Scoring &scoring, const NightFigures &figures);

// The subject as the report names it: the EDF+ patient field without the
// X that stands for each unknown part; empty when nothing is known.
QString SubjectText(const std::string &patient);

struct NightReport {
  QString name;                   // the recording's or scoring's file name
  std::optional<CivilTime> start; // the scoring's
  QString subject;                // as the recording names it; may be empty
  Scoring scoring;
  NightFigures figures;
  std::optional<NightSpectrogram> night; // none for a scoring alone
  std::optional<EventDensities> events;
};

// The report as a PDF of one A4 page (two when the figures need them), for
// the caller to write whole. Needs a QGuiApplication for its texts; empty
// when it cannot be drawn.
QByteArray ReportPdf(const NightReport &report);

} // namespace quelvo::sleep
