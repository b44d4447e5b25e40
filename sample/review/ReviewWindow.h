#pragma once

// "記録の閲覧 — FILE": a recorded night paged through 30-s epochs above the
// whole night's overview, scored by keys into FILE.scoring.edf beside it.
#include "NightEvents.h"
#include "NightPower.h"
#include "common/FilterChoice.h"
#include "plot/NightPicture.h"
#include "review/BackgroundTask.h"
#include "review/NightRecording.h"
#include "review/ScoringEdits.h"

#include <QDateTime>
#include <QMainWindow>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quelvo::review {

class EpochPage;
class EventList;
class NightOverview;

// Page lengths, seconds.
inline constexpr std::array<int, 5> PAGE_SECONDS = {10, 30, 60, 120, 300};

// Asks which signals are the EEG and the EMG of a file that does not say;
// nothing when the user cancels.
using SignalChooser = std::function<std::optional<SignalChoice>(
    const QString &file, const std::vector<SignalInfo> &found, QWidget *parent)>;

// Asks what a stretch dragged across the page marks: the annotation's text,
// or nothing when the user cancels. `where` is in the page's pixels.
using EventKindChooser = std::function<std::optional<std::string>(QWidget *page, QPoint where)>;

class ReviewWindow : public QMainWindow {
  Q_OBJECT
public:
  // Replaces the dialog that asks (tests answer for the user); null: the
  // dialog.
  static void SetSignalChooser(SignalChooser chooser);
  // Replaces the menu that asks for an event's kind; null: the menu.
  static void SetEventKindChooser(EventKindChooser chooser);

  // Opens `path` in a window of its own (closed with `parent`), brought to
  // the front with the keyboard's focus; null, after telling the user why,
  // when it cannot be read.
  static ReviewWindow *Open(const QString &path, QWidget *parent = nullptr);
  ~ReviewWindow() override;

  size_t Epoch() const { return m_epoch; }
  void GoTo(long epoch);
  const ScoringEdits &Edits() const { return *m_edits; }
  EpochPage *Page() const { return m_page; }
  NightOverview *Overview() const { return m_overview; }
  const NightRecording &Night() const { return m_night; }
  QLabel *Caption() const { return m_caption; }
  // The scoring's spindles and slow waves, kept up to date in the status bar.
  QLabel *EventCounts() const { return m_eventCounts; }
  // The page's length; the next window opens with it.
  void SetPageSeconds(int seconds);
  int PageSeconds() const { return m_pageSeconds; }
  // "移動...": an epoch number (from 1) or a clock time HH:MM[:SS]; false
  // for any other text.
  bool GoToText(const QString &text);
  // The voltage range of the EEG (channel 0) or the EMG (1), ± microvolts,
  // one of the menu's presets; the next window opens with it. StepRange
  // halves (traces twice as tall) or doubles it to the next preset.
  void SetRange(int channel, int microvolts);
  void StepRange(int channel, bool halve);
  int Range(int channel) const;
  // The display filters of this window; the first starts with the live
  // view's, the next with those the last one was left with.
  void SetFilters(const FilterChoice &choice);
  const FilterChoice &Filters() const { return m_filters; }
  // "判定を読み込む...": another scoring in place of this one (undoable);
  // "比較する判定を開く...": other scorers' beside it, in place of those
  // compared before. False, after telling the user why, for a file that
  // cannot be read or placed (then nothing changes).
  bool ImportScoring(const QString &path);
  bool CompareWith(const QStringList &paths);
  const std::vector<sleep::OtherScorer> &Others() const { return m_others; }
  // Whether the overview's spectrogram is there yet (it is made in the
  // background after the window opens).
  bool OverviewReady() const { return m_overviewReady; }
  // The night's report, not yet shown.
  class SleepReportDlg *MakeReport();
  // "紡錘波と徐波を検出" (Ctrl+D): the night's spindles and slow waves,
  // found in the background (the stretches marked as artefacts left out)
  // and saved into the scoring as one change in place of those found
  // before; Events() holds the detection once done (DetectingEvents() is
  // false again). "中止" in the status bar, or CancelDetection(), drops it.
  void DetectEvents();
  void CancelDetection();
  bool DetectingEvents() const { return m_detection.Running(); }
  const std::optional<sleep::NightEvents> &Events() const { return m_events; }
  // An event from `from` to `to` (seconds from the start) with `text`,
  // saved and selected, as a drag across the page and a kind chosen mark it.
  void MarkEvent(double from, double to, const std::string &text);
  // The selected event (its index among the scoring's), -1 for none; a
  // click on the page or a double click in the list selects.
  long SelectedEvent() const { return m_selectedEvent; }
  void SelectEvent(long event);
  // "選択したイベントを削除" (Delete).
  void RemoveSelectedEvent();
  EventList *EventTable() const { return m_eventList; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  ReviewWindow(NightRecording night, std::unique_ptr<ScoringEdits> edits, QWidget *parent);
  // A recording still being written: every 2 s, when the file has changed
  // and the overview is made, what it holds beyond what is shown is read in
  // the background and then taken in.
  void LookForGrowth();
  void TakeGrowth(NightGrowth growth);
  // Feeds the spectrogram the whole epochs it has not had yet, until `stop`
  // says so.
  void AddEpochs(const std::atomic<bool> *stop);
  void ShowSpectrogram();
  void BuildMenus();
  // A stage or paging key, acted on; false for any other.
  bool ScoringKey(QKeyEvent *event);
  void Score(sleep::Stage stage);
  // After a change: the overview and the page, once; the events' views and
  // the spectrogram's bad epochs when the events changed.
  void Edited();
  // The recording's annotations and the scoring's events together, for
  // what leaves out bad data.
  std::vector<edf::EdfAnnotation> AllAnnotations() const;
  void Dragged(double from, double to, QPoint where);
  void DetectionEnded();
  // A write of the scoring ended, with its error or "".
  void Written(const std::string &error);
  // To `epoch`, within the night, without a refresh.
  void Place(long epoch);
  // "元に戻す" or "やり直し", then to the epoch that changed, saying what
  // changed in the status bar.
  void UndoOrRedo(bool undo);
  // The clock time `seconds` from the start, or the seconds without a start.
  QString ClockAt(double seconds) const;
  void Refresh();

  NightRecording m_night;
  std::unique_ptr<ScoringEdits> m_edits;
  EpochPage *m_page = nullptr;
  NightOverview *m_overview = nullptr;
  QLabel *m_caption = nullptr;
  QLabel *m_eventCounts = nullptr; // the scoring's spindles and slow waves
  size_t m_epoch = 0;
  int m_pageSeconds = 30;
  std::array<class QActionGroup *, 2> m_rangeActions{};
  FilterChoice m_filters;
  std::vector<sleep::OtherScorer> m_others; // other scorers', for comparison
  bool m_toldSaveError = false;
  std::unique_ptr<sleep::SpectrogramBuilder> m_spectrogram; // null: a rate it cannot take
  qint64 m_seenSize = -1;                                   // of the file, when last read
  QDateTime m_seenModified;
  bool m_overviewReady = false;
  QProgressBar *m_detectionProgress = nullptr;
  QPushButton *m_cancelDetection = nullptr;
  std::optional<sleep::NightEvents> m_events;
  EventList *m_eventList = nullptr;
  std::shared_ptr<const std::vector<sleep::ScoredEvent>> m_eventsShown;
  long m_selectedEvent = -1;
  // Last, so that they stop before what they read goes.
  BackgroundTask m_overviewTask{this}, m_growthTask{this}, m_detection{this};
};

} // namespace quelvo::review
