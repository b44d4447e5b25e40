/*
 * Turns the figures of a scored night into rows of label, key and formatted value, and lays them
 * out with warnings and the night's picture as an A4 PDF held in memory. The row and warning
 * builders only make text from what they are given; ReportPdf calls them and does the drawing.
 * There one vertical position, `y`, runs down the page and each block moves it on by its own
 * height, so the blocks have to be drawn in reading order. Pages break only inside the tables of
 * rows, which come last.
 */
#include "NightReport.h"

#include "plot/NightPicture.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>

namespace quelvo::sleep {
namespace {

// A missing value becomes a dash, so that it can't be read as a measured 0. Plain doubles convert
// to the optional and always show a number.
QString Minutes(std::optional<double> minutes) {
  return minutes ? QString::number(*minutes, 'f', 1) + " 分" : QString("—");
}

QString Percent(std::optional<double> percent) {
  return percent ? QString::number(*percent, 'f', 1) + " %" : QString("—");
}

QString PerMinute(std::optional<double> density) {
  return density ? QString::number(*density, 'f', 2) + " /分" : QString("—");
}

// `seconds` counts from `start`: 5400 with a start gives the clock time one and a half hours
// later, then "(5400 s)"; without a start only "5400 s" is left.
QString Moment(double seconds, const std::optional<CivilTime> &start) {
  const QString text = QString::number(seconds, 'f', 0) + " s";
  return start ? QString::fromStdString(ClockText(*start, seconds)) + "  (" + text + ")" : text;
}

} // namespace

// `events` and `scoring` may be null, which leaves out the rows that depend on them; the rows of
// the first list are there for every night.
std::vector<FigureRow> FigureRows(const NightFigures &f, const std::optional<CivilTime> &start,
                                  const EventDensities *events, const Scoring *scoring) {
  // `stageMinutes` begins with W but `stagePercent` begins with N1, so the two indices in a row
  // differ by one: N2 takes `stageMinutes[2]` and `stagePercent[1]`.
  std::vector<FigureRow> rows = {
      {"消灯", "lights_off_s", Moment(f.lightsOff, start)},
      {"点灯", "lights_on_s", Moment(f.lightsOn, start)},
      {"総就床時間 (TIB)", "TIB_min", Minutes(f.tibMinutes)},
      {"入眠潜時 (SOL)", "SOL_min", Minutes(f.solMinutes)},
      {"持続睡眠潜時 (LPS)", "LPS_min", Minutes(f.lpsMinutes)},
      {"総睡眠時間 (TST)", "TST_min", Minutes(f.tstMinutes)},
      {"睡眠期間 (SPT)", "SPT_min", Minutes(f.sptMinutes)},
      {"中途覚醒時間 (WASO)", "WASO_min", Minutes(f.wasoMinutes)},
      {"睡眠効率 (SE)", "SE_percent", Percent(f.sePercent)},
      {"レム潜時", "REM_latency_min", Minutes(f.remLatencyMinutes)},
      {"覚醒回数", "awakenings", QString::number(f.awakenings) + " 回"},
      {"覚醒 (W)", "W_min", Minutes(f.stageMinutes[0])},
      {"睡眠段階 N1", "N1_min, N1_percent",
       Minutes(f.stageMinutes[1]) + "  " + Percent(f.stagePercent[0])},
      {"睡眠段階 N2", "N2_min, N2_percent",
       Minutes(f.stageMinutes[2]) + "  " + Percent(f.stagePercent[1])},
      {"睡眠段階 N3", "N3_min, N3_percent",
       Minutes(f.stageMinutes[3]) + "  " + Percent(f.stagePercent[2])},
      {"レム睡眠 (R)", "R_min, R_percent",
       Minutes(f.stageMinutes[4]) + "  " + Percent(f.stagePercent[3])},
      {"未判定", "unscored_min", Minutes(f.unscoredMinutes)},
  };
  if (events) {
    rows.push_back({"紡錘波 (N2)", "spindles_N2_per_min", PerMinute(events->spindlesN2)});
    rows.push_back({"紡錘波 (N3)", "spindles_N3_per_min", PerMinute(events->spindlesN3)});
    rows.push_back({"徐波 (N2)", "slow_waves_N2_per_min", PerMinute(events->slowWavesN2)});
    rows.push_back({"徐波 (N3)", "slow_waves_N3_per_min", PerMinute(events->slowWavesN3)});
  }
  // Arousals are marked by hand: a night with none marked has no count.
  const auto arousal = [](const ScoredEvent &e) { return e.text == AROUSAL_TEXT; };
  // This test looks at the whole scoring, the count below only at the time between lights off and
  // on. Arousals marked only outside that time therefore give a row with 0, not a missing row.
  if (scoring && std::any_of(scoring->events.begin(), scoring->events.end(), arousal)) {
    const auto inside =
        std::count_if(scoring->events.begin(), scoring->events.end(), [&](const ScoredEvent &e) {
          // Only the onset decides: an arousal that starts just before lights on counts even if it
          // lasts beyond, one that starts exactly at lights on does not.
          return arousal(e) && e.onset >= f.lightsOff && e.onset < f.lightsOn;
        });
    // No JSON or CSV gives this figure: it has no key.
    rows.push_back({"覚醒反応 (消灯中)", "", QString::number(inside) + " 回"});
  }
  return rows;
}

// The two parts are independent of each other. With neither present the list is empty, and
// ReportPdf then leaves out the section with its title.
std::vector<FigureRow> ComparisonRows(const std::optional<ReportComparison> &comparison,
                                      const std::optional<ReportPanel> &panel) {
  std::vector<FigureRow> rows;
  const auto number = [](std::optional<double> value) {
    return value ? QString::number(*value, 'f', 3) : QString("—");
  };
  if (comparison) {
    const Agreement &a = comparison->agreement;
    rows.push_back({"比較した判定", "", comparison->name});
    rows.push_back({"比較したエポック", "epochs", QString::number(a.epochs)});
    rows.push_back({"一致率", "agreement_percent", Percent(a.agreementPercent)});
    rows.push_back({"カッパ係数 (Cohen)", "kappa", number(a.kappa)});
    // Each count right-aligned in a column of its own width.
    QString header;
    // The header and the rows below must come out equally long, because ReportPdf aligns values to
    // the right and sets these in a fixed-width font (the `true` at the end). Both use six
    // characters a stage, then the bar and seven more: five spaces and "F1" here, two spaces and a
    // five-character number there.
    for (const Stage stage : STAGES)
      header += QString("%1").arg(StageName(stage), 6);
    rows.push_back({"混同行列 (行: この判定)", "confusion", header + "  |     F1", true});
    for (size_t r = 0; r < STAGE_COUNT; ++r) {
      QString cells;
      for (size_t c = 0; c < STAGE_COUNT; ++c)
        cells += QString("%1").arg(a.confusion[r][c], 6);
      rows.push_back({QString("    %1").arg(StageName(STAGES[r])), "",
                      cells + "  |  " + QString("%1").arg(number(a.f1[r]), 5), true});
    }
  }
  if (panel) {
    if (!panel->panel)
      rows.push_back({"合議との比較", "", panel->error});
    else
      rows.push_back({"合議で判定したエポック", "epochs", QString::number(panel->panel->epochs)});
    // The condition on `panel->panel` skips the loop when there is no panel result, so the error
    // row stands alone.
    for (size_t i = 0; panel->panel && i < panel->panel->scorers.size(); ++i) {
      const PanelScorer &s = panel->panel->scorers[i];
      const Judgement &j = s.judgement;
      rows.push_back({"合議との一致: " + panel->names.value(static_cast<qsizetype>(i)), "",
                      QString("%1  κ %2  F1 %3  順位 %4")
                          .arg(Percent(j.accuracyPercent), number(j.kappa),
                               QString::number(j.f1Weighted, 'f', 3), QString::number(s.rank))});
    }
  }
  return rows;
}

// At most one warning about the lights is given, so the case where both are missing has to be
// tested first.
QStringList ReportWarnings(const Scoring &scoring, const NightFigures &figures) {
  QStringList warnings;
  if (!scoring.lightsOff && !scoring.lightsOn)
    warnings << "消灯と点灯が記録されていないため、最初の判定済みエポックの始まりから"
                "最後の判定済みエポックの終わりまでを使っています。";
  else if (!scoring.lightsOff)
    warnings << "消灯が記録されていないため、最初の判定済みエポックの始まりを使っています。";
  else if (!scoring.lightsOn)
    warnings << "点灯が記録されていないため、最後の判定済みエポックの終わりを使っています。";
  // The first condition also guards the division below. Half is not yet enough: of 480 minutes in
  // bed, 240 unscored give no warning, 264 give one with 55 %.
  if (figures.tibMinutes > 0 && figures.unscoredMinutes > figures.tibMinutes / 2)
    warnings << QString("消灯から点灯までの %1 % が未判定です。")
                    .arg(100 * figures.unscoredMinutes / figures.tibMinutes, 0, 'f', 0);
  return warnings;
}

// Drops the parts that are exactly "X" and joins the rest with single spaces: "X F X Name" gives
// "F Name". If nothing is left the text is empty, and ReportPdf writes no subject line.
QString SubjectText(const std::string &patient) {
  QStringList known;
  for (const QString &part : QString::fromStdString(patient).simplified().split(' '))
    if (!part.isEmpty() && part != "X")
      known << part;
  return known.join(' ');
}

// Returns empty bytes when the painter can't begin or end on the writer, so callers can tell
// failure by an empty result.
QByteArray ReportPdf(const NightReport &report) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // A point a unit: A4 is 595 x 842.
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // Without page margins, coordinates start at the paper's edge; MARGIN alone keeps the border.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setCreator("Quelvo");
  writer.setTitle("睡眠レポート " + report.name);
  QPainter p;
  if (!p.begin(&writer))
    return {};
  constexpr int MARGIN = 40, WIDTH = 595 - 2 * MARGIN, PAGE_BOTTOM = 842 - MARGIN;
  // Pixel sizes equal points here because of the resolution set above. Bold is set on every call,
  // so a plain `font(10)` ends the bold of a heading.
  const auto font = [&](int points, bool bold = false) {
    QFont f = p.font();
    f.setPixelSize(points);
    f.setBold(bold);
    p.setFont(f);
  };
  int y = MARGIN;
  font(18, true);
  p.drawText(QRect(MARGIN, y, WIDTH, 24), Qt::AlignLeft | Qt::AlignVCenter, "睡眠レポート");
  font(10);
  p.drawText(QRect(MARGIN, y, WIDTH, 24), Qt::AlignRight | Qt::AlignVCenter, report.name);
  y += 30;
  QStringList about;
  if (report.start)
    about << "記録開始 " + QString::fromStdString(DateText(*report.start, 0)) + " " +
                 QString::fromStdString(ClockText(*report.start, 0));
  if (const QString subject = SubjectText(report.subject.toStdString()); !subject.isEmpty())
    about << "被験者 " + subject;
  about << "消灯 " + Moment(report.figures.lightsOff, report.start)
        << "点灯 " + Moment(report.figures.lightsOn, report.start);
  for (const QString &line : about) {
    p.drawText(QRect(MARGIN, y, WIDTH, 14), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += 15;
  }
  p.setPen(QColor(0xc0, 0x30, 0x20));
  for (const QString &line : ReportWarnings(report.scoring, report.figures)) {
    // A warning longer than the page goes on over the next lines.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect box = p.boundingRect(QRect(MARGIN, y, WIDTH, 200), flags, "注意: " + line);
    p.drawText(QRect(MARGIN, y, WIDTH, box.height()), flags, "注意: " + line);
    y += std::max(15, box.height() + 1);
  }
  p.setPen(Qt::black);
  y += 8;

  // The overview, drawn larger and scaled down so that its texts are small.
  constexpr double SCALE = 0.6;
  const int overviewHeight = report.night ? 270 : 160;
  p.save();
  p.translate(MARGIN, y);
  p.scale(SCALE, SCALE);
  // The canvas is enlarged by what the scale takes away: 515 x 270 on the page is painted as 858 x
  // 450, and a 13 pixel label comes out at 7.8 points.
  const QSize canvas(static_cast<int>(WIDTH / SCALE), static_cast<int>(overviewHeight / SCALE));
  if (report.night)
    PaintNight(p, canvas, *report.night, report.scoring, QString());
  else
    PaintScoring(p, canvas, report.scoring, QString());
  p.restore();
  y += overviewHeight + 14;

  // The figures, then the comparison with other scorers: the label, the
  // key in small grey type, the value.
  constexpr int ROW = 16;
  const auto section = [&](const QString &title, const std::vector<FigureRow> &rows) {
    if (rows.empty())
      return;
    // A section that fits on a page is not split over two.
    const int height = 20 + ROW * static_cast<int>(rows.size());
    // The second condition keeps a section too long for any page from leaving the rest of this one
    // blank; it starts here and breaks between rows. A page holds the title and 46 rows: 20 + 46 *
    // 16 = 756 of 762 units.
    if (y + height > PAGE_BOTTOM && MARGIN + height <= PAGE_BOTTOM) {
      writer.newPage();
      y = MARGIN;
    }
    font(11, true);
    p.drawText(QRect(MARGIN, y, WIDTH, 16), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += 20;
    for (const FigureRow &row : rows) {
      // Reached only by sections longer than a page; the title is not repeated on the next one.
      if (y + ROW > PAGE_BOTTOM) {
        writer.newPage();
        y = MARGIN;
      }
      p.setPen(QColor(0xee, 0xee, 0xee));
      p.drawLine(MARGIN, y + ROW - 1, MARGIN + WIDTH, y + ROW - 1);
      p.setPen(Qt::black);
      font(10);
      // A label without a key (a scorer's file name) may use the key's room.
      p.drawText(QRect(MARGIN, y, row.key.isEmpty() ? 215 : 170, ROW),
                 Qt::AlignLeft | Qt::AlignVCenter, row.label);
      if (row.columns) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(10);
        p.setFont(fixed);
      }
      p.drawText(QRect(MARGIN + 220, y, WIDTH - 220, ROW), Qt::AlignRight | Qt::AlignVCenter,
                 row.value);
      font(7);
      p.setPen(QColor(0x70, 0x70, 0x70));
      p.drawText(QRect(MARGIN + 172, y, 140, ROW), Qt::AlignLeft | Qt::AlignVCenter, row.key);
      p.setPen(Qt::black);
      y += ROW;
    }
    y += 10;
  };
  section("夜の指標", FigureRows(report.figures, report.start,
                                 report.events ? &*report.events : nullptr, &report.scoring));
  section("ほかの判定との比較", ComparisonRows(report.comparison, report.panel));
  // Ending the painter completes the PDF in `bytes`, so it must come before they are returned.
  if (!p.end())
    return {};
  return bytes;
}

} // namespace quelvo::sleep
