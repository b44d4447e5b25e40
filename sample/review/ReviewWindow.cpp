/*
 * Shows a recorded night page by page above an overview, lets a scorer stage its epochs and mark
 * events, and follows the recording while it grows. Open reads the night and prepares its scoring,
 * and the window then owns both; m_epoch and m_selectedEvent hold the current place and event. An
 * edit goes through m_edits and then Edited, which hands the new state to the overview, page and
 * list and ends in Refresh, which redraws page, title and caption. The spectrogram, event
 * detection and the reading of growth run as background tasks, each with a second callback that
 * updates the window. Growth is read only once the first spectrogram is done, so the samples do
 * not change under it.
 */
#include "review/ReviewWindow.h"

#include "Agreement.h"
#include "Consensus.h"
#include "NightFigures.h"
#include "ScoringFiles.h"
#include "common/DisplayPresets.h"
#include "common/MessageBox.h"
#include "review/EpochPage.h"
#include "review/EventKinds.h"
#include "review/EventList.h"
#include "review/KeysHelp.h"
#include "review/NightOverview.h"
#include "review/SleepReportDlg.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

namespace quelvo::review {
namespace {

// Where the review windows keep their page length and filters.
constexpr const char *PAGE_SECONDS_KEY = "Review/pageSeconds";
// Indexed by channel, 0 for the EEG and 1 for the EMG, as in the menus, SetRange and StepRange.
constexpr const char *RANGE_KEYS[2] = {"Review/eegMicrovolts", "Review/emgMicrovolts"};
// A group apart from the live display's, so that filters chosen in review do not overwrite those.
constexpr const char *REVIEW_FILTERS_GROUP = "ReviewFilters";

QString StageText(sleep::Stage stage) {
  return stage == sleep::Stage::Unscored ? QString("未判定")
                                         : QString::fromUtf8(sleep::StageName(stage));
}

// One chooser for the whole program, set through SetSignalChooser. While it is empty, Open asks
// with the dialog below; setting an empty one brings the dialog back.
SignalChooser &Chooser() {
  static SignalChooser chooser;
  return chooser;
}

// Works like Chooser: while empty, Dragged falls back to the menu of AskForKind.
EventKindChooser &KindChooser() {
  static EventKindChooser chooser;
  return chooser;
}

// The kinds in a small menu where the drag ended, then a text of one's own.
std::optional<std::string> AskForKind(QWidget *page, QPoint where) {
  QMenu menu(page);
  // The menu shows the kind's name, but its text is what goes into the scoring, so that travels as
  // the entry's data.
  for (const EventKind &kind : MarkedKinds())
    menu.addAction(kind.name)->setData(QString::fromStdString(kind.text));
  menu.addSeparator();
  QAction *own = menu.addAction("その他の名前...");
  // exec waits for a choice and returns null when the menu is dismissed, which marks nothing.
  QAction *chosen = menu.exec(page->mapToGlobal(where));
  if (!chosen)
    return std::nullopt;
  if (chosen != own)
    return chosen->data().toString().toStdString();
  bool ok = false;
  const std::string text = OwnEventText(QInputDialog::getText(
      page, "イベント", "イベントの名前:", QLineEdit::Normal, QString(), &ok));
  // A cancelled dialog and a name that comes out empty both mean no event.
  if (!ok || text.empty())
    return std::nullopt;
  return text;
}

// Two lists: the EEG, and the EMG or none. An EMG must have the EEG's rate.
std::optional<SignalChoice> AskForSignals(const QString &file, const std::vector<SignalInfo> &found,
                                          QWidget *parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle("信号の選択");
  auto *layout = new QFormLayout(&dialog);
  layout->addRow(new QLabel(QString("%1 には「EEG」「EMG」で始まる信号名がありません。\n"
                                    "表示する信号を選んでください。")
                                .arg(QFileInfo(file).fileName())));
  auto *eeg = new QComboBox(&dialog);
  auto *emg = new QComboBox(&dialog);
  // Each signal gets an entry, in order, so the list's index is also the signal's index. The
  // returned choice depends on that.
  for (const SignalInfo &s : found)
    eeg->addItem(QString("%1 (%2 Hz)").arg(QString::fromStdString(s.label)).arg(s.rateHz));
  // Fills the EMG list anew for the chosen EEG, which puts it back to none. Because signals are
  // left out, each entry carries its real index, and none carries -1. With rates of 256, 256 and
  // 100 and the first signal as EEG, only none and the second are offered. The list of signals
  // must not be empty, or the EEG's index would be -1; Open sees to that.
  const auto fillEmg = [&] {
    emg->clear();
    emg->addItem("(なし)", -1);
    const double rate = found[static_cast<size_t>(eeg->currentIndex())].rateHz;
    for (size_t i = 0; i < found.size(); ++i)
      if (static_cast<int>(i) != eeg->currentIndex() && found[i].rateHz == rate)
        emg->addItem(QString::fromStdString(found[i].label), static_cast<int>(i));
  };
  QObject::connect(eeg, &QComboBox::currentIndexChanged, &dialog, fillEmg);
  // The first EEG was selected before the connection was made, so the first filling has to be
  // called by hand.
  fillEmg();
  layout->addRow("脳波:", eeg);
  layout->addRow("筋電:", emg);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return SignalChoice{eeg->currentIndex(), emg->currentData().toInt()};
}

} // namespace

void ReviewWindow::SetSignalChooser(SignalChooser chooser) { Chooser() = std::move(chooser); }

void ReviewWindow::SetEventKindChooser(EventKindChooser chooser) {
  KindChooser() = std::move(chooser);
}

// Returns the shown window, or null after telling the user why there is none. The window deletes
// itself when closed, so a caller must not hold on to the pointer past that.
ReviewWindow *ReviewWindow::Open(const QString &path, QWidget *parent) {
  try {
    // Reads once without a choice. If the labels do not tell which signals to show, the user picks
    // them and the file is read a second time with that choice.
    NightRecording night = [&] {
      try {
        return ReadNightRecording(path.toStdString());
      } catch (const SignalsNotFound &unlabelled) {
        // With nothing to choose from, the first error goes on to the outer handler.
        if (unlabelled.Signals().empty())
          throw;
        const std::optional<SignalChoice> choice =
            Chooser() ? Chooser()(path, unlabelled.Signals(), parent)
                      : AskForSignals(path, unlabelled.Signals(), parent);
        // Cancelling rethrows the first error, so the user still sees why the recording did not
        // open.
        if (!choice)
          throw;
        return ReadNightRecording(path.toStdString(), choice);
      }
    }();
    // The scoring file names the recording's subject, as viewers show it.
    auto edits = std::make_unique<ScoringEdits>(sleep::ScoringPathFor(night.path), night.Epochs(),
                                                night.start, night.subject);
    // "消灯" and "点灯" while recording left these.
    std::optional<double> lightsOff, lightsOn;
    // The first lights-off and the last lights-on count. Lights-off at 600 and 900 with lights-on
    // at 28000 and 28500 gives 600 and 28500.
    for (const edf::EdfAnnotation &a : night.annotations) {
      const sleep::AnnotationKind kind = sleep::ReadAnnotation(a.text).kind;
      if (kind == sleep::AnnotationKind::LightsOff && !lightsOff)
        lightsOff = a.onset;
      else if (kind == sleep::AnnotationKind::LightsOn)
        lightsOn = a.onset;
    }
    edits->AdoptLights(lightsOff, lightsOn);
    auto *window = new ReviewWindow(std::move(night), std::move(edits), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus();
    return window;
  } catch (const std::exception &error) {
    MessageBox::Show(parent, "記録を開けませんでした。\r\n" + QString::fromUtf8(error.what()));
    return nullptr;
  }
}

// The order matters: the widgets come first, then the stored settings, then the menus that read
// them for their check marks, then the first Edited and Refresh. The timer and the overview task
// start last, when everything their callbacks touch exists.
ReviewWindow::ReviewWindow(NightRecording night, std::unique_ptr<ScoringEdits> edits,
                           QWidget *parent)
    : QMainWindow(parent), m_night(std::move(night)), m_edits(std::move(edits)) {
  // The saver reports from its thread; the window hears it on its own.
  m_edits->OnWritten([this](const std::string &error) {
    // The error is copied into a queued call with the window as its context, so Qt drops a call
    // still waiting when the window is destroyed.
    QMetaObject::invokeMethod(
        this, [this, error] { Written(error); }, Qt::QueuedConnection);
  });
  setWindowTitle("記録の閲覧 — " + QFileInfo(QString::fromStdString(m_night.path)).fileName());
  auto *split = new QSplitter(Qt::Vertical, this);
  m_page = new EpochPage(m_night, split);
  m_overview = new NightOverview({}, split);
  split->addWidget(m_page);
  split->addWidget(m_overview);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);
  m_caption = new QLabel(this);
  m_eventCounts = new QLabel(this);
  statusBar()->addPermanentWidget(m_eventCounts);
  statusBar()->addPermanentWidget(m_caption);
  // Detection's progress: the night is searched whole, so it can only say
  // that it works; "中止" drops what it finds.
  m_detectionProgress = new QProgressBar(this);
  m_detectionProgress->setRange(0, 0);
  m_detectionProgress->setMaximumWidth(160);
  m_cancelDetection = new QPushButton("中止", this);
  // Without focus of its own the button does not take the keyboard from the page when clicked, and
  // the stage keys go on working.
  m_cancelDetection->setFocusPolicy(Qt::NoFocus);
  statusBar()->addPermanentWidget(m_detectionProgress);
  statusBar()->addPermanentWidget(m_cancelDetection);
  m_detectionProgress->hide();
  m_cancelDetection->hide();
  connect(m_cancelDetection, &QPushButton::clicked, this, &ReviewWindow::CancelDetection);
  m_eventList = new EventList(this);
  addDockWidget(Qt::RightDockWidgetArea, m_eventList);
  m_eventList->hide();
  // The stage and paging keys score and page whatever has the focus: the
  // list and its filter would take them for their own rows otherwise.
  m_eventList->Table()->installEventFilter(this);
  m_eventList->Filter()->installEventFilter(this);
  // The list hands over an index into the scoring's events, checked here before use. An onset 3.4
  // epochs into the night truncates to index 3, which the title shows as epoch 4.
  connect(m_eventList, &EventList::EventChosen, this, [this](long event) {
    const auto &events = m_edits->Scoring().events;
    if (event < 0 || static_cast<size_t>(event) >= events.size())
      return;
    Place(static_cast<long>(events[static_cast<size_t>(event)].onset / sleep::EPOCH_SECONDS));
    SelectEvent(event);
    Refresh();
  });
  connect(m_overview, &NightOverview::EpochClicked, this, [this](int epoch) { GoTo(epoch); });
  connect(m_page, &EpochPage::Clicked, this, &ReviewWindow::SelectEvent);
  connect(m_page, &EpochPage::Dragged, this, &ReviewWindow::Dragged);
  // The page and filters the last review window was left with (its filters,
  // before any, the live display's).
  QSettings stored;
  m_filters = LoadFilterChoice(stored, stored.childGroups().contains(REVIEW_FILTERS_GROUP)
                                           ? REVIEW_FILTERS_GROUP
                                           : DISPLAY_FILTERS_GROUP);
  // A stored length that is not among the presets is ignored and the default stays, since no menu
  // entry would match it.
  const int seconds = stored.value(PAGE_SECONDS_KEY, m_pageSeconds).toInt();
  if (std::find(PAGE_SECONDS.begin(), PAGE_SECONDS.end(), seconds) != PAGE_SECONDS.end())
    m_pageSeconds = seconds;
  // Each channel's voltage range, as the last window was left with it.
  std::array<int, 2> ranges = {m_page->EegRange(), m_page->EmgRange()};
  // A missing key reads as 0. Whatever is not a preset leaves the channel at the page's own range.
  for (int channel = 0; channel < 2; ++channel) {
    const int uv = stored.value(RANGE_KEYS[channel]).toInt();
    if (std::any_of(VOLTAGE_PRESETS.begin(), VOLTAGE_PRESETS.end(),
                    [uv](const VoltagePreset &p) { return p.microvolts == uv; }))
      ranges[static_cast<size_t>(channel)] = uv;
  }
  m_page->SetRanges(ranges[0], ranges[1]);
  BuildMenus();
  Edited();
  m_page->SetFilters(ToFilterSettings(m_filters.eeg, m_filters.notchHz),
                     ToFilterSettings(m_filters.emg, m_filters.notchHz));
  setFocusPolicy(Qt::StrongFocus);
  resize(1200, 860);
  // A night scored in part opens where the scoring stopped.
  const std::vector<sleep::Stage> &stages = m_edits->Scoring().stages;
  const auto unscored = std::find(stages.begin(), stages.end(), sleep::Stage::Unscored);
  // A night with no unscored epoch opens at its first. If the first 412 are scored, it opens at
  // index 412, shown as epoch 413.
  Place(unscored == stages.end() ? 0 : unscored - stages.begin());
  Refresh();
  try {
    // If this throws, the pointer stays null, and AddEpochs and ShowSpectrogram then do nothing.
    m_spectrogram = std::make_unique<sleep::SpectrogramBuilder>(m_night.rateHz);
  } catch (const edf::EdfError &) {
    // A rate with no whole Welch window: the overview shows the hypnogram alone.
  }
  const QFileInfo file(QString::fromStdString(m_night.path));
  // The size and time LookForGrowth compares with; a difference in either counts as a change.
  m_seenSize = file.size();
  m_seenModified = file.lastModified();
  auto *follow = new QTimer(this);
  connect(follow, &QTimer::timeout, this, &ReviewWindow::LookForGrowth);
  follow->start(2000);
  // From the samples in memory; the page is usable meanwhile.
  m_overviewTask.Start(
      [this](const std::atomic<bool> &stop) {
        AddEpochs(&stop);
        return true;
      },
      [this](bool) {
        ShowSpectrogram();
        // Until this is set, LookForGrowth takes no samples and Edited does not draw the
        // spectrogram, because the task may still be reading m_night and filling the builder.
        m_overviewReady = true;
      });
}

ReviewWindow::~ReviewWindow() {
  // Before the night and the scoring they read go.
  m_overviewTask.Stop();
  m_growthTask.Stop();
  // Detection works on copies, but its second callback uses the window, so it must not outlive it
  // either.
  m_detection.Stop();
}

// Hands the builder the whole night each time, leaving out stretches the recording's own
// annotations mark as bad. Events marked in this window are applied later, by ShowSpectrogram. A
// null stop means the call cannot be interrupted, as when TakeGrowth makes it.
void ReviewWindow::AddEpochs(const std::atomic<bool> *stop) {
  if (m_spectrogram)
    m_spectrogram->AddNight(m_night.eeg, m_night.emg, sleep::BadSeconds(m_night.annotations), stop);
}

void ReviewWindow::ShowSpectrogram() {
  if (!m_spectrogram)
    return;
  // The changes below are made to this copy and not to the builder, so an artefact that is removed
  // gives its epoch back at the next call.
  sleep::NightSpectrogram night = m_spectrogram->Result();
  // Artefacts marked since it was made leave their epochs out too.
  const sleep::BadSeconds bad(AllAnnotations());
  for (size_t e = 0; e < night.valid.size(); ++e)
    if (bad.Touch(static_cast<double>(e) * sleep::EPOCH_SECONDS,
                  static_cast<double>(e + 1) * sleep::EPOCH_SECONDS))
      night.valid[e] = 0;
  night.start = m_night.start;
  night.eegLabel = m_night.eegLabel;
  night.emgLabel = m_night.emgLabel;
  m_overview->SetNight(std::move(night));
}

// Joins the recording's annotations and the scoring's events, so that artefacts marked here count
// for detection and the spectrogram. The events follow the annotations; the result is not sorted
// by onset.
std::vector<edf::EdfAnnotation> ReviewWindow::AllAnnotations() const {
  std::vector<edf::EdfAnnotation> all = m_night.annotations;
  for (const sleep::ScoredEvent &e : m_edits->Scoring().events)
    all.push_back({e.onset, e.duration, e.text});
  return all;
}

// Searches the night in the background and replaces the earlier detections with what it finds. A
// second request while one is running is ignored.
void ReviewWindow::DetectEvents() {
  if (m_detection.Running())
    return;
  statusBar()->showMessage("紡錘波と徐波を検出しています...");
  m_detectionProgress->show();
  m_cancelDetection->show();
  // A copy of what is there now: a recording that grows meanwhile changes
  // the window's samples, not the detector's.
  sleep::NightEvents seed;
  seed.eegLabel = m_night.eegLabel;
  seed.rateHz = m_night.rateHz;
  seed.start = m_night.start;
  // The scoring as it stands now. Stages changed during the search do not reach the detector, but
  // its result is put into the scoring current at the end, so those edits are kept.
  seed.scoring = m_edits->Scoring();
  using Detected = std::pair<std::optional<sleep::NightEvents>, QString>;
  // A failure comes back as text with the first member left empty, so that the message box is
  // opened by the second callback and not by the task.
  m_detection.Start(
      [eeg = m_night.eeg, annotations = AllAnnotations(),
       seed = std::move(seed)](const std::atomic<bool> &) mutable {
        Detected detected;
        try {
          detected.first = sleep::FindNightEvents(eeg, std::move(seed), annotations);
        } catch (const edf::EdfError &error) {
          detected.second = QString::fromUtf8(error.what());
        }
        return detected;
      },
      [this](Detected detected) {
        DetectionEnded();
        if (!detected.first) {
          statusBar()->clearMessage();
          MessageBox::Show(this, "紡錘波と徐波を検出できませんでした。\r\n" + detected.second);
          return;
        }
        m_events = std::move(detected.first);
        m_edits->ReplaceDetections(sleep::DetectedEvents(*m_events));
        Edited();
        statusBar()->showMessage("検出しました", 5000);
      });
}

// The search does not look at its stop flag, so it runs to its end and only its result is dropped.
// The progress is therefore hidden here and not by the second callback.
void ReviewWindow::CancelDetection() {
  if (!m_detection.Running())
    return;
  m_detection.Drop(); // what it finds is not taken
  DetectionEnded();
  statusBar()->showMessage("検出を中止しました", 5000);
}

void ReviewWindow::DetectionEnded() {
  m_detectionProgress->hide();
  m_cancelDetection->hide();
}

void ReviewWindow::Dragged(double from, double to, QPoint where) {
  const std::optional<std::string> text =
      KindChooser() ? KindChooser()(m_page, where) : AskForKind(m_page, where);
  if (text)
    MarkEvent(from, to, *text);
}

// Takes seconds from the start of the recording, with from not after to, and stores a length: 100
// to 112 becomes onset 100, duration 12.
void ReviewWindow::MarkEvent(double from, double to, const std::string &text) {
  m_edits->AddEvent({from, to - from, text});
  // The new event is the last of those with its onset.
  const auto &events = m_edits->Scoring().events;
  // m_edits decides where the event goes in the list, so its index has to be looked up. If nothing
  // matches, nothing is selected.
  long index = -1;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].onset == from && events[i].text == text)
      index = static_cast<long>(i);
  // Set before Edited, which passes the selection on together with the new list.
  m_selectedEvent = index;
  Edited();
}

// An index outside the list clears the selection. The page and the list are told together, so that
// they mark the same event.
void ReviewWindow::SelectEvent(long event) {
  m_selectedEvent =
      event >= 0 && static_cast<size_t>(event) < m_edits->Scoring().events.size() ? event : -1;
  m_page->SetSelected(m_selectedEvent);
  m_eventList->ShowEvent(m_selectedEvent);
}

void ReviewWindow::RemoveSelectedEvent() {
  if (m_selectedEvent < 0)
    return;
  m_edits->RemoveEvent(static_cast<size_t>(m_selectedEvent));
  // Removal moves the later events down: with number 2 gone, the old 3 is the new 2. Keeping the
  // index would select a neighbour, and a second Delete would remove it.
  m_selectedEvent = -1;
  Edited();
}

// Called by the timer every two seconds. It does nothing while a read is running, before the
// overview is ready, or when the file is gone or unchanged.
void ReviewWindow::LookForGrowth() {
  const QFileInfo file(QString::fromStdString(m_night.path));
  if (m_growthTask.Running() || !m_overviewReady || !file.exists() ||
      (file.size() == m_seenSize && file.lastModified() == m_seenModified))
    return;
  // Noted before the read, so whatever is written during it shows as a change at the next tick. A
  // read that fails is tried again once the file changes again.
  m_seenSize = file.size();
  m_seenModified = file.lastModified();
  // Reopening a long recording takes a while; the page stays responsive.
  m_growthTask.Start(
      [this](const std::atomic<bool> &) {
        std::optional<NightGrowth> growth;
        try {
          // This reads m_night away from the window's thread. TakeGrowth, which changes it, runs
          // only after the read is done.
          growth = ReadGrowth(m_night);
        } catch (const edf::EdfError &) {
          // Caught between two writes of its writer, or gone: what is shown stays.
        }
        return growth;
      },
      [this](std::optional<NightGrowth> growth) {
        if (growth)
          TakeGrowth(std::move(*growth));
      });
}

// The samples come first, since the new epoch count is taken from them, and then the scoring,
// whose length bounds the paging and the caption. m_epoch stays, so the page does not jump while
// the user is working.
void ReviewWindow::TakeGrowth(NightGrowth growth) {
  Append(m_night, std::move(growth));
  m_edits->Grow(m_night.Epochs());
  AddEpochs(nullptr);
  ShowSpectrogram();
  m_overview->SetScoring(m_edits->Scoring());
  m_page->Grew();
  Refresh();
}

// A file that cannot be read throws before Import is called, so the present scoring stays as it
// is. The result tells whether the scoring was taken.
bool ReviewWindow::ImportScoring(const QString &path) {
  try {
    m_edits->Import(sleep::ReadScoring(path.toStdString()));
    Edited();
    return true;
  } catch (const edf::EdfError &error) {
    MessageBox::Show(this, "判定を読み込めませんでした。\r\n" + QString::fromUtf8(error.what()));
    return false;
  }
}

// Takes all the files or none: if the second of three fails, the first is dropped as well and the
// earlier comparison stays. Compare is called only for the error it throws when two scorings do
// not match; its result is not used.
bool ReviewWindow::CompareWith(const QStringList &paths) {
  std::vector<sleep::OtherScorer> others;
  for (const QString &path : paths) {
    try {
      sleep::Scoring other = sleep::ReadScoring(path.toStdString());
      sleep::Compare(m_edits->Scoring(), other); // the epochs must line up
      others.push_back({std::move(other), QFileInfo(path).fileName()});
    } catch (const edf::EdfError &error) {
      MessageBox::Show(this,
                       "比較する判定を開けませんでした。\r\n" + QString::fromUtf8(error.what()));
      return false;
    }
  }
  m_others = std::move(others);
  m_overview->SetOthers(m_others);
  return true;
}

// Gathers the figures, the comparison, the panel and the document for a new dialog, which the
// caller has to show and see freed. Each part is optional, so one that fails leaves the others in
// place.
SleepReportDlg *ReviewWindow::MakeReport() {
  std::optional<sleep::NightFigures> figures;
  QString error;
  try {
    figures = sleep::ComputeFigures(m_edits->Scoring());
  } catch (const edf::EdfError &e) {
    // A night with no scored epoch gets a plain sentence; other failures show the reason given.
    error = m_edits->Scored() == 0 ? QString("まだ判定されたエポックがありません。")
                                   : "指標を求められません。\r\n" + QString::fromUtf8(e.what());
  }
  std::optional<sleep::ReportComparison> comparison;
  if (!m_others.empty()) {
    try {
      // The one-to-one comparison uses the first opened scoring, however many there are.
      comparison = sleep::ReportComparison{
          m_others.front().name, sleep::Compare(m_edits->Scoring(), m_others.front().scoring)};
    } catch (const edf::EdfError &) {
      // Checked when it was opened; the scoring's start does not change.
    }
  }
  // Two or more others: a panel, each scorer against the others' consensus.
  std::optional<sleep::ReportPanel> panel;
  if (m_others.size() >= 2) {
    // This scoring goes first, and the names are added in the same order, so that a position means
    // the same scorer in both lists. Two others make a panel of three.
    std::vector<sleep::Scoring> scorings = {m_edits->Scoring()};
    QStringList names = {"この判定"};
    for (const sleep::OtherScorer &other : m_others) {
      scorings.push_back(other.scoring);
      names.push_back(other.name);
    }
    // The panel starts empty. Either it is filled below or its error is, so the dialog can say why
    // there is none.
    panel = sleep::ReportPanel{std::nullopt, names, QString()};
    try {
      panel->panel = sleep::JudgePanel(scorings);
    } catch (const edf::EdfError &e) {
      panel->error = QString::fromUtf8(e.what());
    }
  }
  // The document "PDFで保存..." writes: the figures, the overview, the start.
  std::optional<sleep::NightReport> document;
  if (figures) {
    // Made only when there are figures; otherwise the dialog gets no document.
    document = sleep::NightReport{};
    document->name = QFileInfo(QString::fromStdString(m_night.path)).fileName();
    document->subject = QString::fromStdString(m_night.subject);
    document->scoring = m_edits->Scoring();
    document->start = document->scoring.start;
    document->figures = *figures;
    // Before the first spectrogram is set the overview's night has no epochs, and the document
    // goes without it.
    if (m_overview->Night().Epochs() > 0)
      document->night = m_overview->Night();
    // The scoring's own start time comes first, and the night's fills in when it has none.
    if (!document->start && document->night)
      document->start = document->night->start;
    // The events as the scorer left them: detected, corrected, marked.
    if (sleep::HoldsSleepEvents(document->scoring.events))
      document->events =
          sleep::DensitiesOf(document->scoring, {figures->lightsOff, figures->lightsOn});
  }
  return new SleepReportDlg(figures, error, m_overview->Picture(),
                            QString::fromStdString(m_night.path), this, comparison, panel,
                            std::move(document));
}

// SetRanges takes both channels, so the other one is passed its present range. BuildMenus must
// have run, as it fills m_rangeActions.
void ReviewWindow::SetRange(int channel, int microvolts) {
  m_page->SetRanges(channel == 0 ? microvolts : m_page->EegRange(),
                    channel == 1 ? microvolts : m_page->EmgRange());
  // setChecked does not emit triggered, so marking the entry does not call SetRange again.
  for (QAction *a : m_rangeActions[channel]->actions())
    a->setChecked(a->data().toInt() == microvolts);
  QSettings().setValue(RANGE_KEYS[channel], microvolts);
}

int ReviewWindow::Range(int channel) const {
  return channel == 0 ? m_page->EegRange() : m_page->EmgRange();
}

void ReviewWindow::StepRange(int channel, bool halve) {
  // To the preset at or past half (or twice) the range, within the presets.
  const int now = Range(channel);
  // VOLTAGE_PRESETS has to be in ascending order. Halving keeps the last preset that fits: with
  // 100, 200 and 500, a range of 500 goes to 200, since twice 200 is within 500. When none fits,
  // the range stays.
  int next = now;
  if (halve) {
    for (const VoltagePreset &p : VOLTAGE_PRESETS)
      if (2 * p.microvolts <= now)
        next = p.microvolts;
  } else {
    // Doubling takes the first preset that is large enough: from 200 it looks for 400 and lands on
    // 500. Past the end it settles on the largest.
    const auto up = std::find_if(VOLTAGE_PRESETS.begin(), VOLTAGE_PRESETS.end(),
                                 [now](const VoltagePreset &p) { return p.microvolts >= 2 * now; });
    next = up != VOLTAGE_PRESETS.end() ? up->microvolts : VOLTAGE_PRESETS.back().microvolts;
  }
  SetRange(channel, next);
}

// The notch goes to both channels, the bands to one each. The choice is stored at once, for the
// next window to open with, and Refresh updates the summary in the title.
void ReviewWindow::SetFilters(const FilterChoice &choice) {
  m_filters = choice;
  m_page->SetFilters(ToFilterSettings(choice.eeg, choice.notchHz),
                     ToFilterSettings(choice.emg, choice.notchHz));
  QSettings stored;
  SaveFilterChoice(stored, choice, REVIEW_FILTERS_GROUP);
  Refresh();
}

void ReviewWindow::SetPageSeconds(int seconds) {
  m_pageSeconds = seconds;
  QSettings().setValue(PAGE_SECONDS_KEY, seconds);
  Refresh();
}

// Place with a redraw. Callers that go on to Edited use Place alone, since Edited refreshes
// anyway.
void ReviewWindow::GoTo(long epoch) {
  Place(epoch);
  Refresh();
}

// Goes to the nearest epoch there is: with 500 epochs, 500 becomes 499 and -1 becomes 0. With
// none, last is -1 and is raised to 0, because std::clamp needs its bounds in order. m_epoch is
// then 0 with no stage behind it, so readers must check it against the length.
void ReviewWindow::Place(long epoch) {
  const auto last = static_cast<long>(m_edits->Scoring().stages.size()) - 1;
  m_epoch = static_cast<size_t>(std::clamp(epoch, 0L, std::max(last, 0L)));
}

// A colon means a time, anything else an epoch number as shown in the title, counted from one: 12
// goes to index 11. Numbers past the end are accepted and go to the last epoch. False means the
// text could not be read, and the caller tells the user.
bool ReviewWindow::GoToText(const QString &text) {
  const QString t = text.trimmed();
  if (t.contains(':')) {
    std::string error;
    const auto seconds = sleep::ParseTimeOption(t.toStdString(), m_night.start, error);
    if (!seconds)
      return false;
    GoTo(static_cast<long>(std::floor(*seconds / sleep::EPOCH_SECONDS)));
    return true;
  }
  bool ok = false;
  const long number = t.toLong(&ok);
  if (!ok || number < 1)
    return false;
  GoTo(number - 1);
  return true;
}

// Moves on before Edited, so that the redraw shows the next epoch. On the last epoch Place keeps
// the position.
void ReviewWindow::Score(sleep::Stage stage) {
  m_edits->SetStage(m_epoch, stage);
  Place(static_cast<long>(m_epoch) + 1);
  Edited();
}

void ReviewWindow::UndoOrRedo(bool undo) {
  const QString verb = undo ? "元に戻す" : "やり直し";
  if (!(undo ? m_edits->CanUndo() : m_edits->CanRedo())) {
    statusBar()->showMessage(undo ? "元に戻す変更はありません" : "やり直す変更はありません", 5000);
    return;
  }
  // The stages are copied because the step changes them in place. The old events are held through
  // their own handle, which can still be read afterwards.
  const std::vector<sleep::Stage> before = m_edits->Scoring().stages;
  const auto eventsBefore = m_edits->Events();
  undo ? m_edits->Undo() : m_edits->Redo();
  // The page goes to the first epoch that changed, where the user looks: a
  // stage's, else an event's; the status bar says what changed, so that a
  // step taken back is never a surprise.
  const auto &after = m_edits->Scoring().stages;
  // Compares up to the shorter length and stops at the first difference. A change at index 41
  // turns to that page and is reported as epoch 42.
  const auto differ = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  QString what;
  if (differ.first != before.end() && differ.second != after.end()) {
    const auto epoch = static_cast<size_t>(differ.first - before.begin());
    Place(static_cast<long>(epoch));
    what = QString("エポック %1 %2 → %3")
               .arg(epoch + 1)
               .arg(StageText(*differ.first), StageText(*differ.second));
  } else if (eventsBefore != m_edits->Events()) {
    const auto &was = *eventsBefore, &is = *m_edits->Events();
    // The lists part where the event was added or removed. Going from A, B, C to A, C they differ
    // at B; the old list is longer, so B is named. With equal lengths the new version is named.
    const auto event = std::mismatch(was.begin(), was.end(), is.begin(), is.end());
    // The longer list holds the event added or put back.
    const bool gone = was.size() > is.size();
    const sleep::ScoredEvent *changed = gone
                                            ? (event.first != was.end() ? &*event.first : nullptr)
                                            : (event.second != is.end() ? &*event.second : nullptr);
    if (changed) {
      Place(static_cast<long>(changed->onset / sleep::EPOCH_SECONDS));
      what = EventName(changed->text) + " " + ClockAt(changed->onset);
    }
  }
  Edited();
  // A step that touched neither stages nor events, such as one of the lights, leaves the text
  // empty and is reported only as a change.
  statusBar()->showMessage(verb + ": " + (what.isEmpty() ? QString("変更") : what), 5000);
}

// Gives the time of day when the recording's start is known, else seconds into it: 75 reads as
// 75.0 秒.
QString ReviewWindow::ClockAt(double seconds) const {
  return m_night.start ? QString::fromStdString(sleep::ClockText(*m_night.start, seconds))
                       : QString::number(seconds, 'f', 1) + " 秒";
}

// To be called after every change made through m_edits, since the views do not look for changes
// themselves.
void ReviewWindow::Edited() {
  // The night's picture is drawn anew a moment later, once: a run of keys
  // turns pages without waiting for it.
  m_overview->SetScoring(m_edits->Scoring());
  // The event list is handed on only when it is another one, so scoring a stage does not rebuild
  // the table and the page's marks.
  if (m_eventsShown != m_edits->Events()) {
    m_eventsShown = m_edits->Events();
    const auto &events = *m_eventsShown;
    // An undo or a new detection can leave fewer events, and an index past the end must not reach
    // the page.
    if (m_selectedEvent >= static_cast<long>(events.size()))
      m_selectedEvent = -1;
    m_page->SetEvents(events, m_selectedEvent);
    m_eventList->SetEvents(m_eventsShown, m_night.start);
    // The counts as the scoring stands, after every detection and edit.
    const auto count = [&](const char *text) {
      // The texts are compared exactly, so an event marked by hand under the same text counts
      // along with the detected ones.
      return std::count_if(events.begin(), events.end(),
                           [&](const sleep::ScoredEvent &e) { return e.text == text; });
    };
    m_eventCounts->setText(sleep::HoldsSleepEvents(events) ? QString("紡錘波 %1 · 徐波 %2")
                                                                 .arg(count(sleep::SPINDLE_TEXT))
                                                                 .arg(count(sleep::SLOW_WAVE_TEXT))
                                                           : QString());
    // A mark may be an artefact, which takes its epochs out of the spectrogram or, once removed,
    // lets them back in.
    if (m_overviewReady)
      ShowSpectrogram();
  }
  Refresh();
}

// Runs on the window's thread after each report from the saver; an empty error means the save went
// through and lets the next failure be told again. Refresh then sets or clears the unsaved mark in
// the caption.
void ReviewWindow::Written(const std::string &error) {
  if (error.empty()) {
    m_toldSaveError = false;
  } else if (!m_toldSaveError) {
    // Once per failing stretch: each later change tries again.
    m_toldSaveError = true;
    MessageBox::Show(this, "判定を保存できませんでした。\r\n" + QString::fromStdString(error));
  }
  Refresh();
}

// Redraws the page, title, cursor and caption from m_epoch, m_pageSeconds and the scoring, and
// changes none of them, so it may be called at any time.
void ReviewWindow::Refresh() {
  const sleep::Scoring &scoring = m_edits->Scoring();
  const size_t epochs = scoring.stages.size();
  const double from = static_cast<double>(m_epoch) * sleep::EPOCH_SECONDS;
  // A page longer than an epoch is centred on it where the night allows.
  const double before = std::max(0.0, (m_pageSeconds - sleep::EPOCH_SECONDS) / 2);
  m_page->Show(std::max(0.0, from - before), m_pageSeconds);
  m_page->SetScoredEpoch(from);
  const sleep::Stage stage = m_epoch < epochs ? scoring.stages[m_epoch] : sleep::Stage::Unscored;
  QString clock;
  if (m_night.start)
    clock = QString::fromStdString(sleep::ClockText(*m_night.start, from));
  QString title = QString("エポック %1 / %2   %3   %4")
                      .arg(m_epoch + 1)
                      .arg(epochs)
                      .arg(StageText(stage), clock);
  const QString eegFilters = FilterSummary(m_filters.eeg, m_filters.notchHz);
  const QString emgFilters = FilterSummary(m_filters.emg, m_filters.notchHz);
  if (!eegFilters.isEmpty() || !emgFilters.isEmpty())
    title += QString("      脳波: %1   筋電: %2")
                 .arg(eegFilters.isEmpty() ? "なし" : eegFilters,
                      emgFilters.isEmpty() ? "なし" : emgFilters);
  // The epoch's events, once there are any: the N3 rule's share of slow
  // waves, and its spindles.
  if (m_epoch < epochs && sleep::HoldsSleepEvents(scoring.events)) {
    // Counting stops after the shown epoch, which is as far as the index below reaches.
    const sleep::EpochEvents counted = sleep::CountPerEpoch(scoring.events, m_epoch + 1);
    title += QString("      徐波 %1 %   紡錘波 %2")
                 .arg(counted.slowWavePercent[m_epoch], 0, 'f', 0)
                 .arg(counted.spindles[m_epoch]);
  }
  m_page->SetTitle(title);
  m_overview->SetCursor(static_cast<double>(m_epoch), 1);
  m_caption->setText(QString("%1 / %2 エポック").arg(m_edits->Scored()).arg(epochs) +
                     (m_edits->SaveError().empty() ? QString() : QString("  (未保存)")));
}

// Sees the keys of the event table and its filter before they do. Returning true keeps a used key
// from them; others, such as letters that score nothing, go through.
bool ReviewWindow::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && ScoringKey(static_cast<QKeyEvent *>(event)))
    return true;
  return QMainWindow::eventFilter(watched, event);
}

// Gets the keys no focused child has used, and treats them as the filter above does.
void ReviewWindow::keyPressEvent(QKeyEvent *event) {
  if (!ScoringKey(event))
    QMainWindow::keyPressEvent(event);
}

bool ReviewWindow::ScoringKey(QKeyEvent *event) {
  // One key per stage, as sleep labs score: each scores the epoch and moves on.
  static const std::map<int, sleep::Stage> STAGE_KEYS = [] {
    // Built once, at the first key press. If two stages listed the same key, the later one would
    // have it.
    std::map<int, sleep::Stage> keys;
    for (const StageKey &k : StageKeys())
      for (const int code : k.codes)
        keys[code] = k.stage;
    return keys;
  }();
  const long epoch = static_cast<long>(m_epoch);
  const long last = static_cast<long>(m_edits->Scoring().stages.size()) - 1;
  // Built at each press, since the targets depend on the current epoch. They may lie outside the
  // night, as -1 does from the first page; Place brings them back.
  const std::map<int, long> MOVE_KEYS = {{Qt::Key_Right, epoch + 1}, {Qt::Key_PageDown, epoch + 1},
                                         {Qt::Key_Left, epoch - 1},  {Qt::Key_PageUp, epoch - 1},
                                         {Qt::Key_Home, 0},          {Qt::Key_End, last}};
  // Keys with Ctrl, Alt or Meta are left to the menus and to text editing. Shift is let through,
  // so a stage key works with it too.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    if (const auto stage = STAGE_KEYS.find(event->key()); stage != STAGE_KEYS.end()) {
      Score(stage->second);
      return true;
    }
    if (const auto move = MOVE_KEYS.find(event->key()); move != MOVE_KEYS.end()) {
      GoTo(move->second);
      return true;
    }
  }
  return false;
}

} // namespace quelvo::review
