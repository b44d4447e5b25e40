// The review window's menus: files, the view and its filters, scoring,
// detection and help, built from the same preset tables as the live
// dialog's.
#include "common/DisplayPresets.h"
#include "common/FileFilters.h"
#include "common/MessageBox.h"
#include "review/EpochPage.h"
#include "review/EventList.h"
#include "review/KeysHelp.h"
#include "review/ReviewWindow.h"
#include "review/SleepReportDlg.h"

#include <QActionGroup>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenuBar>

#include <algorithm>

namespace quelvo::review {

void ReviewWindow::BuildMenus() {
  QMenu *file = menuBar()->addMenu("ファイル");
  // Another night, in a window of its own beside this one.
  file->addAction("記録を開く...", QKeySequence::Open, this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, "記録を開く", QString(), RECORDING_FILE_FILTER);
    // A cancelled dialog gives an empty path. The new window gets this one's parent, not this one:
    // windows delete themselves on closing, and a child would go with its parent.
    if (!path.isEmpty())
      Open(path, parentWidget());
  });
  file->addSeparator();
  const QString scorings = "判定 (*.edf *.EDF *.bdf *.BDF *.csv *.txt);;すべて (*)";
  file->addAction("判定を読み込む...", this, [this, scorings] {
    const QString path = QFileDialog::getOpenFileName(this, "判定を読み込む", QString(), scorings);
    if (!path.isEmpty())
      ImportScoring(path);
  });
  file->addAction("比較する判定を開く...", this, [this, scorings] {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, "比較する判定を開く", QString(), scorings);
    if (!paths.isEmpty())
      CompareWith(paths);
  });
  file->addSeparator();
  // Ctrl+W as the keys help says, on every platform, besides its own.
  QList<QKeySequence> closeKeys = {QKeySequence(Qt::CTRL | Qt::Key_W)};
  // Bindings already in the list are skipped, so Ctrl+W is not entered twice where the platform
  // has it too.
  for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close))
    if (!closeKeys.contains(key))
      closeKeys.push_back(key);
  file->addAction("閉じる", this, &QWidget::close)->setShortcuts(closeKeys);

  QMenu *view = menuBar()->addMenu("表示");
  QMenu *length = view->addMenu("ページの長さ");
  // A group is exclusive unless told otherwise, so checking one entry clears the rest.
  auto *lengths = new QActionGroup(this);
  for (int seconds : PAGE_SECONDS) {
    // From 60 seconds up the label counts whole minutes by integer division: 120 reads as 2分, and
    // 90 would read as 1分.
    QAction *a = length->addAction(seconds < 60 ? QString("%1秒").arg(seconds)
                                                : QString("%1分").arg(seconds / 60));
    a->setCheckable(true);
    a->setChecked(seconds == m_pageSeconds);
    lengths->addAction(a);
    connect(a, &QAction::triggered, this, [this, seconds] { SetPageSeconds(seconds); });
  }
  for (int channel = 0; channel < 2; ++channel) {
    QMenu *ranges = view->addMenu(channel == 0 ? "電圧範囲(脳波)" : "電圧範囲(筋電)");
    auto *group = new QActionGroup(this);
    // Kept for SetRange, which moves the check mark when the range is changed by a step and not by
    // its own entry.
    m_rangeActions[channel] = group;
    for (const VoltagePreset &preset : VOLTAGE_PRESETS) {
      QAction *a = ranges->addAction(QString::fromUtf8(preset.menuText));
      a->setCheckable(true);
      // SetRange compares this number to find the entry to check.
      a->setData(preset.microvolts);
      a->setChecked(preset.microvolts == Range(channel));
      group->addAction(a);
      const int uv = preset.microvolts;
      connect(a, &QAction::triggered, this, [this, channel, uv] { SetRange(channel, uv); });
    }
    ranges->addSeparator();
    // The two channels need different keys. Their entries are active at the same time, and Qt
    // treats a shortcut shared by two actions as ambiguous and triggers neither.
    const Qt::KeyboardModifiers keys =
        channel == 0 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
    ranges->addAction("拡大 (範囲を半分に)", QKeySequence(QKeyCombination(keys, Qt::Key_Up)), this,
                      [this, channel] { StepRange(channel, true); });
    ranges->addAction("縮小 (範囲を倍に)", QKeySequence(QKeyCombination(keys, Qt::Key_Down)), this,
                      [this, channel] { StepRange(channel, false); });
  }

  QMenu *filters = menuBar()->addMenu("フィルタ");
  QMenu *notch = filters->addMenu("ハムフィルタ");
  auto *notches = new QActionGroup(this);
  for (const NotchPreset &preset : NOTCH_PRESETS) {
    QAction *a = notch->addAction(QString::fromUtf8(preset.menuText));
    a->setCheckable(true);
    a->setChecked(preset.hz == m_filters.notchHz);
    notches->addAction(a);
    const double hz = preset.hz;
    connect(a, &QAction::triggered, this, [this, hz] {
      // The copy is taken when the entry is chosen, so a new notch keeps whatever bands have been
      // picked since the menus were built.
      FilterChoice choice = m_filters;
      choice.notchHz = hz;
      SetFilters(choice);
    });
  }
  for (int channel = 0; channel < 2; ++channel) {
    QMenu *bands = filters->addMenu(channel == 0 ? "脳波の帯域" : "筋電の帯域");
    auto *group = new QActionGroup(this);
    // The outer lambda may refer to the loop's variables because it is used up within the same
    // pass. The slot inside it runs long afterwards, so it holds channel and band by value.
    const auto add = [&](const BandPreset &preset) {
      QAction *a = bands->addAction(QString::fromUtf8(preset.menuText));
      a->setCheckable(true);
      const FilterBand band{preset.lowHz, preset.highHz};
      a->setChecked(band == (channel == 0 ? m_filters.eeg : m_filters.emg));
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, channel, band] {
        FilterChoice choice = m_filters;
        (channel == 0 ? choice.eeg : choice.emg) = band;
        SetFilters(choice);
      });
    };
    if (channel == 0)
      std::for_each(EEG_BAND_PRESETS.begin(), EEG_BAND_PRESETS.end(), add);
    else
      std::for_each(EMG_BAND_PRESETS.begin(), EMG_BAND_PRESETS.end(), add);
  }

  QMenu *sleepMenu = menuBar()->addMenu("睡眠");
  // The stage keys, in a menu too, with the keys beside them.
  QMenu *score = sleepMenu->addMenu("判定");
  for (const StageKey &k : StageKeys()) {
    const sleep::Stage stage = k.stage;
    // Text after a tab is drawn in the shortcut column but registers no shortcut. The keys
    // themselves are handled by ScoringKey; a real shortcut here would compete with it.
    score->addAction(k.name + "\t" + k.keys, this, [this, stage] { Score(stage); });
  }
  sleepMenu->addAction("移動...", QKeySequence(Qt::CTRL | Qt::Key_G), this, [this] {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, "移動", "エポック番号、または時刻 (HH:MM[:SS]):", QLineEdit::Normal, QString(), &ok);
    // Cancelling leaves ok false and says nothing; only text that GoToText turns down brings the
    // message.
    if (ok && !GoToText(text))
      MessageBox::Show(this, "エポック番号か時刻を入力してください。");
  });
  sleepMenu->addSeparator();
  sleepMenu->addAction("消灯をここに", this, [this] {
    // m_epoch counts from zero, so this is the start of the shown epoch in seconds from the start
    // of the recording.
    const double here = static_cast<double>(m_epoch) * sleep::EPOCH_SECONDS;
    const auto on = m_edits->Scoring().lightsOn;
    // Equal times are refused too, as they would leave no time in bed between them. With no
    // lights-on set, any epoch will do.
    if (on && here >= *on)
      MessageBox::Show(this, "消灯は点灯より前にしてください。");
    else {
      m_edits->SetLightsOff(here);
      Edited();
    }
  });
  sleepMenu->addAction("点灯をここに", this, [this] {
    const double here = static_cast<double>(m_epoch) * sleep::EPOCH_SECONDS;
    const auto off = m_edits->Scoring().lightsOff;
    // The mirror of the check above: lights-on in the same epoch as lights-off is refused.
    if (off && here <= *off)
      MessageBox::Show(this, "点灯は消灯より後にしてください。");
    else {
      m_edits->SetLightsOn(here);
      Edited();
    }
  });
  sleepMenu->addSeparator();
  sleepMenu->addAction("元に戻す", QKeySequence::Undo, this, [this] { UndoOrRedo(true); });
  sleepMenu->addAction("やり直し", QKeySequence(Qt::CTRL | Qt::Key_Y), this,
                       [this] { UndoOrRedo(false); });
  sleepMenu->addSeparator();
  sleepMenu->addAction("睡眠レポート", this, [this] {
    SleepReportDlg *report = MakeReport();
    // Nothing here keeps the pointer and show does not block, so the dialog has to free itself
    // when closed.
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->show();
  });

  QMenu *detect = menuBar()->addMenu("検出");
  detect->addAction("紡錘波と徐波を検出", QKeySequence(Qt::CTRL | Qt::Key_D), this,
                    &ReviewWindow::DetectEvents);
  detect->addSeparator();
  detect->addAction("選択したイベントを削除", QKeySequence::Delete, this,
                    &ReviewWindow::RemoveSelectedEvent);
  // An action of its own: the dock's follows its title, which counts events.
  QAction *list = detect->addAction("イベント一覧", QKeySequence(Qt::CTRL | Qt::Key_E));
  list->setCheckable(true);
  // The action and the dock follow each other. This does not loop, because setChecked emits
  // toggled only when the state really changes.
  connect(list, &QAction::toggled, m_eventList, &QWidget::setVisible);
  connect(m_eventList, &QDockWidget::visibilityChanged, list, [this, list](bool visible) {
    // The signal also reports false when the dock is merely covered by another tab or its window
    // is minimised. isHidden tells whether it was really closed, so the check mark, and through it
    // the dock, is left alone in those cases.
    list->setChecked(!m_eventList->isHidden());
    if (visible)
      m_eventList->ShowEvent(m_selectedEvent);
  });

  QMenu *help = menuBar()->addMenu("ヘルプ");
  help->addAction("キー操作", QKeySequence(Qt::Key_F1), this, [this] {
    QDialog *keys = MakeKeysHelp(this);
    keys->setAttribute(Qt::WA_DeleteOnClose);
    keys->show();
  });
}

} // namespace quelvo::review
