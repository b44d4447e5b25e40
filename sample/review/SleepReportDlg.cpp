#include "review/SleepReportDlg.h"

#include "SleepOutput.h"
#include "app/MessageBox.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quelvo::review {
namespace {

QString Minutes(std::optional<double> minutes) {
  return minutes ? QString::number(*minutes, 'f', 1) + " 分" : QString("—");
}

QString Percent(std::optional<double> percent) {
  return percent ? QString::number(*percent, 'f', 1) + " %" : QString("—");
}

} // namespace

SleepReportDlg::SleepReportDlg(const std::optional<sleep::NightFigures> &figures,
                               const QString &error, QImage overview, const QString &recordingPath,
                               QWidget *parent, const std::optional<sleep::Agreement> &agreement)
    : QDialog(parent), m_figures(figures), m_overview(std::move(overview)) {
  setWindowTitle("睡眠レポート");
  m_base = recordingPath;
  if (m_base.endsWith(".edf", Qt::CaseInsensitive) || m_base.endsWith(".bdf", Qt::CaseInsensitive))
    m_base.chop(4);
  auto *layout = new QVBoxLayout(this);
  m_table = new QTableWidget(this);
  m_table->setColumnCount(2);
  m_table->setHorizontalHeaderLabels({"項目", "値"});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (figures) {
    const sleep::NightFigures &f = *figures;
    std::vector<std::pair<QString, QString>> rows = {
        {"総就床時間 (TIB)", Minutes(f.tibMinutes)},
        {"入眠潜時 (SOL)", Minutes(f.solMinutes)},
        {"総睡眠時間 (TST)", Minutes(f.tstMinutes)},
        {"睡眠期間 (SPT)", Minutes(f.sptMinutes)},
        {"中途覚醒時間 (WASO)", Minutes(f.wasoMinutes)},
        {"睡眠効率 (SE)", Percent(f.sePercent)},
        {"レム潜時", Minutes(f.remLatencyMinutes)},
        {"覚醒回数", QString::number(f.awakenings) + " 回"},
        {"覚醒 (W)", Minutes(f.stageMinutes[0])},
        {"睡眠段階 N1", Minutes(f.stageMinutes[1]) + "  " + Percent(f.stagePercent[0])},
        {"睡眠段階 N2", Minutes(f.stageMinutes[2]) + "  " + Percent(f.stagePercent[1])},
        {"睡眠段階 N3", Minutes(f.stageMinutes[3]) + "  " + Percent(f.stagePercent[2])},
        {"レム睡眠 (R)", Minutes(f.stageMinutes[4]) + "  " + Percent(f.stagePercent[3])},
        {"未判定", Minutes(f.unscoredMinutes)},
    };
    if (agreement) {
      rows.emplace_back("比較したエポック", QString::number(agreement->epochs));
      rows.emplace_back("一致率", Percent(agreement->agreementPercent));
      rows.emplace_back("カッパ係数 (Cohen)", agreement->kappa
                                                  ? QString::number(*agreement->kappa, 'f', 3)
                                                  : QString("—"));
    }
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      m_table->setItem(r, 0, new QTableWidgetItem(rows[static_cast<size_t>(r)].first));
      auto *value = new QTableWidgetItem(rows[static_cast<size_t>(r)].second);
      value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_table->setItem(r, 1, value);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
  } else {
    m_table->hide();
    layout->addWidget(new QLabel(error, this));
  }
  auto *buttons = new QHBoxLayout;
  auto *csv = new QPushButton("CSVで保存...", this);
  auto *png = new QPushButton("概観をPNGで保存...", this);
  auto *close = new QPushButton("閉じる", this);
  csv->setEnabled(figures.has_value());
  buttons->addWidget(csv);
  buttons->addWidget(png);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(csv, &QPushButton::clicked, this, [this] {
    const QString path =
        QFileDialog::getSaveFileName(this, "CSVで保存", m_base + ".report.csv", "CSV (*.csv)");
    if (!path.isEmpty() && !SaveCsv(path))
      MessageBox::Show(this, "睡眠解析結果CSVファイルの出力に失敗しました。");
  });
  connect(png, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "概観をPNGで保存",
                                                      m_base + ".overview.png", "PNG (*.png)");
    if (!path.isEmpty() && !SaveOverview(path))
      MessageBox::Show(this, "画像の保存に失敗しました。");
  });
  resize(420, 520);
}

bool SleepReportDlg::SaveCsv(const QString &path) {
  if (!m_figures)
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  const std::string csv = sleep::FiguresCsv(*m_figures);
  file.write(csv.data(), static_cast<qint64>(csv.size()));
  return file.commit();
}

bool SleepReportDlg::SaveOverview(const QString &path) { return m_overview.save(path, "PNG"); }

} // namespace quelvo::review
