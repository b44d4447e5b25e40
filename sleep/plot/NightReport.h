#pragma once

// The night's report as a document: the figures with their Japanese labels
// (the keys of the JSON beside them), the overview and the events, on A4 as
// a PDF whose text is text. The review window and quelvo-sleep write the
// same one.
#include "Agreement.h"
#include "Consensus.h"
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
  bool columns = false; // the value is columns of fixed width, for a fixed-pitch font
};

// The night's figures, then the event densities when there are some.
// Minutes and percents with one decimal, "—" for a figure that does not
// exist; the lights as clock times when the start is known.
// With the scoring, once it keeps an arousal: its arousals inside the
// lights.
std::vector<FigureRow> FigureRows(const NightFigures &figures,
                                  const std::optional<CivilTime> &start = std::nullopt,
                                  const EventDensities *events = nullptr,
                                  const Scoring *scoring = nullptr);

// Another scorer's scoring compared with this one, named by its file.
struct ReportComparison {
  QString name;
  Agreement agreement;
};
// A panel of scorers judged, with their names (this scoring's first); the
// reason in place of the panel when it could not be judged.
struct ReportPanel {
  std::optional<Panel> panel;
  QStringList names;
  QString error;
};
// The rows of a comparison (the file, agreement, kappa, the confusion
// matrix in columns, F1) and of a panel (each scorer against the consensus
// of the others).
std::vector<FigureRow> ComparisonRows(const std::optional<ReportComparison> &comparison,
                                      const std::optional<ReportPanel> &panel);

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
  std::optional<ReportComparison> comparison;
  std::optional<ReportPanel> panel;
};

// The report as a PDF of one A4 page (two when the figures need them), for
// the caller to write whole. Needs a QGuiApplication for its texts; empty
// when it cannot be drawn.
QByteArray ReportPdf(const NightReport &report);

} // namespace quelvo::sleep
