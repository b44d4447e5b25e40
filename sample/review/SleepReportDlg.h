#pragma once

// "睡眠レポート": the night's figures of the scoring under review, in
// Japanese, with buttons that save them as CSV, the overview as PNG and the
// report as a PDF document.
#include "Agreement.h"
#include "Consensus.h"
#include "NightFigures.h"
#include "plot/NightReport.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <optional>

class QTableWidget;

namespace quelvo::review {

class SleepReportDlg : public QDialog {
  Q_OBJECT
public:
  // `error` in place of the figures when the scoring has none (nothing
  // scored and no lights).
  // With `comparison`, the rows of a second scorer's agreement follow; with
  // `panel`, each scorer's against the consensus of the others; the PDF
  // holds the same rows. `document` is what "PDFで保存..." writes (the
  // figures' start and events are its own).
  SleepReportDlg(const std::optional<sleep::NightFigures> &figures, const QString &error,
                 QImage overview, const QString &recordingPath, QWidget *parent = nullptr,
                 const std::optional<sleep::ReportComparison> &comparison = {},
                 const std::optional<sleep::ReportPanel> &panel = {},
                 std::optional<sleep::NightReport> document = {});

  QTableWidget *Table() const { return m_table; }
  // The files the buttons write, without asking where (for tests).
  bool SaveCsv(const QString &path);
  bool SaveOverview(const QString &path);
  bool SavePdf(const QString &path);

private:
  std::optional<sleep::NightFigures> m_figures;
  std::optional<sleep::Agreement> m_agreement;
  QImage m_overview;
  std::optional<sleep::NightReport> m_document;
  QString m_base; // the recording's path without ".edf"
  QTableWidget *m_table = nullptr;
};

} // namespace quelvo::review
