// Events in the review window, on a foreign EDF+ night (written by EDFlib)
// with spindles and slow waves planted at known times: detected and saved
// into the scoring file as MNE reads it, marked with the mouse, selected,
// deleted and undone, listed, and kept through a SIGKILL.
#include "NightEvents.h"
#include "PlantedEeg.h"
#include "ScoringFiles.h"
#include "TempDir.h"
#include "common/MessageBox.h"
#include "review/EpochPage.h"
#include "review/EventList.h"
#include "review/NightOverview.h"
#include "review/ReviewWindow.h"
#include "review/ScoringEdits.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <edflib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace quelvo;
using quelvo::test::Planted;

namespace {

constexpr double RATE = 200, SECONDS = 300;
const std::vector<Planted> SPINDLES = {{20, 0.8}, {50, 1.0}, {80, 1.2}, {110, 1.5}};
const std::vector<Planted> SLOW_WAVES = {{200, 1.4}, {206, 1.6}, {212, 1.5}, {218, 1.8}};

// EEG with the planted events and an EMG of noise, as another lab's
// recorder writes them.
void WriteForeignNight(const std::string &path) {
  std::vector<float> eeg = test::Background(SECONDS, RATE, 11);
  for (size_t k = 0; k < SPINDLES.size(); ++k)
    test::PlantBurst(eeg, RATE, SPINDLES[k], 12.5 + 0.5 * static_cast<double>(k), 20);
  for (size_t k = 0; k < SLOW_WAVES.size(); ++k)
    test::PlantSlowWave(eeg, RATE, SLOW_WAVES[k], 60 + 10 * static_cast<double>(k));
  const std::vector<float> emg = test::Background(SECONDS, RATE, 12);
  const int handle = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 2);
  ASSERT_GE(handle, 0);
  for (int s = 0; s < 2; ++s) {
    edf_set_samplefrequency(handle, s, static_cast<int>(RATE));
    edf_set_physical_maximum(handle, s, 500);
    edf_set_physical_minimum(handle, s, -500);
    edf_set_digital_maximum(handle, s, 32767);
    edf_set_digital_minimum(handle, s, -32768);
    edf_set_physical_dimension(handle, s, "uV");
    edf_set_label(handle, s, s == 0 ? "EEG C3-A2" : "EMG chin");
  }
  edf_set_startdatetime(handle, 2026, 12, 17, 23, 10, 0);
  edf_set_patientcode(handle, "S07");
  std::vector<double> second(static_cast<size_t>(RATE));
  for (size_t at = 0; at < eeg.size(); at += second.size())
    for (const std::vector<float> *signal : {&std::as_const(eeg), &emg}) {
      std::copy(signal->begin() + static_cast<long>(at),
                signal->begin() + static_cast<long>(at + second.size()), second.begin());
      ASSERT_EQ(edfwrite_physical_samples(handle, second.data()), 0);
    }
  ASSERT_EQ(edfclose_file(handle), 0);
}

// The annotations of a file as MNE reads them: onset, duration, text.
std::vector<sleep::ScoredEvent> ReadByMne(const std::string &path) {
  QProcess mne;
  mne.start("/usr/bin/python3",
            {"-c",
             "import sys, mne\n"
             "for a in mne.read_annotations(sys.argv[1]):\n"
             "    print(f\"{a['onset']!r}\\t{a['duration']!r}\\t{a['description']}\")\n",
             QString::fromStdString(path)});
  EXPECT_TRUE(mne.waitForFinished(120000));
  EXPECT_EQ(mne.exitCode(), 0) << mne.readAllStandardError().toStdString();
  std::vector<sleep::ScoredEvent> read;
  for (const QString &line :
       QString::fromUtf8(mne.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    if (fields.size() == 3 && !fields[2].startsWith("Sleep stage"))
      read.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].toStdString()});
  }
  return read;
}

std::vector<sleep::ScoredEvent> WithText(const std::vector<sleep::ScoredEvent> &events,
                                         const std::string &text) {
  std::vector<sleep::ScoredEvent> found;
  std::copy_if(events.begin(), events.end(), std::back_inserter(found),
               [&](const sleep::ScoredEvent &e) { return e.text == text; });
  return found;
}

// The action of the window's menus with this text, as the user finds it.
QAction *Action(QMainWindow *window, const QString &text) {
  for (QAction *top : window->menuBar()->actions())
    for (QAction *action : top->menu()->actions())
      if (action->text() == text)
        return action;
  return nullptr;
}

// "紡錘波と徐波を検出" from the menu, waited for (30 s at most).
void Detect(review::ReviewWindow *window) {
  Action(window, "紡錘波と徐波を検出")->trigger();
  for (int tries = 0; tries < 1200 && window->DetectingEvents(); ++tries)
    QTest::qWait(25);
}

class ReviewEvents : public ::testing::Test {
protected:
  ReviewEvents() {
    MessageBox::SetHook(
        [this](const QString &, const QString &text, MessageBox::Icon) { boxes.push_back(text); });
    review::ReviewWindow::SetEventKindChooser([this](QWidget *, QPoint) { return kind; });
  }
  ~ReviewEvents() override {
    MessageBox::SetHook(nullptr);
    review::ReviewWindow::SetEventKindChooser(nullptr);
    QSettings().clear();
  }

  // A drag across the EEG from one second of the page to another.
  static void Drag(review::EpochPage *page, double from, double to) {
    const QRect eeg = page->EegArea();
    const auto x = [&](double s) {
      return eeg.left() +
             static_cast<int>(std::lround((s - page->From()) / page->Length() * eeg.width()));
    };
    const int y = eeg.center().y();
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(x(from), y));
    QTest::mouseMove(page, QPoint((x(from) + x(to)) / 2, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(x(to), y));
  }
  static void Click(review::EpochPage *page, double at) {
    const QRect eeg = page->EegArea();
    QTest::mouseClick(page, Qt::LeftButton, {},
                      QPoint(eeg.left() + static_cast<int>(std::lround(
                                              (at - page->From()) / page->Length() * eeg.width())),
                             eeg.center().y()));
  }

  // The foreign night, opened in a review window; null when it cannot be.
  std::unique_ptr<review::ReviewWindow> OpenForeignNight() {
    const std::string night = dir.Path("foreign.edf");
    WriteForeignNight(night);
    return std::unique_ptr<review::ReviewWindow>(
        review::ReviewWindow::Open(QString::fromStdString(night)));
  }

  test::TempDir dir;
  std::vector<QString> boxes;
  std::optional<std::string> kind; // what the kind menu answers
};

TEST_F(ReviewEvents, DetectedAndMarkedEventsAreSavedEditedAndListed) {
  const std::string night = dir.Path("foreign.edf");
  WriteForeignNight(night);
  std::unique_ptr<review::ReviewWindow> window(
      review::ReviewWindow::Open(QString::fromStdString(night)));
  ASSERT_TRUE(window) << (boxes.empty() ? "" : boxes.back().toStdString());
  const std::string saved = dir.Path("foreign.scoring.edf");

  // Detection: one change, saved, at the planted times as MNE reads them.
  Detect(window.get());
  ASSERT_FALSE(window->DetectingEvents());
  ASSERT_EQ(window->Edits().Flush(), "");
  const std::vector<sleep::ScoredEvent> detected = ReadByMne(saved);
  const auto spindles = WithText(detected, sleep::SPINDLE_TEXT);
  const auto waves = WithText(detected, sleep::SLOW_WAVE_TEXT);
  ASSERT_EQ(spindles.size(), SPINDLES.size());
  ASSERT_EQ(waves.size(), SLOW_WAVES.size());
  for (size_t k = 0; k < SPINDLES.size(); ++k) {
    EXPECT_NEAR(spindles[k].onset, SPINDLES[k].onset, 0.2) << k;
    EXPECT_NEAR(spindles[k].duration, SPINDLES[k].duration, 0.25) << k;
  }
  for (size_t k = 0; k < SLOW_WAVES.size(); ++k)
    EXPECT_NEAR(waves[k].onset, SLOW_WAVES[k].onset, 0.25) << k;

  // The page's title gives the epoch's share of slow waves as the library
  // finds it from the file.
  const sleep::NightEvents library = sleep::DetectNightEvents(night);
  window->GoTo(6); // 180-210 s: two of the waves
  ASSERT_GT(library.slowWavePercent[6], 0);
  EXPECT_TRUE(window->Page()->Title().contains(
      QString("徐波 %1 %").arg(library.slowWavePercent[6], 0, 'f', 0)))
      << window->Page()->Title().toStdString();

  // A drag from second 5 to 8 of the first page, marked 覚醒反応.
  window->GoTo(0);
  kind = sleep::AROUSAL_TEXT;
  Drag(window->Page(), 5, 8);
  ASSERT_EQ(window->Edits().Flush(), "");
  const auto arousals = WithText(ReadByMne(saved), sleep::AROUSAL_TEXT);
  ASSERT_EQ(arousals.size(), 1u);
  EXPECT_NEAR(arousals[0].onset, 5, 0.1);
  EXPECT_NEAR(arousals[0].duration, 3, 0.1);
  // A drag the user cancels marks nothing.
  kind.reset();
  const size_t before = window->Edits().Scoring().events.size();
  Drag(window->Page(), 10, 12);
  EXPECT_EQ(window->Edits().Scoring().events.size(), before);

  // An artefact in epoch 3: the overview's spectrogram leaves it out.
  for (int tries = 0; tries < 1200 && !window->OverviewReady(); ++tries)
    QTest::qWait(25);
  ASSERT_TRUE(window->OverviewReady());
  ASSERT_EQ(window->Overview()->Night().valid.at(3), 1);
  window->GoTo(3);
  kind = sleep::ARTEFACT_TEXT;
  Drag(window->Page(), 95, 97);
  EXPECT_EQ(window->Overview()->Night().valid.at(3), 0);
  EXPECT_EQ(window->Overview()->Night().valid.at(2), 1);

  // A click selects the arousal; Delete removes it; undo and redo.
  window->GoTo(0);
  Click(window->Page(), 6.5);
  ASSERT_GE(window->SelectedEvent(), 0);
  EXPECT_EQ(window->Edits().Scoring().events[static_cast<size_t>(window->SelectedEvent())].text,
            sleep::AROUSAL_TEXT);

  QAction *remove = Action(window.get(), "選択したイベントを削除");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
  remove->trigger();
  EXPECT_TRUE(WithText(window->Edits().Scoring().events, sleep::AROUSAL_TEXT).empty());
  window->GoTo(9);
  Action(window.get(), "元に戻す")->trigger();
  EXPECT_EQ(window->Epoch(), 0u) << "undo goes to the event it brings back";
  EXPECT_EQ(WithText(window->Edits().Scoring().events, sleep::AROUSAL_TEXT).size(), 1u);
  Action(window.get(), "やり直し")->trigger();
  ASSERT_EQ(window->Edits().Flush(), "");
  const std::vector<sleep::ScoredEvent> file = ReadByMne(saved);
  EXPECT_TRUE(WithText(file, sleep::AROUSAL_TEXT).empty());
  EXPECT_EQ(WithText(file, sleep::ARTEFACT_TEXT).size(), 1u);

  // Detecting again replaces the detections and keeps what was marked by
  // hand (the artefact now leaves nothing out that held an event).
  Detect(window.get());
  ASSERT_EQ(window->Edits().Flush(), "");
  const std::vector<sleep::ScoredEvent> again = ReadByMne(saved);
  EXPECT_EQ(WithText(again, sleep::SPINDLE_TEXT).size(), SPINDLES.size());
  EXPECT_EQ(WithText(again, sleep::ARTEFACT_TEXT).size(), 1u);

  // The list: a row for each of the file's events, at its clock time; the
  // counts by kind in its title; the filter leaves one kind; a double click
  // goes to the event's epoch and selects it.
  review::EventList *list = window->EventTable();
  QAction *show = Action(window.get(), "イベント一覧");
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
  show->trigger();
  ASSERT_TRUE(list->isVisible());
  QTableView *table = list->Table();
  ASSERT_EQ(table->model()->rowCount(), static_cast<int>(again.size()));
  for (int row = 0; row < table->model()->rowCount(); ++row) {
    const long event = list->EventOfRow(row);
    ASSERT_GE(event, 0);
    const sleep::ScoredEvent &shown = window->Edits().Scoring().events[static_cast<size_t>(event)];
    EXPECT_NEAR(shown.onset, again[static_cast<size_t>(row)].onset, 1e-3) << row;
    EXPECT_EQ(shown.text, again[static_cast<size_t>(row)].text) << row;
  }
  EXPECT_EQ(table->model()->index(0, 1).data().toString(), "23:10:20"); // the first spindle
  // The counts by kind wrap within the list rather
  // than run past a title's end.
  const QString counts = list->Counts()->text();
  EXPECT_TRUE(counts.contains(QString("紡錘波 %1").arg(SPINDLES.size())) &&
              counts.contains("アーチファクト 1"))
      << counts.toStdString();
  EXPECT_TRUE(list->Counts()->wordWrap());
  EXPECT_GE(list->Counts()->height(), list->Counts()->heightForWidth(list->Counts()->width()));
  EXPECT_EQ(list->windowTitle(), QString("イベント一覧 (%1 件)").arg(again.size()));
  // A click on the page selects the event in the list too.
  window->GoTo(3);
  Click(window->Page(), 96);
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1) << "the list shows the event selected";
  EXPECT_EQ(list->EventOfRow(rows[0].row()), window->SelectedEvent());
  EXPECT_EQ(window->Edits().Scoring().events[static_cast<size_t>(window->SelectedEvent())].text,
            sleep::ARTEFACT_TEXT);
  list->Filter()->setCurrentIndex(list->Filter()->findData("徐波"));
  EXPECT_EQ(table->model()->rowCount(), static_cast<int>(SLOW_WAVES.size()));
  const QModelIndex third = table->model()->index(2, 0);
  emit table->doubleClicked(third);
  EXPECT_EQ(window->Epoch(), 7u); // the wave at 212 s
  ASSERT_GE(window->SelectedEvent(), 0);
  EXPECT_NEAR(window->Edits().Scoring().events[static_cast<size_t>(window->SelectedEvent())].onset,
              SLOW_WAVES[2].onset, 0.25);

  // Reopened, the night detected again has no doubles, and what was marked
  // by hand stays.
  window.reset();
  window.reset(review::ReviewWindow::Open(QString::fromStdString(night)));
  ASSERT_TRUE(window);
  ASSERT_EQ(WithText(window->Edits().Scoring().events, sleep::SPINDLE_TEXT).size(),
            SPINDLES.size());
  Detect(window.get());
  ASSERT_EQ(window->Edits().Flush(), "");
  const std::vector<sleep::ScoredEvent> reopened = ReadByMne(saved);
  EXPECT_EQ(WithText(reopened, sleep::SPINDLE_TEXT).size(), SPINDLES.size());
  EXPECT_EQ(WithText(reopened, sleep::SLOW_WAVE_TEXT).size(), SLOW_WAVES.size());
  EXPECT_EQ(WithText(reopened, sleep::ARTEFACT_TEXT).size(), 1u);
}

// After a double click in the list, the list has the focus; the stage and
// paging keys still score and page, in the table and in its filter alike.
TEST_F(ReviewEvents, StageAndPageKeysWorkWhileTheListHasTheFocus) {
  const auto window = OpenForeignNight();
  ASSERT_TRUE(window);
  window->MarkEvent(65, 68, sleep::AROUSAL_TEXT);
  Action(window.get(), "イベント一覧")->trigger();
  QTableView *table = window->EventTable()->Table();
  ASSERT_EQ(table->model()->rowCount(), 1);
  emit table->doubleClicked(table->model()->index(0, 0));
  ASSERT_EQ(window->Epoch(), 2u);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_2);
  EXPECT_EQ(window->Edits().Scoring().stages[2], sleep::Stage::N2);
  EXPECT_EQ(window->Epoch(), 3u);
  QTest::keyClick(table, Qt::Key_Left);
  EXPECT_EQ(window->Epoch(), 2u);
  QTest::keyClick(window->EventTable()->Filter(), Qt::Key_R);
  EXPECT_EQ(window->Edits().Scoring().stages[2], sleep::Stage::R);
  QTest::keyClick(table, Qt::Key_End);
  EXPECT_EQ(window->Epoch(), window->Edits().Scoring().stages.size() - 1);
}

// Each undo and redo says in the status bar what it took back or put again;
// the counts of spindles and slow waves there follow every edit; the file
// saved names the subject.
TEST_F(ReviewEvents, UndoSaysWhatChangedTheCountsStayLiveAndTheFileNamesTheSubject) {
  const auto window = OpenForeignNight();
  ASSERT_TRUE(window);
  Detect(window.get());
  EXPECT_EQ(window->EventCounts()->text(), "紡錘波 4 · 徐波 4");
  const auto message = [&] { return window->statusBar()->currentMessage().toStdString(); };
  QAction *undo = Action(window.get(), "元に戻す");
  QAction *redo = Action(window.get(), "やり直し");

  window->MarkEvent(65, 68, sleep::AROUSAL_TEXT); // 23:11:05
  window->GoTo(0);
  QTest::keyClick(window.get(), Qt::Key_2);
  QTest::keyClick(window.get(), Qt::Key_Left);
  QTest::keyClick(window.get(), Qt::Key_2); // the same stage again: no step
  undo->trigger();
  EXPECT_EQ(message(), "元に戻す: エポック 1 N2 → 未判定");
  undo->trigger();
  EXPECT_EQ(message(), "元に戻す: 覚醒反応 23:11:05");
  EXPECT_EQ(window->Epoch(), 2u);
  redo->trigger();
  EXPECT_EQ(message(), "やり直し: 覚醒反応 23:11:05");

  // A spindle deleted (the first, at 23:10:20), then put back.
  const auto &events = window->Edits().Scoring().events;
  const auto first = std::find_if(events.begin(), events.end(), [](const sleep::ScoredEvent &e) {
    return e.text == sleep::SPINDLE_TEXT;
  });
  ASSERT_NE(first, events.end());
  window->SelectEvent(first - events.begin());
  window->RemoveSelectedEvent();
  EXPECT_EQ(window->EventCounts()->text(), "紡錘波 3 · 徐波 4");
  undo->trigger();
  EXPECT_EQ(message(), "元に戻す: 紡錘波 23:10:20");
  EXPECT_EQ(window->EventCounts()->text(), "紡錘波 4 · 徐波 4");
  redo->trigger();
  redo->trigger();
  EXPECT_EQ(message(), "やり直す変更はありません");

  // The scoring file names the recording's subject, as EDFlib reads it.
  ASSERT_EQ(window->Edits().Flush(), "");
  edf_hdr_struct header{};
  const std::string saved = sleep::ScoringPathFor(dir.Path("foreign.edf"));
  ASSERT_EQ(edfopen_file_readonly(saved.c_str(), &header, EDFLIB_DO_NOT_READ_ANNOTATIONS), 0);
  EXPECT_STREQ(header.patientcode, "S07");
  edfclose_file(header.handle);
}

// "中止" drops what the detection finds; the window never waited for it.
TEST_F(ReviewEvents, ACancelledDetectionSavesNothing) {
  const std::string night = dir.Path("foreign.edf");
  WriteForeignNight(night);
  std::unique_ptr<review::ReviewWindow> window(
      review::ReviewWindow::Open(QString::fromStdString(night)));
  ASSERT_TRUE(window);
  Action(window.get(), "紡錘波と徐波を検出")->trigger();
  ASSERT_TRUE(window->DetectingEvents());
  QPushButton *cancel = nullptr;
  for (QPushButton *button : window->findChildren<QPushButton *>())
    if (button->text() == "中止")
      cancel = button;
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->isVisibleTo(window.get()));
  cancel->click();
  EXPECT_FALSE(window->DetectingEvents());
  EXPECT_FALSE(cancel->isVisibleTo(window.get()));
  QTest::qWait(3000); // the detector's answer comes and is dropped
  EXPECT_FALSE(window->Events().has_value());
  EXPECT_TRUE(window->Edits().Scoring().events.empty());
  // A detection after it is taken.
  Detect(window.get());
  EXPECT_EQ(WithText(window->Edits().Scoring().events, sleep::SPINDLE_TEXT).size(),
            SPINDLES.size());
}

// Killed while marking, the scoring reopened holds every event whose save
// had landed, and the file is whole.
TEST_F(ReviewEvents, ASigkillLosesNoSavedEvent) {
  const std::string path = dir.Path("night.scoring.edf");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    review::ScoringEdits edits(path, 20, sleep::CivilTime{2026, 12, 17, 23, 0, 0});
    for (int k = 0;; ++k) {
      edits.AddEvent({1.0 + k, 0.5, k % 2 ? sleep::AROUSAL_TEXT : "own mark"});
      if (!edits.Flush().empty())
        _exit(1);
      if (write(report[1], &k, sizeof k) != sizeof k)
        _exit(1);
    }
  }
  close(report[1]);
  int landed = -1;
  for (int k = 0; landed < 40 && read(report[0], &k, sizeof k) == sizeof k;)
    landed = k;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(report[0]);
  ASSERT_GE(landed, 40);
  const sleep::Scoring back = sleep::ReadScoring(path);
  ASSERT_GE(back.events.size(), static_cast<size_t>(landed + 1));
  for (size_t k = 0; k < back.events.size(); ++k) {
    EXPECT_DOUBLE_EQ(back.events[k].onset, 1.0 + static_cast<double>(k));
    EXPECT_DOUBLE_EQ(back.events[k].duration, 0.5);
    EXPECT_EQ(back.events[k].text, k % 2 ? sleep::AROUSAL_TEXT : "own mark");
  }
}

} // namespace
