// The review window on the offscreen platform: a night the recorder wrote,
// paged and scored by keys, saved at once and read back through EDFlib, its
// report against the sleep library's figures.
#include "Agreement.h"
#include "Consensus.h"
#include "EdfReader.h"
#include "HandMadeEdf.h"
#include "NightFigures.h"
#include "Recorder.h"
#include "ScoringFiles.h"
#include "TempDir.h"
#include "common/MessageBox.h"
#include "plot/NightPicture.h"
#include "review/EpochPage.h"
#include "review/KeysHelp.h"
#include "review/NightOverview.h"
#include "review/ReviewWindow.h"
#include "review/ScoringSaver.h"
#include "review/SleepReportDlg.h"
#include "simulator/StagedNight.h"

#include <QAction>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

using namespace quelvo;
using quelvo::sleep::Stage;

namespace {

// Frames `from` to `to` (seconds), 10 Hz in the EEG and 40 Hz in the EMG,
// with a lights off marker after 20 s, as the recorder writes them.
void AppendSeconds(recording::Recorder &recorder, int from, int to) {
  const auto start = recording::Recorder::Clock::now() - std::chrono::seconds(from);
  float samples[2 * 128];
  for (int k = from; k < to; ++k) {
    for (int i = 0; i < 128; ++i) {
      const double s = k + i / 128.0;
      samples[i] = static_cast<float>(50 * std::sin(2 * M_PI * 10 * s));
      samples[128 + i] = static_cast<float>(20 * std::sin(2 * M_PI * 40 * s));
    }
    recorder.AppendFrame(k, 0, samples, start + std::chrono::seconds(k + 1));
    if (k == 20) {
      ASSERT_TRUE(recorder.Annotate("Lights off"));
    }
  }
}

std::unique_ptr<recording::Recorder>
StartRecording(const std::string &path, const recording::RecordingOptions &options = {}) {
  std::string error;
  auto recorder = recording::Recorder::Open(path, options, error);
  EXPECT_TRUE(recorder) << error;
  return recorder;
}

void WriteNight(const std::string &path, int seconds) {
  auto recorder = StartRecording(path);
  ASSERT_TRUE(recorder);
  AppendSeconds(*recorder, 0, seconds);
  ASSERT_TRUE(recorder->Close());
}

QAction *Action(QWidget *window, const QString &text) {
  for (QAction *action : window->findChildren<QAction *>())
    if (action->text() == text)
      return action;
  return nullptr;
}

// The text of the report's PDF as pdftotext, an independent reader, finds
// it; null without pdftotext.
QString PdfText(review::SleepReportDlg *report, const std::string &path) {
  const QString pdf = QString::fromStdString(path);
  EXPECT_TRUE(report->SavePdf(pdf));
  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  if (!text.waitForFinished(20000) || text.exitStatus() != QProcess::NormalExit)
    return {};
  return QString::fromUtf8(text.readAllStandardOutput());
}

class Review : public ::testing::Test {
protected:
  Review() {
    MessageBox::SetHook(
        [this](const QString &, const QString &text, MessageBox::Icon) { boxes.push_back(text); });
  }
  ~Review() override {
    MessageBox::SetHook(nullptr);
    QSettings().clear(); // the page length and filters a window leaves
  }
  std::string Path(const char *name) const { return dir.Path(name); }
  // The window on `path` as the user opens it; null, with the message
  // shown, when it does not open.
  std::unique_ptr<review::ReviewWindow> Open(const std::string &path) {
    std::unique_ptr<review::ReviewWindow> window(
        review::ReviewWindow::Open(QString::fromStdString(path)));
    EXPECT_TRUE(window) << (boxes.empty() ? "" : boxes.back().toStdString());
    return window;
  }

  test::TempDir dir;
  std::vector<QString> boxes;
};

TEST_F(Review, KeysScoreTheEpochShownAndSaveAtOnce) {
  const std::string night = Path("night.edf");
  WriteNight(night, 130); // four whole epochs and a part
  const auto owned = Open(night);
  ASSERT_TRUE(owned);
  review::ReviewWindow *window = owned.get();
  EXPECT_EQ(window->windowTitle(), "記録の閲覧 — night.edf");
  EXPECT_EQ(window->Caption()->text(), "0 / 5 エポック");
  EXPECT_DOUBLE_EQ(window->Night().rateHz, 128.0);
  EXPECT_EQ(window->Night().eeg.size(), 130u * 128);

  // Stage keys score the current epoch and move on; arrows only move.
  QTest::keyClick(window, Qt::Key_2);
  QTest::keyClick(window, Qt::Key_W);
  QTest::keyClick(window, Qt::Key_Right);
  QTest::keyClick(window, Qt::Key_R);
  EXPECT_EQ(window->Epoch(), 4u);
  QTest::keyClick(window, Qt::Key_Left);
  QTest::keyClick(window, Qt::Key_3);
  EXPECT_EQ(window->Epoch(), 4u);
  QTest::keyClick(window, Qt::Key_End);
  QTest::keyClick(window, Qt::Key_5); // stays on the last epoch
  EXPECT_EQ(window->Epoch(), 4u);
  const std::vector<Stage> scored = {Stage::N2, Stage::W, Stage::Unscored, Stage::N3, Stage::R};
  EXPECT_EQ(window->Edits().Scoring().stages, scored);
  EXPECT_EQ(window->Caption()->text(), "4 / 5 エポック");

  // Saved as each key came: the file beside the recording, read by EDFlib,
  // once the saver's thread has written it.
  const std::string saved = Path("night.scoring.edf");
  EXPECT_EQ(window->Edits().Flush(), "");
  EXPECT_EQ(sleep::ReadScoring(saved).stages, scored);
  // The recording's lights off came along and is saved with the scoring.
  ASSERT_TRUE(sleep::ReadScoring(saved).lightsOff.has_value());
  EXPECT_NEAR(*sleep::ReadScoring(saved).lightsOff, 21.2, 1.0);

  // Undo and redo, saved too.
  ASSERT_NE(Action(window, "元に戻す"), nullptr);
  Action(window, "元に戻す")->trigger();
  window->Edits().Flush();
  EXPECT_EQ(sleep::ReadScoring(saved).stages[4], Stage::Unscored);
  Action(window, "やり直し")->trigger();
  window->Edits().Flush();
  EXPECT_EQ(sleep::ReadScoring(saved).stages[4], Stage::R);
  // Undo and redo go to the epoch they change.
  window->GoTo(0);
  Action(window, "元に戻す")->trigger();
  EXPECT_EQ(window->Epoch(), 4u);
  window->GoTo(0);
  Action(window, "やり直し")->trigger();
  EXPECT_EQ(window->Epoch(), 4u);

  // Lights at the current epoch's start; Home goes to the first epoch.
  window->GoTo(1);
  Action(window, "消灯をここに")->trigger();
  QTest::keyClick(window, Qt::Key_Home);
  EXPECT_EQ(window->Epoch(), 0u);
  window->GoTo(4);
  Action(window, "点灯をここに")->trigger();
  window->Edits().Flush();
  const sleep::Scoring back = sleep::ReadScoring(saved);
  EXPECT_EQ(back.lightsOff, std::optional<double>(30));
  EXPECT_EQ(back.lightsOn, std::optional<double>(120));
  // Lights on before lights off is refused, with the reason.
  window->GoTo(0);
  Action(window, "点灯をここに")->trigger();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "点灯は消灯より後にしてください。");
  window->Edits().Flush();
  EXPECT_EQ(sleep::ReadScoring(saved).lightsOn, std::optional<double>(120));

  // The report shows the library's figures of what was saved.
  const sleep::NightFigures figures = sleep::ComputeFigures(back);
  review::SleepReportDlg *report = window->MakeReport(); // the window's child
  QTableWidget *table = report->Table();
  const auto row = [&](const QString &label) {
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->item(r, 0)->text() == label)
        return table->item(r, 1)->text();
    return QString("(no row %1)").arg(label);
  };
  EXPECT_EQ(row("総就床時間 (TIB)"), QString::number(figures.tibMinutes, 'f', 1) + " 分");
  EXPECT_EQ(row("総睡眠時間 (TST)"), QString::number(figures.tstMinutes, 'f', 1) + " 分");
  EXPECT_EQ(row("睡眠効率 (SE)"), QString::number(figures.sePercent, 'f', 1) + " %");
  EXPECT_EQ(row("覚醒回数"), QString::number(figures.awakenings) + " 回");
  EXPECT_DOUBLE_EQ(figures.tibMinutes, 1.5);
  // Between the lights lie epochs 1-3 (W, unscored, N3): half a minute of sleep.
  EXPECT_DOUBLE_EQ(figures.tstMinutes, 0.5);
  const std::string csv = Path("report.csv");
  ASSERT_TRUE(report->SaveCsv(QString::fromStdString(csv)));
  std::ifstream in(csv);
  std::string header;
  ASSERT_TRUE(std::getline(in, header));
  EXPECT_NE(header.find("TST_min"), std::string::npos);

  // The same figures in the PDF, as an independent reader finds its text.
  const QString read = PdfText(report, Path("report.pdf"));
  if (read.isNull())
    GTEST_SKIP() << "pdftotext (poppler-utils) is not there to read the PDF";
  EXPECT_TRUE(read.contains("睡眠レポート") && read.contains("TST_min")) << read.toStdString();
  EXPECT_TRUE(read.contains(QString::number(figures.tstMinutes, 'f', 1) + " 分"));
  EXPECT_TRUE(read.contains(QString::number(figures.tibMinutes, 'f', 1) + " 分"));
}

TEST_F(Review, F1ListsTheKeysAndEachStageKeyListedScoresAsItSays) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  ASSERT_NE(Action(window.get(), "キー操作"), nullptr);
  EXPECT_EQ(Action(window.get(), "キー操作")->shortcut(), QKeySequence(Qt::Key_F1));
  Action(window.get(), "キー操作")->trigger();
  QDialog *help = nullptr;
  for (QDialog *d : window->findChildren<QDialog *>())
    if (d->windowTitle() == "キー操作")
      help = d;
  ASSERT_NE(help, nullptr);
  const QTableWidget *table = help->findChild<QTableWidget *>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), static_cast<int>(review::ReviewKeys().size()));
  // Each key of a stage row scores the stage its text names, then moves on.
  const std::map<QString, std::pair<Qt::Key, Stage>> keys = {
      {"W", {Qt::Key_W, Stage::W}},  {"0", {Qt::Key_0, Stage::W}},
      {"1", {Qt::Key_1, Stage::N1}}, {"2", {Qt::Key_2, Stage::N2}},
      {"3", {Qt::Key_3, Stage::N3}}, {"R", {Qt::Key_R, Stage::R}},
      {"5", {Qt::Key_5, Stage::R}},  {"Backspace", {Qt::Key_Backspace, Stage::Unscored}},
      {"4", {Qt::Key_4, Stage::N3}}, {"M", {Qt::Key_M, Stage::Unscored}}};
  int tried = 0;
  for (int r = 0; r < table->rowCount(); ++r)
    for (const QString &key : table->item(r, 0)->text().split(" / ")) {
      const auto found = keys.find(key);
      if (found == keys.end())
        continue;
      const QString meaning = table->item(r, 1)->text();
      const Stage stage = found->second.second;
      EXPECT_TRUE(stage == Stage::Unscored ? meaning.contains("未判定")
                                           : meaning.contains(sleep::StageName(stage)))
          << meaning.toStdString();
      window->GoTo(0);
      QTest::keyClick(window.get(), found->second.first);
      EXPECT_EQ(window->Edits().Scoring().stages[0], stage) << key.toStdString();
      EXPECT_EQ(window->Epoch(), 1u);
      ++tried;
    }
  EXPECT_EQ(tried, 10);
  // Each shortcut listed is one of the window's actions.
  std::vector<QKeySequence> shortcuts;
  for (const QAction *action : window->findChildren<QAction *>())
    for (const QKeySequence &shortcut : action->shortcuts())
      shortcuts.push_back(shortcut);
  int listed = 0;
  for (int r = 0; r < table->rowCount(); ++r) {
    const QString key = table->item(r, 0)->text();
    if (!key.startsWith("Ctrl+") && key != "Delete" && key != "F1")
      continue;
    ++listed;
    EXPECT_NE(std::find(shortcuts.begin(), shortcuts.end(), QKeySequence(key)), shortcuts.end())
        << key.toStdString();
  }
  EXPECT_GE(listed, 8);
  help->close();
  // The 判定 menu scores as the keys do.
  window->GoTo(2);
  ASSERT_NE(Action(window.get(), "N3\t3 / 4"), nullptr);
  Action(window.get(), "N3\t3 / 4")->trigger();
  EXPECT_EQ(window->Edits().Scoring().stages[2], Stage::N3);
  EXPECT_EQ(window->Epoch(), 3u);
}

TEST_F(Review, ReopenedANightGoesOnWhereItsScoringStoppedWithTheLastPageAndFilters) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  {
    const auto window = Open(night);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Epoch(), 0u);
    EXPECT_EQ(window->PageSeconds(), 30);
    QTest::keyClick(window.get(), Qt::Key_W);
    QTest::keyClick(window.get(), Qt::Key_1);
    QTest::keyClick(window.get(), Qt::Key_2);
    window->SetPageSeconds(60);
    window->SetFilters(FilterChoice{50, {0.3, 35}, {10, 0}});
    EXPECT_EQ(window->Edits().Flush(), "");
    ASSERT_NE(Action(window.get(), "記録を開く..."), nullptr);
    EXPECT_EQ(Action(window.get(), "記録を開く...")->shortcut(), QKeySequence(QKeySequence::Open));
  }
  const auto again = Open(night);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Epoch(), 3u);
  EXPECT_EQ(again->PageSeconds(), 60);
  EXPECT_EQ(again->Filters(), (FilterChoice{50, {0.3, 35}, {10, 0}}));
}

// Each channel's voltage range: halved and doubled by its keys through the
// presets, checked in its menu, drawn, and kept for the next window.
TEST_F(Review, EachChannelsRangeStepsByItsKeysAndIsKeptForTheNextWindow) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  const auto key = [](review::ReviewWindow *window, const char *keys) {
    for (QAction *action : window->findChildren<QAction *>())
      if (action->shortcut() == QKeySequence(keys)) {
        action->trigger();
        return;
      }
    ADD_FAILURE() << "no action for " << keys;
  };
  {
    const auto window = Open(night);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Range(0), 100);
    key(window.get(), "Ctrl+Down");
    EXPECT_EQ(window->Range(0), 200);
    key(window.get(), "Ctrl+Down"); // 400 is no preset: the next one up
    EXPECT_EQ(window->Range(0), 500);
    key(window.get(), "Ctrl+Up");
    EXPECT_EQ(window->Range(0), 200);
    key(window.get(), "Ctrl+Shift+Up");
    key(window.get(), "Ctrl+Shift+Up");
    EXPECT_EQ(window->Range(1), 20);
    EXPECT_EQ(window->Page()->EegRange(), 200);
    EXPECT_EQ(window->Page()->EmgRange(), 20);
    ASSERT_NE(Action(window.get(), "±200μV"), nullptr);
    EXPECT_TRUE(Action(window.get(), "±200μV")->isChecked());
    for (int k = 0; k < 5; ++k)
      key(window.get(), "Ctrl+Shift+Up"); // no smaller range than the smallest
    EXPECT_EQ(window->Range(1), 10);
  }
  const auto again = Open(night);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Range(0), 200);
  EXPECT_EQ(again->Range(1), 10);
  EXPECT_EQ(again->Page()->EegRange(), 200);
}

TEST_F(Review, TheReportWarnsOfMissingLightsAndAWindowMostlyUnscored) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300); // lights off recorded at about 21 s, lights on not
  const auto window = Open(night);
  ASSERT_TRUE(window);
  for (int k = 0; k < 3; ++k)
    QTest::keyClick(window.get(), Qt::Key_2);
  const auto warnings = [&] {
    QStringList found;
    review::SleepReportDlg *report = window->MakeReport();
    for (const QLabel *label : report->findChildren<QLabel *>())
      if (label->text().startsWith("注意: "))
        found << label->text();
    delete report;
    return found;
  };
  EXPECT_EQ(warnings(), QStringList{"注意: 点灯が記録されていないため、最後の判定済みエポックの"
                                    "終わりを使っています。"});
  // Lights on at epoch 9: 3 of about 8 epochs between the lights are scored.
  window->GoTo(9);
  Action(window.get(), "点灯をここに")->trigger();
  const QStringList late = warnings();
  ASSERT_EQ(late.size(), 1);
  EXPECT_TRUE(late[0].startsWith("注意: 消灯から点灯までの ") &&
              late[0].endsWith("% が未判定です。"))
      << late[0].toStdString();
  EXPECT_EQ(sleep::SubjectText("X X X X"), "");
  EXPECT_EQ(sleep::SubjectText("P-0042 F X Hanako_S"), "P-0042 F Hanako_S");
}

TEST_F(Review, ALongerPageFramesTheScoredEpochAndLabelsWholeSecondsOfTheClock) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300); // it starts at whatever second the clock shows
  const auto window = Open(night);
  ASSERT_TRUE(window);
  window->resize(1000, 700);
  const auto framed = [&] {
    const QImage page = window->Page()->grab().toImage();
    long blue = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        blue += page.pixelColor(x, y) == QColor(30, 90, 200);
    return blue;
  };
  window->GoTo(3);
  EXPECT_EQ(framed(), 0); // a 30-s page is the epoch itself
  window->SetPageSeconds(60);
  EXPECT_GT(framed(), 200);
  // Labels every 10 s on a 60-s page, each on a whole 10 s of the clock.
  const review::EpochPage *page = window->Page();
  const std::vector<long> marks = page->ClockMarks(10);
  // 61 whole seconds (75 to 135): six marks, seven when both ends fall on them.
  ASSERT_GE(marks.size(), 6u);
  ASSERT_LE(marks.size(), 7u);
  for (const long s : marks) {
    const std::string clock = sleep::ClockText(*window->Night().start, static_cast<double>(s));
    EXPECT_EQ(clock.back(), '0') << clock;
  }
}

// The simulator's staged night, recorded: 40 minutes from lights off (W, N1,
// then N2 from minute 17 and N3 from minute 35).
void WriteStagedNight(const std::string &path, int seconds) {
  auto recorder = StartRecording(path);
  ASSERT_TRUE(recorder);
  const auto start = recording::Recorder::Clock::now();
  uint64_t random = 3;
  float samples[2 * 128];
  for (int k = 0; k < seconds; ++k) {
    const auto second = quelvo::receiver::StagedNightSecond(k, random);
    for (int i = 0; i < 128; ++i) {
      samples[i] = static_cast<float>(second.eeg[static_cast<size_t>(i)]);
      samples[128 + i] = static_cast<float>(second.emg[static_cast<size_t>(i)]);
    }
    recorder->AppendFrame(k, 0, samples, start + std::chrono::seconds(k + 1));
  }
  ASSERT_TRUE(recorder->Close());
}

TEST_F(Review, DetectionFindsTheNightsSpindlesAndSlowWavesAndDrawsThem) {
  const std::string night = Path("staged.edf");
  WriteStagedNight(night, 40 * 60);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  ASSERT_NE(Action(window.get(), "紡錘波と徐波を検出"), nullptr);
  EXPECT_EQ(Action(window.get(), "紡錘波と徐波を検出")->shortcut(),
            QKeySequence(Qt::CTRL | Qt::Key_D));
  Action(window.get(), "紡錘波と徐波を検出")->trigger();
  for (int tries = 0; tries < 1200 && window->DetectingEvents(); ++tries)
    QTest::qWait(25);
  ASSERT_FALSE(window->DetectingEvents());
  ASSERT_TRUE(window->Events().has_value()) << (boxes.empty() ? "" : boxes.back().toStdString());
  const sleep::NightEvents &events = *window->Events();
  // Spindles come every sixth second of N2 (minutes 17 to 35): about 180.
  size_t inN2 = 0;
  for (const sleep::Spindle &s : events.spindles)
    inN2 += s.onset >= 17 * 60 && s.onset < 35 * 60;
  EXPECT_GT(inN2, 120u);
  EXPECT_LT(events.spindles.size() - inN2, 10u);
  // The N3 epochs' share of slow waves passes the rule's 20 %.
  ASSERT_EQ(events.slowWavePercent.size(), 80u);
  EXPECT_GT(events.slowWavePercent[75], 20);
  // The page's title tells the epoch's share and spindles; the page shades
  // the spindles of an N2 epoch.
  window->GoTo(75);
  EXPECT_EQ(window->Page()->Title().count("徐波 "), 1) << window->Page()->Title().toStdString();
  window->GoTo(40);
  EXPECT_TRUE(window->Page()->Title().contains(QString("紡錘波 %1").arg(events.epochSpindles[40])))
      << window->Page()->Title().toStdString();
  const QImage page = window->Page()->grab().toImage();
  long shaded = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      shaded += c.red() > 240 && c.green() > 200 && c.green() < 235 && c.blue() < 215;
    }
  EXPECT_GT(shaded, 500);
}

TEST_F(Review, APageGoesToAnEpochOrAClockTime) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->GoToText("7"));
  EXPECT_EQ(window->Epoch(), 6u);
  EXPECT_DOUBLE_EQ(window->Page()->From(), 180.0);
  const sleep::CivilTime start = window->Night().start.value();
  const int minute = (start.minute + 2) % 60;
  const QString clock = QString::asprintf(
      "%02d:%02d:%02d", (start.hour + (start.minute + 2) / 60) % 24, minute, start.second);
  EXPECT_TRUE(window->GoToText(clock));
  EXPECT_EQ(window->Epoch(), 4u);
  EXPECT_FALSE(window->GoToText("soon"));
  EXPECT_FALSE(window->GoToText("0"));
  // A page of 2 minutes is centred on the epoch where the night allows.
  window->SetPageSeconds(120);
  EXPECT_DOUBLE_EQ(window->Page()->From(), 120.0 - 45.0);
  EXPECT_DOUBLE_EQ(window->Page()->Length(), 120.0);
}

TEST_F(Review, APageDrawsTheRecordedSamplesUnlessFiltered) {
  const std::string night = Path("night.edf");
  WriteNight(night, 60);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  window->SetFilters({});
  window->SetPageSeconds(10);
  window->resize(1400, 900);
  review::EpochPage *page = window->Page();
  const auto [first, last] = page->Samples();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1280);
  // Unfiltered, the page is the file's samples as EDFlib reads them.
  const edf::EdfReader file(night);
  const std::vector<float> eeg = file.ReadSignal(file.FindSignal({}, "EEG"));
  const std::vector<float> &shown = page->Shown(0);
  ASSERT_EQ(shown.size(), 1281u);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), eeg.begin()));
  // Drawn where they belong: each sample's point is on the trace.
  const QImage image = page->grab().toImage();
  const QRect area = page->EegArea();
  int onTrace = 0;
  for (long i = first; i <= last; ++i) {
    const double x = area.left() + (static_cast<double>(i) / 128.0 - page->From()) /
                                       page->Length() * area.width();
    const double y =
        area.center().y() + 0.5 -
        static_cast<double>(eeg[static_cast<size_t>(i)]) * area.height() / 2.0 / page->EegRange();
    bool found = false;
    for (int dx = -1; dx <= 1 && !found; ++dx)
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        const QColor c = image.pixelColor(static_cast<int>(std::lround(x)) + dx,
                                          static_cast<int>(std::lround(y)) + dy);
        found = c.blue() > 100 && c.red() < 100;
      }
    onTrace += found ? 1 : 0;
  }
  EXPECT_GE(onTrace, static_cast<int>(shown.size()) - 2) << "of " << shown.size();
  // A 10-Hz EEG high-pass, forward and backward, leaves the 10-Hz alpha at
  // half its amplitude (-3 dB twice), without delay: its peaks stay where
  // they were.
  FilterChoice choice;
  choice.eeg = {10, 0};
  window->SetFilters(choice);
  const std::vector<float> &filtered = page->Shown(0);
  ASSERT_EQ(filtered.size(), 1281u);
  const size_t peak = 640 + 3; // sin(2 pi 10 t) peaks a quarter period after each tenth
  EXPECT_GT(eeg[peak], 49.0f);
  EXPECT_NEAR(filtered[peak], 25.0, 1.5);
  EXPECT_GT(filtered[peak], filtered[peak - 1]);
  EXPECT_GT(filtered[peak], filtered[peak + 1]);
}

// A scoring from elsewhere (here two epochs later by the clock) replaces
// ours in its epochs; a second scorer's is compared in the report.
TEST_F(Review, AnotherScoringIsImportedOrComparedByClockTime) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  const sleep::CivilTime start = window->Night().start.value();
  const auto later = [&](int seconds) {
    sleep::CivilTime t = start;
    t.second += seconds;
    t.minute += t.second / 60;
    t.second %= 60;
    t.hour += t.minute / 60;
    t.minute %= 60;
    return t;
  };
  sleep::Scoring other;
  other.start = later(60);
  other.stages = {Stage::N2, Stage::N2, Stage::N3};
  const std::string otherPath = Path("other.edf");
  sleep::WriteScoringEdf(other, otherPath);
  ASSERT_TRUE(window->ImportScoring(QString::fromStdString(otherPath)));
  const std::vector<Stage> imported = {
      Stage::Unscored, Stage::Unscored, Stage::N2,       Stage::N2,       Stage::N3,
      Stage::Unscored, Stage::Unscored, Stage::Unscored, Stage::Unscored, Stage::Unscored};
  EXPECT_EQ(window->Edits().Scoring().stages, imported);
  window->Edits().Flush();
  EXPECT_EQ(sleep::ReadScoring(Path("night.scoring.edf")).stages, imported) << "not saved";
  Action(window.get(), "元に戻す")->trigger();
  EXPECT_EQ(window->Edits().Scored(), 0u) << "one change, undone at once";
  Action(window.get(), "やり直し")->trigger();

  // Compared: we score epoch 4 N2 where the other has N3.
  window->GoTo(4);
  QTest::keyClick(window.get(), Qt::Key_2);
  ASSERT_TRUE(window->CompareWith({QString::fromStdString(otherPath)}));
  const sleep::Agreement agreement = sleep::Compare(window->Edits().Scoring(), other);
  EXPECT_EQ(agreement.epochs, 3);
  EXPECT_NEAR(agreement.agreementPercent.value(), 200.0 / 3, 1e-9);
  review::SleepReportDlg *report = window->MakeReport();
  QTableWidget *table = report->Table();
  QString kappa, agreed;
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 0)->text() == "カッパ係数 (Cohen)")
      kappa = table->item(r, 1)->text();
    if (table->item(r, 0)->text() == "一致率")
      agreed = table->item(r, 1)->text();
  }
  EXPECT_EQ(agreed, "66.7 %");
  EXPECT_EQ(kappa, agreement.kappa ? QString::number(*agreement.kappa, 'f', 3) : QString("—"));
  // The file compared is named; the confusion matrix's columns line up in
  // a fixed-pitch font, and the agreement is in the CSV saved.
  QString n2, columns, compared;
  bool fixedPitch = false;
  for (int r = 0; r < table->rowCount(); ++r) {
    const QString label = table->item(r, 0)->text();
    if (label == "    N2") {
      n2 = table->item(r, 1)->text();
      fixedPitch = QFontInfo(table->item(r, 1)->font()).fixedPitch();
    }
    if (label == "混同行列 (行: この判定)")
      columns = table->item(r, 1)->text();
    if (label == "比較した判定")
      compared = table->item(r, 1)->text();
  }
  EXPECT_EQ(compared, QFileInfo(QString::fromStdString(otherPath)).fileName());
  // Ours N2, N2, N2 against N2, N2, N3.
  EXPECT_EQ(columns, "     W    N1    N2    N3     R  |     F1");
  EXPECT_EQ(n2, QString("     0     0     2     1     0  |  %1").arg(*agreement.f1[2], 0, 'f', 3));
  EXPECT_EQ(n2.size(), columns.size());
  EXPECT_TRUE(fixedPitch);
  ASSERT_TRUE(report->SaveCsv(QString::fromStdString(Path("report.csv"))));
  std::ifstream csv(Path("report.csv"));
  std::string header, values;
  std::getline(csv, header);
  std::getline(csv, values);
  std::map<std::string, std::string> cells;
  std::stringstream names(header), numbers(values);
  for (std::string name, number;
       std::getline(names, name, ',') && std::getline(numbers, number, ',');)
    cells[name] = number;
  EXPECT_EQ(cells["compared_epochs"], "3");
  EXPECT_NEAR(std::stod(cells["agreement_percent"]), 200.0 / 3, 1e-9);
  EXPECT_EQ(cells["confusion_N2_N2"], "2");
  EXPECT_EQ(cells["confusion_N2_N3"], "1");
  // An arousal marked inside the lights is counted; the PDF holds the
  // comparison and the count as the window shows them.
  window->MarkEvent(4 * 30 + 5, 4 * 30 + 8, sleep::AROUSAL_TEXT);
  delete report;
  report = window->MakeReport();
  QString arousals;
  for (int r = 0; r < report->Table()->rowCount(); ++r)
    if (report->Table()->item(r, 0)->text() == "覚醒反応 (消灯中)")
      arousals = report->Table()->item(r, 1)->text();
  EXPECT_EQ(arousals, "1 回");
  const QString read = PdfText(report, Path("compared.pdf"));
  if (!read.isNull()) {
    // pdftotext lays out the spaces its own way: compared without them.
    const auto bare = [](QString text) { return text.remove(QRegularExpression("\\s")); };
    for (const QString &text : {QString("比較した判定"), QString("other.edf"), QString("66.7 %"),
                                QString("覚醒反応 (消灯中)"), QString("1 回"), n2, columns})
      EXPECT_TRUE(bare(read).contains(bare(text))) << text.toStdString() << "\n"
                                                   << read.toStdString();
  }
  delete report;

  // A scoring off the 30-s grid is refused, with the reason; nothing changes.
  other.start = later(75);
  const std::string offGrid = Path("off-grid.edf");
  sleep::WriteScoringEdf(other, offGrid);
  const auto before = window->Edits().Scoring().stages;
  EXPECT_FALSE(window->ImportScoring(QString::fromStdString(offGrid)));
  EXPECT_EQ(window->Edits().Scoring().stages, before);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes.back().contains("30-s grid")) << boxes.back().toStdString();
}

// "Recording end" at the page's right edge is drawn left of its line, inside
// the trace, not cut off past it.
TEST_F(Review, ALabelAtThePagesRightEdgeStaysInsideTheTrace) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  window->GoTo(9); // 270-300 s
  const QImage page = window->Page()->grab().toImage();
  const QRect eeg = window->Page()->EegArea();
  const auto green = [&](int x, int y) {
    const QRgb c = page.pixel(x, y);
    return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
  };
  int outside = 0, inside = 0;
  for (int y = eeg.top(); y < eeg.top() + 40; ++y)
    for (int x = 0; x < page.width(); ++x) {
      if (!green(x, y))
        continue;
      if (x > eeg.right() + 1)
        ++outside;
      else if (x < eeg.right() - 10)
        ++inside;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 20) << "the label is drawn";
}

// The scorers' legend lies above the hypnogram: our W line runs to the
// night's last epoch, hidden by no name.
TEST(NightPicture, TheScorersLegendHidesNoLineOfTheHypnogram) {
  sleep::Scoring ours;
  ours.stages.assign(20, sleep::Stage::W);
  sleep::Scoring n2 = ours, n3 = ours;
  n2.stages.assign(20, sleep::Stage::N2);
  n3.stages.assign(20, sleep::Stage::N3);
  const std::vector<sleep::OtherScorer> others = {{n2, "a-scorer-with-a-long-name.scoring.edf"},
                                                  {n3, "b.csv"}};
  const QSize size(900, 420);
  const QImage picture = sleep::DrawNight({}, ours, QString(), size, others);
  const auto bluish = [&](int x, int y) {
    const QRgb c = picture.pixel(x, y);
    return qBlue(c) > 100 && qBlue(c) - qRed(c) > 60;
  };
  int row = -1, most = 0;
  for (int y = 0; y < picture.height(); ++y) {
    int count = 0;
    for (int x = 0; x < picture.width(); ++x)
      count += bluish(x, y);
    if (count > most)
      std::tie(row, most) = std::make_pair(y, count);
  }
  ASSERT_GE(row, 0);
  int rightmost = 0;
  for (int x = 0; x < picture.width(); ++x)
    if (bluish(x, row))
      rightmost = x;
  const double end = sleep::NightXOf(20, {}, ours, size.width());
  EXPECT_GE(rightmost, static_cast<int>(end) - 3) << "the W line stops at " << rightmost;
  const double start = sleep::NightXOf(0, {}, ours, size.width());
  EXPECT_GE(most, static_cast<int>(end - start) - 6);
}

// Several scorers compared at once: each drawn in its own colour over ours,
// and the report judges every scorer against the consensus of the others.
TEST_F(Review, SeveralScorersAreDrawnAndJudgedAgainstTheirConsensus) {
  const std::string night = Path("night.edf");
  WriteNight(night, 300); // 10 epochs
  const auto window = Open(night);
  ASSERT_TRUE(window);
  const std::vector<Stage> mine = {Stage::W,  Stage::N1, Stage::N2, Stage::N2, Stage::N3,
                                   Stage::N3, Stage::N2, Stage::R,  Stage::R,  Stage::W};
  for (size_t e = 0; e < mine.size(); ++e) {
    window->GoTo(static_cast<long>(e));
    QTest::keyClick(window.get(), mine[e] == Stage::W    ? Qt::Key_W
                                  : mine[e] == Stage::R  ? Qt::Key_R
                                  : mine[e] == Stage::N1 ? Qt::Key_1
                                  : mine[e] == Stage::N2 ? Qt::Key_2
                                                         : Qt::Key_3);
  }
  ASSERT_EQ(window->Edits().Scoring().stages, mine);
  sleep::Scoring b, c;
  b.start = c.start = window->Night().start;
  b.stages = mine;
  b.stages[3] = Stage::N3; // b and c disagree with us at epoch 4 only
  c.stages = b.stages;
  c.stages[8] = Stage::W; // and c with everyone at epoch 9
  sleep::WriteScoringEdf(b, Path("b.scoring.edf"));
  sleep::WriteScoringCsv(c, Path("c.csv"));
  ASSERT_TRUE(window->CompareWith(
      {QString::fromStdString(Path("b.scoring.edf")), QString::fromStdString(Path("c.csv"))}));
  ASSERT_EQ(window->Others().size(), 2u);
  EXPECT_EQ(window->Others()[1].name, "c.csv");

  // Each other scorer's colour in the legend; the disagreements marked.
  const QImage picture = window->Overview()->Picture();
  const auto has = [&](QRgb colour) {
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if ((picture.pixel(x, y) & 0xffffff) == colour)
          return true;
    return false;
  };
  EXPECT_TRUE(has(0xff8c00) && has(0x2ca02c)) << "a legend swatch is missing";

  const sleep::Panel panel = sleep::JudgePanel({window->Edits().Scoring(), b, c});
  review::SleepReportDlg *report = window->MakeReport();
  QTableWidget *table = report->Table();
  std::map<QString, QString> rows;
  for (int r = 0; r < table->rowCount(); ++r)
    rows[table->item(r, 0)->text()] = table->item(r, 1)->text();
  // The recording's lights off (20 s) leaves epochs 2 to 10. We lose epoch 4
  // (weight 1) to b and c; at epoch 9 b and c tie and b, ranked first, wins
  // (weight 1/2): 7.5 of 8.5 for us, ranked second by the order given (our
  // soft agreement 8/9 equals c's).
  EXPECT_EQ(rows["合議で判定したエポック"], "9");
  EXPECT_EQ(panel.epochs, 9u);
  EXPECT_EQ(panel.scorers[0].rank, 2);
  EXPECT_DOUBLE_EQ(panel.scorers[0].judgement.accuracyPercent, 100 * 7.5 / 8.5);
  const QString ours = rows["合議との一致: この判定"];
  EXPECT_TRUE(ours.startsWith("88.2 %  κ ") && ours.endsWith("順位 2")) << ours.toStdString();
  // b against us and c: their ties at epochs 4 and 9 go to us, 7.5 of 8.
  const QString bRow = rows["合議との一致: b.scoring.edf"];
  EXPECT_TRUE(bRow.startsWith("93.8 %") && bRow.endsWith("順位 1")) << bRow.toStdString();
  EXPECT_TRUE(rows["合議との一致: c.csv"].endsWith("順位 3"));

  // A file that does not line up leaves the comparison as it was.
  sleep::Scoring off = b;
  off.start->second = (off.start->second + 10) % 60;
  sleep::WriteScoringEdf(off, Path("off.edf"));
  EXPECT_FALSE(window->CompareWith(
      {QString::fromStdString(Path("b.scoring.edf")), QString::fromStdString(Path("off.edf"))}));
  EXPECT_EQ(window->Others().size(), 2u);
}

// The original Sleep-EDF hypnogram of night SC4001 (an EDF+ annotation file
// whose start lies 7.5 h before this recording's) imported by clock time:
// the epochs get the human scorers' stages as the night's text file lists
// them, and the scoring saved is what MNE reads.
TEST_F(Review, ASleepEdfHypnogramIsImportedByClockAndSavedForMne) {
  const std::string night = Path("night.edf");
  QProcess writer;
  writer.start(QUELVO_MAKE_NIGHT_PATH, {QString::fromStdString(night), "120", "100", "EEG Fpz-Cz",
                                        "EMG submental", "start=1989-04-24T23:43:00"});
  ASSERT_TRUE(writer.waitForFinished(60000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  const auto window = Open(night);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->ImportScoring(QUELVO_SLEEP_DATA "/SC4001EC-Hypnogram.edf"))
      << (boxes.empty() ? "" : boxes.back().toStdString());

  // 23:43:00 is 7.5 h, 900 epochs, after 16:13:00: lines 901 to 1140.
  std::ifstream text(QUELVO_SLEEP_DATA "/SC4001E0.txt");
  std::vector<std::string> tokens;
  for (std::string token; text >> token;)
    tokens.push_back(token);
  ASSERT_EQ(tokens.size(), 2650u);
  const std::map<std::string, Stage> rk = {
      {"W", Stage::W},  {"1", Stage::N1}, {"2", Stage::N2},      {"3", Stage::N3},
      {"4", Stage::N3}, {"R", Stage::R},  {"?", Stage::Unscored}};
  std::vector<Stage> expected;
  for (size_t e = 900; e < 1140; ++e)
    expected.push_back(rk.at(tokens[e]));
  ASSERT_EQ(window->Edits().Scoring().stages, expected);
  const auto sleeping = std::count_if(expected.begin(), expected.end(), [](Stage s) {
    return s != Stage::W && s != Stage::Unscored;
  });
  EXPECT_GT(sleeping, 50) << "the night falls asleep within these two hours";

  // MNE reads the saved file: a run of equal stages an annotation each.
  std::vector<std::string> runs;
  for (size_t first = 0; first < expected.size();) {
    size_t end = first;
    while (end < expected.size() && expected[end] == expected[first])
      ++end;
    const std::string name =
        expected[first] == Stage::Unscored ? "?" : sleep::StageName(expected[first]);
    runs.push_back(std::to_string(first * 30) + " " + std::to_string((end - first) * 30) +
                   " Sleep stage " + name);
    first = end;
  }
  QProcess mne;
  mne.start("/usr/bin/python3",
            {"-c",
             "import sys, mne\n"
             "for a in mne.read_annotations(sys.argv[1]):\n"
             "    print(f\"{a['onset']:g} {a['duration']:g} {a['description']}\")\n",
             QString::fromStdString(Path("night.scoring.edf"))});
  ASSERT_TRUE(mne.waitForFinished(120000));
  ASSERT_EQ(mne.exitCode(), 0) << mne.readAllStandardError().toStdString();
  const QStringList lines =
      QString::fromUtf8(mne.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  std::vector<std::string> read;
  for (const QString &line : lines)
    read.push_back(line.toStdString());
  EXPECT_EQ(read, runs);
}

// A file from elsewhere, written by EDFlib, whose labels carry no type: the
// user picks the two signals, or cancels.
TEST_F(Review, SignalsWithoutATypeArePickedByTheUser) {
  const std::string foreign = Path("foreign.edf");
  QProcess writer;
  writer.start(QUELVO_MAKE_NIGHT_PATH,
               {QString::fromStdString(foreign), "3", "100", "Fpz-Cz", "chin"});
  ASSERT_TRUE(writer.waitForFinished(20000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  std::vector<std::string> offered;
  review::ReviewWindow::SetSignalChooser(
      [&](const QString &, const std::vector<review::SignalInfo> &found, QWidget *) {
        for (const auto &s : found)
          offered.push_back(s.label + "@" + std::to_string(static_cast<int>(s.rateHz)));
        return std::optional<review::SignalChoice>({0, 1});
      });
  auto window = Open(foreign);
  ASSERT_TRUE(window);
  EXPECT_EQ(offered, (std::vector<std::string>{"Fpz-Cz@100", "chin@100"}));
  EXPECT_EQ(window->Night().eegLabel, "Fpz-Cz");
  EXPECT_EQ(window->Night().emgLabel, "chin");
  EXPECT_DOUBLE_EQ(window->Night().rateHz, 100.0);
  EXPECT_EQ(window->Edits().Scoring().stages.size(), 6u);
  window.reset();
  // Two signals of one label: the one picked is read, by its place.
  const std::string twins = Path("twins.edf");
  writer.start(QUELVO_MAKE_NIGHT_PATH, {QString::fromStdString(twins), "3", "100", "Fz", "Fz"});
  ASSERT_TRUE(writer.waitForFinished(20000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  review::ReviewWindow::SetSignalChooser([](const QString &, const auto &, QWidget *) {
    return std::optional<review::SignalChoice>({1, -1});
  });
  window = Open(twins);
  ASSERT_TRUE(window);
  const edf::EdfReader file(twins);
  EXPECT_EQ(window->Night().eeg, file.ReadSignal(1));
  EXPECT_NE(window->Night().eeg, file.ReadSignal(0));
  window.reset();
  // Cancelled: nothing opens, and the message names the labels found.
  review::ReviewWindow::SetSignalChooser(
      [](const QString &, const std::vector<review::SignalInfo> &, QWidget *) {
        return std::optional<review::SignalChoice>();
      });
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(foreign)), nullptr);
  review::ReviewWindow::SetSignalChooser(nullptr);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes.back().contains("\"Fpz-Cz\"")) << boxes.back().toStdString();
}

// A discontinuous file: its records where their times put them, the gap
// drawn as one (grey, no trace), filtered on either side of it, and its
// epochs left out of the spectrogram.
TEST_F(Review, ADiscontinuousFileIsShownWithItsGaps) {
  const std::string night = Path("gaps.edf");
  std::vector<double> onsets;
  for (int s = 0; s < 150; ++s)
    if (s < 60 || s >= 90)
      onsets.push_back(s);
  test::WriteHandMadeEdf(night, onsets);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  const review::NightRecording &n = window->Night();
  ASSERT_EQ(n.eeg.size(), 150u * 128);
  ASSERT_EQ(n.emg.size(), 150u * 128);
  EXPECT_EQ(n.gaps, (std::vector<std::pair<double, double>>{{60.0, 90.0}}));
  EXPECT_EQ(n.start, (sleep::CivilTime{2026, 12, 16, 22, 30, 0}));
  for (size_t i :
       {size_t{0}, size_t{7679}, size_t{11520}, size_t{19077}}) { // 59 s + 127, 90 s, 149 s + 5
    const double t = static_cast<double>(i) / 128;
    EXPECT_NEAR(n.eeg[i], 50 * std::sin(2 * M_PI * 2 * t), 0.051) << "at " << t << " s";
    EXPECT_NEAR(n.emg[i], 20 * std::sin(2 * M_PI * 40 * t), 0.051) << "at " << t << " s";
  }
  EXPECT_TRUE(std::isnan(n.eeg[size_t{60} * 128]));
  EXPECT_TRUE(std::isnan(n.emg[size_t{90} * 128 - 1]));
  ASSERT_EQ(n.annotations.size(), 1u);
  EXPECT_EQ(n.annotations[0].text, "BAD_movement");
  EXPECT_DOUBLE_EQ(n.annotations[0].onset, 130.0);
  EXPECT_DOUBLE_EQ(n.annotations[0].duration, 2.0);
  EXPECT_EQ(window->Edits().Scoring().stages.size(), 5u);

  // Epochs 3 (the gap) and 5 (BAD_) have no spectrum; the others do.
  for (int tries = 0; tries < 200 && !window->OverviewReady(); ++tries)
    QTest::qWait(25);
  ASSERT_TRUE(window->OverviewReady());
  EXPECT_EQ(window->Overview()->Night().valid, (std::vector<uint8_t>{1, 1, 0, 1, 0}));

  // A filtered page across the gap: numbers up to it and after it, none in it.
  FilterChoice choice;
  choice.eeg = {0.5, 0};
  window->SetFilters(choice);
  window->SetPageSeconds(60);
  window->GoTo(2); // 45 s to 105 s
  window->resize(1400, 900);
  review::EpochPage *page = window->Page();
  const std::vector<float> &shown = page->Shown(0);
  const auto [first, last] = page->Samples();
  ASSERT_EQ(first, 45 * 128);
  ASSERT_EQ(shown.size(), static_cast<size_t>(last - first + 1));
  const auto at = [&, first = first](double seconds) {
    return shown[static_cast<size_t>(std::lround(seconds * 128)) - static_cast<size_t>(first)];
  };
  EXPECT_TRUE(std::isfinite(at(59.5)));
  EXPECT_TRUE(std::isnan(at(75)));
  EXPECT_TRUE(std::isfinite(at(90.5)));
  // A 2-Hz sine passes the 0.5-Hz high-pass, forward and backward, almost
  // whole away from the gap's edges.
  EXPECT_NEAR(at(100.125), 50 * std::sin(2 * M_PI * 2 * 100.125), 5.0);
  // Drawn grey in the gap, with no trace there.
  const QImage image = page->grab().toImage();
  const QRect area = page->EegArea();
  const int gapX = area.left() + static_cast<int>((77.3 - 45.0) / 60.0 * area.width());
  int blue = 0, grey = 0;
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    const QColor c = image.pixelColor(gapX, y);
    blue += c.blue() > 100 && c.red() < 100 ? 1 : 0;
    grey += c == QColor(215, 215, 215) ? 1 : 0;
  }
  EXPECT_EQ(blue, 0);
  EXPECT_GT(grey, area.height() / 2);
  const int dataX = area.left() + static_cast<int>((52.3 - 45.0) / 60.0 * area.width());
  int traced = 0;
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    const QColor c = image.pixelColor(dataX, y);
    traced += c.blue() > 100 && c.red() < 100 ? 1 : 0;
  }
  EXPECT_GT(traced, 0);
}

// A report that cannot be made says why: here lights on before lights off,
// as another scoring brought them.
TEST_F(Review, AReportThatCannotBeMadeSaysWhy) {
  const std::string night = Path("night.edf");
  WriteNight(night, 130);
  const auto window = Open(night);
  ASSERT_TRUE(window);
  sleep::Scoring other;
  other.start = window->Night().start;
  other.stages = {Stage::W, Stage::N2, Stage::N2, Stage::N2};
  other.lightsOff = 90;
  other.lightsOn = 60;
  sleep::WriteScoringCsv(other, Path("other.csv"));
  ASSERT_TRUE(window->ImportScoring(QString::fromStdString(Path("other.csv"))));
  review::SleepReportDlg *report = window->MakeReport();
  const QList<QLabel *> labels = report->findChildren<QLabel *>();
  ASSERT_FALSE(labels.empty());
  const QString text = labels.front()->text();
  EXPECT_TRUE(text.startsWith("指標を求められません。") && text.contains("must come after"))
      << text.toStdString();

  // Annotations at one moment are stacked, not printed over each other: the
  // recording's start and its first measuring state share second 0.
  window->GoTo(0);
  const QImage page = window->Page()->grab().toImage();
  int first = -1, last = -1;
  for (int y = 0; y < page.height() / 3; ++y)
    for (int x = 0; x < page.width() / 3; ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) {
        first = first < 0 ? y : first;
        last = y;
      }
    }
  const int lineHeight = QFontMetrics(window->Page()->font()).height();
  ASSERT_GE(first, 0);
  EXPECT_GT(last - first, lineHeight * 3 / 2) << "one line of text only";
}

TEST_F(Review, FilesItCannotShowAreRefusedWithTheReason) {
  const std::string broken = Path("broken.edf");
  std::ofstream(broken) << "0       this is no EDF file";
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(broken)), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("記録を開けませんでした。")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("broken.edf")) << boxes[0].toStdString();
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(Path("missing.edf"))), nullptr);
  EXPECT_EQ(boxes.size(), 2u);
  // Discontinuous files whose records go back in time, or are cut short in
  // their header.
  const std::string backwards = Path("backwards.edf");
  test::WriteHandMadeEdf(backwards, {0, 1, 1});
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(backwards)), nullptr);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[2].contains("record 3 begins at 1")) << boxes[2].toStdString();
  std::string cut;
  {
    std::ifstream in(backwards, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(backwards, std::ios::binary) << cut.substr(0, 600);
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(backwards)), nullptr);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_TRUE(boxes[3].contains("truncated within its header")) << boxes[3].toStdString();
  // A record duration of 1e-307 s: a rate beyond any, refused by its field.
  test::WriteHandMadeEdf(backwards, {0, 1, 2});
  {
    std::fstream file(backwards, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(244);
    file << "1e-307  ";
  }
  EXPECT_EQ(review::ReviewWindow::Open(QString::fromStdString(backwards)), nullptr);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_TRUE(boxes[4].contains("samples in 1e-307 s (the record duration)"))
      << boxes[4].toStdString();
}

// A night still being recorded: the window takes in each checkpoint's new
// records by itself, the overview and the epochs to score grow with it.
TEST_F(Review, ARecordingStillBeingWrittenIsFollowed) {
  const std::string night = Path("growing.edf");
  recording::RecordingOptions options;
  options.checkpointInterval = std::chrono::milliseconds(50);
  auto recorder = StartRecording(night, options);
  ASSERT_TRUE(recorder);
  const auto published = [&](size_t seconds) {
    for (int tries = 0; tries < 400; ++tries) {
      try {
        const edf::EdfReader file(night);
        if (file.ReadSignal(0).size() == seconds * 128)
          return true;
      } catch (const edf::EdfError &) {
        // not written yet
      }
      QTest::qWait(25);
    }
    return false;
  };
  AppendSeconds(*recorder, 0, 65);
  ASSERT_TRUE(published(65));
  const auto window = Open(night);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Edits().Scoring().stages.size(), 3u);
  QTest::keyClick(window.get(), Qt::Key_2);

  AppendSeconds(*recorder, 65, 130);
  ASSERT_TRUE(published(130));
  for (int tries = 0; tries < 200 && window->Night().eeg.size() < size_t{130} * 128; ++tries)
    QTest::qWait(50);
  ASSERT_EQ(window->Night().eeg.size(), 130u * 128) << "not followed";
  // The samples taken in are the file's, in order.
  const edf::EdfReader file(night);
  EXPECT_EQ(window->Night().eeg, file.ReadSignal(file.FindSignal({}, "EEG")));
  EXPECT_EQ(window->Night().emg, file.ReadSignal(file.FindSignal({}, "EMG")));
  EXPECT_EQ(window->Overview()->Night().Epochs(), 4u);
  EXPECT_EQ(window->Edits().Scoring().stages.size(), 5u);
  EXPECT_EQ(window->Caption()->text(), "1 / 5 エポック");
  // The new epochs are scored like the others, and the first one keeps its.
  QTest::keyClick(window.get(), Qt::Key_End);
  QTest::keyClick(window.get(), Qt::Key_R);
  const std::vector<Stage> scored = {Stage::N2, Stage::Unscored, Stage::Unscored, Stage::Unscored,
                                     Stage::R};
  window->Edits().Flush();
  EXPECT_EQ(sleep::ReadScoring(Path("growing.scoring.edf")).stages, scored);
  QTest::qWait(2500);
  EXPECT_EQ(window->Night().eeg.size(), 130u * 128) << "taken in once";
  ASSERT_TRUE(recorder->Close());
}

// The saver writes in order on its own thread: the newest scoring handed
// over is the file's, every write is reported, a failure is told and the
// next change tries again, and one still waiting is written as it ends.
TEST_F(Review, TheSaverWritesTheNewestScoringInOrderAndReportsFailures) {
  const std::string path = Path("saved.scoring.edf");
  std::vector<std::string> reports;
  std::mutex reported;
  sleep::Scoring scoring;
  scoring.stages.assign(2880, Stage::W); // a whole night
  {
    review::ScoringSaver saver(path, [&](const std::string &error) {
      const std::lock_guard lock(reported);
      reports.push_back(error);
    });
    for (size_t e = 0; e < 200; ++e) {
      scoring.stages[e] = Stage::N2;
      saver.Save(scoring);
    }
    EXPECT_EQ(saver.Flush(), "");
    EXPECT_EQ(sleep::ReadScoring(path).stages, scoring.stages);
    {
      const std::lock_guard lock(reported);
      EXPECT_GE(reports.size(), 1u);
      EXPECT_TRUE(std::all_of(reports.begin(), reports.end(), [](auto &r) { return r.empty(); }));
    }
    scoring.stages[300] = Stage::R;
    saver.Save(scoring); // still waiting, or being written, as the saver ends
  }
  EXPECT_EQ(sleep::ReadScoring(path).stages[300], Stage::R) << "lost when the saver ended";

  // A place it cannot write: the reason, then success once it can.
  const std::string missing = Path("gone/saved.scoring.edf");
  review::ScoringSaver saver(missing);
  saver.Save(scoring);
  const std::string error = saver.Flush();
  EXPECT_NE(error.find("gone/saved.scoring.edf"), std::string::npos) << error;
  std::filesystem::create_directory(Path("gone"));
  saver.Save(scoring);
  EXPECT_EQ(saver.Flush(), "");
  EXPECT_EQ(sleep::ReadScoring(missing).stages, scoring.stages);
}

} // namespace
