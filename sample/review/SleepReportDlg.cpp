/*
 * Shows a night's figures as a two-column table and saves them as CSV or PDF, and the overview
 * picture as PNG. The constructor builds the whole dialog once and keeps the figures, picture and
 * document in members, which the buttons read later. Each button asks for a path and calls its
 * Save method; false brings up a message, while a cancelled file dialog does nothing. Figures and
 * document may each be missing on their own: the table and the CSV need the figures, the heading,
 * warnings and PDF the document.
 */
#include "review/SleepReportDlg.h"

#include "SleepOutput.h"
#include "common/MessageBox.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quelvo::review {
SleepReportDlg::SleepReportDlg(const std::optional<sleep::NightFigures> &figures,
                               const QString &error, QImage overview, const QString &recordingPath,
                               QWidget *parent,
                               const std::optional<sleep::ReportComparison> &comparison,
                               const std::optional<sleep::ReportPanel> &panel,
                               std::optional<sleep::NightReport> document)
    : QDialog(parent), m_figures(figures), m_overview(std::move(overview)),
      m_document(std::move(document)) {
  // Kept for the CSV alone; the table's comparison rows come straight from the arguments.
  if (comparison)
    m_agreement = comparison->agreement;
  // ReportPdf is given nothing but the document, so the comparison and panel go into it for the
  // PDF to have them.
  if (m_document) {
    m_document->comparison = comparison;
    m_document->panel = panel;
  }
  setWindowTitle("睡眠レポート");
  m_base = recordingPath;
  // Both endings are four characters long: night.EDF becomes night, and the CSV is offered as
  // night.report.csv. A name with another ending stays whole, and the suffix is added after it.
  if (m_base.endsWith(".edf", Qt::CaseInsensitive) || m_base.endsWith(".bdf", Qt::CaseInsensitive))
    m_base.chop(4);
  auto *layout = new QVBoxLayout(this);
  // The night it is, and what to know before trusting its figures.
  if (m_document) {
    QStringList about;
    if (m_document->start)
      about << "記録開始 " + QString::fromStdString(sleep::DateText(*m_document->start, 0)) + " " +
                   QString::fromStdString(sleep::ClockText(*m_document->start, 0));
    if (const QString subject = sleep::SubjectText(m_document->subject.toStdString());
        !subject.isEmpty())
      about << "被験者 " + subject;
    // With neither a start nor a subject there is no heading line at all.
    if (!about.isEmpty())
      layout->addWidget(new QLabel(about.join("    "), this));
    for (const QString &warning : sleep::ReportWarnings(m_document->scoring, m_document->figures)) {
      auto *label = new QLabel("注意: " + warning, this);
      label->setStyleSheet("color: #c03020;");
      label->setWordWrap(true);
      layout->addWidget(label);
    }
  }
  m_table = new QTableWidget(this);
  m_table->setColumnCount(2);
  m_table->setHorizontalHeaderLabels({"項目", "値"});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (figures) {
    // The rows the PDF holds too.
    const bool withDocument = m_document.has_value();
    // What the document cannot supply is passed as nullopt or null, so the figures can be listed
    // without a document.
    std::vector<sleep::FigureRow> rows =
        sleep::FigureRows(*figures, withDocument ? m_document->start : std::nullopt,
                          withDocument && m_document->events ? &*m_document->events : nullptr,
                          withDocument ? &m_document->scoring : nullptr);
    // The returned rows are a temporary that lives as long as the loop, so each can be moved out
    // of it.
    for (sleep::FigureRow &row : sleep::ComparisonRows(comparison, panel))
      rows.push_back(std::move(row));
    m_table->setRowCount(static_cast<int>(rows.size()));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const sleep::FigureRow &row = rows[static_cast<size_t>(r)];
      // The table takes ownership of the items set in it.
      m_table->setItem(r, 0, new QTableWidgetItem(row.label));
      auto *value = new QTableWidgetItem(row.value);
      value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (row.columns) // the confusion matrix's columns line up
        value->setFont(fixed);
      m_table->setItem(r, 1, value);
    }
    // Done once all texts and fonts are set, and before the widths are read below.
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Every row in sight where the screen allows, so that the comparison's
    // rows at the end are not hidden below a scroll bar.
    const int frame = 2 * m_table->frameWidth();
    int height = m_table->horizontalHeader()->sizeHint().height() + frame;
    for (int r = 0; r < m_table->rowCount(); ++r)
      height += m_table->rowHeight(r);
    const int width = m_table->columnWidth(0) + m_table->columnWidth(1) + frame + 24;
    const QRect screen = this->screen()->availableGeometry();
    // Capped by the space on the screen: with 1920 x 1080 available, the minimum is at most 1728 x
    // 810, and a longer table scrolls.
    m_table->setMinimumSize(std::min(width, screen.width() * 9 / 10),
                            std::min(height, screen.height() * 3 / 4));
    layout->addWidget(m_table);
  } else {
    // The table is already a child of the dialog but in no layout; unless hidden, it would show on
    // top of the error text.
    m_table->hide();
    layout->addWidget(new QLabel(error, this));
  }
  auto *buttons = new QHBoxLayout;
  auto *csv = new QPushButton("CSVで保存...", this);
  auto *png = new QPushButton("概観をPNGで保存...", this);
  auto *pdf = new QPushButton("PDFで保存...", this);
  auto *close = new QPushButton("閉じる", this);
  // Matches SaveCsv, which returns false without figures, as SavePdf does without a document. The
  // PNG button has no such condition.
  csv->setEnabled(figures.has_value());
  buttons->addWidget(csv);
  buttons->addWidget(png);
  buttons->addWidget(pdf);
  pdf->setEnabled(m_document.has_value());
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(csv, &QPushButton::clicked, this, [this] {
    const QString path =
        QFileDialog::getSaveFileName(this, "CSVで保存", m_base + ".report.csv", "CSV (*.csv)");
    // An empty path means the user cancelled, which is not reported as a failure.
    if (!path.isEmpty() && !SaveCsv(path))
      MessageBox::Show(this, "睡眠解析結果CSVファイルの出力に失敗しました。");
  });
  connect(png, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "概観をPNGで保存",
                                                      m_base + ".overview.png", "PNG (*.png)");
    if (!path.isEmpty() && !SaveOverview(path))
      MessageBox::Show(this, "画像の保存に失敗しました。");
  });
  connect(pdf, &QPushButton::clicked, this, [this] {
    const QString path =
        QFileDialog::getSaveFileName(this, "PDFで保存", m_base + ".report.pdf", "PDF (*.pdf)");
    if (!path.isEmpty() && !SavePdf(path))
      MessageBox::Show(this, "レポートのPDFファイルの出力に失敗しました。");
  });
  // Comes after all widgets are in place, so that the size hint counts them: a hint of 600 x 400
  // opens at 600 x 520.
  resize(std::max(420, sizeHint().width()), std::max(520, sizeHint().height()));
}

bool SleepReportDlg::SaveCsv(const QString &path) {
  if (!m_figures)
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // The agreement is null when nothing was compared.
  const std::string csv = sleep::FiguresCsv(*m_figures, m_agreement ? &*m_agreement : nullptr);
  file.write(csv.data(), static_cast<qint64>(csv.size()));
  // The result of write needs no check of its own: after a failed write, QSaveFile's commit
  // returns false and the target stays untouched.
  return file.commit();
}

// Both written whole under a temporary name and renamed, so that a failed
// write leaves the earlier file as it was.
bool SleepReportDlg::SaveOverview(const QString &path) {
  QSaveFile file(path);
  // The chain stops at the first failure, so commit is not reached with a half-written picture.
  return file.open(QIODevice::WriteOnly) && m_overview.save(&file, "PNG") && file.commit();
}

bool SleepReportDlg::SavePdf(const QString &path) {
  if (!m_document)
    return false;
  // Built before the file is opened; an empty result counts as failure and leaves the disk alone.
  const QByteArray pdf = sleep::ReportPdf(*m_document);
  QSaveFile file(path);
  return !pdf.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() &&
         file.commit();
}

} // namespace quelvo::review
