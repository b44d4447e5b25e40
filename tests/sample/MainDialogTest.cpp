// The main dialog's start-up, display commands, keys and layout.
#include "SampleFixture.h"
#include "common/DisplayPresets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

using MainDialog = SampleTest;

// Drives the main dialog by commands, menu signals and key presses, and checks its controls,
// ranges, check marks, focus and layout. Most tests run with a simulated receiver behind the
// dialog, while this fixture passes false to SampleTest and gets a dialog with no port.
// SendCommand goes straight to the dialog, whereas trigger, click and keyClick also exercise the
// way that leads there. Menu states are renewed only when a menu is highlighted, so tests emit
// aboutToShow or hovered before they read them. Message boxes are collected in boxes, where a test
// can count them.
class MainDialogWithoutPorts : public SampleTest {
protected:
  MainDialogWithoutPorts() : SampleTest(false) {}
};

TEST_F(MainDialog, StartUpState) {
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
  EXPECT_TRUE(dialog->ControlAs<QPushButton>(IDC_BTN_START)->isEnabled());
  EXPECT_FALSE(dialog->ControlAs<QPushButton>(IDC_BTN_STOP)->isEnabled());
  EXPECT_TRUE(dialog->ControlAs<QCheckBox>(IDC_CHK_EEG)->isChecked());
  EXPECT_TRUE(dialog->ControlAs<QCheckBox>(IDC_CHK_EMG)->isChecked());
  EXPECT_FALSE(dialog->Control(IDC_STATUS_LAMP)->isVisible());
  EXPECT_FALSE(dialog->Control(IDC_STATUS_TEXT)->isVisible());
  EXPECT_TRUE(dialog->ControlAs<QLineEdit>(IDC_EDIT_START_TIME)->text().isEmpty());
  EXPECT_TRUE(dialog->ControlAs<QLineEdit>(IDC_EDIT_CURRENT_TIME)->text().isEmpty());
  EXPECT_EQ(dialog->windowTitle(), "QuelvoScope [COM3]");
  // The lamp already has its colour while it is still hidden.
  EXPECT_EQ(dialog->LampColor(), LAMP_GREEN);
  EXPECT_EQ(dialog->GraphEeg().Title(), "脳波データ");
  EXPECT_EQ(dialog->GraphEmg().Title(), "筋電データ");
  EXPECT_EQ(dialog->GraphEeg().YUnit(), "[uV]");
  EXPECT_EQ(dialog->GraphEeg().YMax(), 200);
  EXPECT_EQ(dialog->GraphEmg().YMin(), -200);
  // The default range of 30 seconds at 128 samples each.
  EXPECT_EQ(dialog->GraphEeg().BufferSize(), 3840);
  // Start and Stop sit at their pixel places.
  EXPECT_EQ(dialog->Control(IDC_BTN_START)->geometry(), QRect(5, 10, 120, 35));
  EXPECT_EQ(dialog->Control(IDC_BTN_STOP)->geometry(), QRect(130, 10, 120, 35));
  EXPECT_TRUE(CQuelvoDlg::InitDialogSeen());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainDialogWithoutPorts, CaptionWithoutPort) {
  EXPECT_EQ(dialog->windowTitle(), "QuelvoScope");
  // Start with no port: the stop request cannot go out.
  dialog->SendCommand(IDC_BTN_START);
  // Comparing the whole list also shows that the failure is reported once and not repeated.
  EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]}));
  EXPECT_EQ(boxes[0].caption, MessageBox::Caption());
  // A failed start must fall back to idle; a dialog left busy would keep the user from trying
  // again.
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
}

TEST_F(MainDialog, MenuAfterFirstHighlight) {
  // Before the menu is used nothing is greyed; the first highlight renews it.
  EXPECT_TRUE(dialog->MenuCommand(32794)->isEnabled());
  // Emitted by hand in place of opening the menu, so no popup has to appear.
  emit dialog->Menus().front()->aboutToShow();
  EXPECT_EQ(dialog->GetMenuState(CMD_SHOW_EEG), CTemplateDialog::MF_CHECKED);
  EXPECT_EQ(dialog->GetMenuState(CMD_SHOW_EMG), CTemplateDialog::MF_CHECKED);
  for (const TimeRangePreset &p : TIME_RANGE_PRESETS) {
    SCOPED_TRACE(p.command);
    // The whole state is compared, so a greyed entry with a stray mark, or a marked one that is
    // greyed, fails too.
    const int expected = (p.seconds == 30 ? CTemplateDialog::MF_CHECKED : 0) |
                         (p.selectable ? 0 : CTemplateDialog::MF_GRAYED);
    EXPECT_EQ(dialog->GetMenuState(p.command), expected);
  }
  for (const VoltagePreset &p : VOLTAGE_PRESETS) {
    const int expected = p.microvolts == 200 ? CTemplateDialog::MF_CHECKED : 0;
    EXPECT_EQ(dialog->GetMenuState(p.eegCommand), expected);
    EXPECT_EQ(dialog->GetMenuState(p.emgCommand), expected);
  }
  // The check mark follows the range at the next highlight.
  dialog->SendCommand(32807); // EEG ±50μV
  // The command has changed the range, but the mark is still the old one until the menu is
  // highlighted again.
  EXPECT_EQ(dialog->GetMenuState(32807), 0);
  // Moving over an entry renews the marks as well, not only opening the menu. Which entry is
  // hovered does not matter.
  emit dialog->Menus().front()->hovered(dialog->MenuCommand(32850));
  EXPECT_EQ(dialog->GetMenuState(32807), CTemplateDialog::MF_CHECKED);
  EXPECT_EQ(dialog->GetMenuState(32809), 0);
  // The EEG and EMG entries form separate groups, so the EMG's mark stays where it was.
  EXPECT_EQ(dialog->GetMenuState(32817), CTemplateDialog::MF_CHECKED);
}

TEST_F(MainDialog, TimeRangePresets) {
  for (const TimeRangePreset &p : TIME_RANGE_PRESETS) {
    // An entry without a unit stands for no fixed range and is tried after the loop.
    if (p.unit == nullptr)
      continue;
    // The menu and the popup have command numbers of their own, which must lead to the same range.
    for (int command : {p.command, p.popupCommand}) {
      SCOPED_TRACE(command);
      dialog->SendCommand(command);
      EXPECT_EQ(dialog->TimeRangeSeconds(), p.seconds);
      for (CRealTimeGraph *graph : {&dialog->GraphEeg(), &dialog->GraphEmg()}) {
        EXPECT_EQ(graph->XUnit(), QString::fromUtf8(p.unit));
        EXPECT_EQ(graph->XMax(), p.xMax);
        EXPECT_EQ(graph->XMin(), 0.0);
        EXPECT_EQ(graph->XDivisions(), p.xDivisions);
        EXPECT_EQ(graph->XFormat(), p.format);
        // The buffer has to grow and shrink with the range: 10 seconds need 1280 samples, 60 need
        // 7680.
        EXPECT_EQ(graph->BufferSize(), p.seconds * 128);
      }
    }
  }
  // "ALL" has no range of its own: nothing changes.
  dialog->SendCommand(32789);
  // The range was just set to 10 seconds, so a change by either of these commands would show
  // below.
  dialog->SendCommand(CMD_TIME_ALL);
  dialog->SendCommand(CMD_POPUP_TIME_ALL);
  EXPECT_EQ(dialog->TimeRangeSeconds(), 10);
}

TEST_F(MainDialog, PlusAndMinusKeys) {
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int seconds;
  };
  dialog->SetTimeRange(60);
  // Each step starts from the range the one before it left. Minus lengthens it and stops at 120,
  // plus shortens it and stops at 2, and "=" counts as plus without Shift. The repeated steps at
  // 120 and at 2 check these two ends.
  const Step steps[] = {
      {Qt::Key_Minus, Qt::NoModifier, 120},   {Qt::Key_Minus, Qt::KeypadModifier, 120},
      {Qt::Key_Plus, Qt::KeypadModifier, 60}, {Qt::Key_Equal, Qt::NoModifier, 30},
      {Qt::Key_Plus, Qt::NoModifier, 15},     {Qt::Key_Plus, Qt::NoModifier, 10},
      {Qt::Key_Plus, Qt::NoModifier, 5},      {Qt::Key_Plus, Qt::NoModifier, 2},
      {Qt::Key_Plus, Qt::NoModifier, 2},      {Qt::Key_Minus, Qt::NoModifier, 5},
  };
  // The keys go to a text field, which shows that the dialog takes them before the focused control
  // can.
  QWidget *focus = dialog->Control(IDC_EDIT_START_TIME);
  for (const Step &s : steps) {
    QTest::keyClick(focus, s.key, s.modifiers);
    EXPECT_EQ(dialog->TimeRangeSeconds(), s.seconds);
  }
  // 300 seconds can be set, although the minus key stops at 120. Shortening from there goes to 60
  // and passes over 120.
  dialog->SetTimeRange(300);
  dialog->ShortenTimeRange();
  EXPECT_EQ(dialog->TimeRangeSeconds(), 60);
}

TEST_F(MainDialog, EnterEscapeAndArrowsDoNothing) {
  auto *edit = dialog->ControlAs<QLineEdit>(IDC_EDIT_START_TIME);
  edit->setText("abc");
  // The cursor stands inside the text, where a Right key that reached the field would move it to
  // 2.
  edit->setCursorPosition(1);
  QTest::keyClick(edit, Qt::Key_Right);
  EXPECT_EQ(edit->cursorPosition(), 1);
  // With the focus on Start, Return or Enter would press it if the dialog let them through, and
  // Escape would close the dialog.
  dialog->Control(IDC_BTN_START)->setFocus();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(dialog->Control(IDC_BTN_START), key);
    QTest::keyClick(dialog.get(), key);
  }
  // Gives a late effect, such as a posted close or a box, time to show before the checks.
  Pump(std::chrono::milliseconds(100));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE); // Start was not pressed
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainDialog, VoltageCommands) {
  for (const VoltagePreset &p : VOLTAGE_PRESETS) {
    dialog->SendCommand(p.eegCommand);
    EXPECT_EQ(dialog->GraphEeg().YMax(), p.microvolts);
    EXPECT_EQ(dialog->GraphEeg().YMin(), -p.microvolts);
    // The EEG commands must leave the EMG range at its default of 200.
    EXPECT_EQ(dialog->EmgRangeMax(), 200);
  }
  dialog->SendCommand(32815); // EMG ±50μV
  EXPECT_EQ(dialog->GraphEmg().YMax(), 50);
  // 1000 is what the last EEG command of the loop set, and an EMG command may not touch it.
  EXPECT_EQ(dialog->GraphEeg().YMax(), 1000);
  for (const VoltagePreset &p : VOLTAGE_PRESETS)
    dialog->SendCommand(p.popupCommand); // neither target flag is ever set
  EXPECT_EQ(dialog->GraphEeg().YMax(), 1000);
  EXPECT_EQ(dialog->GraphEmg().YMax(), 50);
}

TEST_F(MainDialog, GraphLayout) {
  // The menu bar takes its height from the window, so it is added to give the client area exactly
  // 600 pixels.
  dialog->resize(1000, 600 + dialog->MenuBar()->height());
  // A resize may take effect only after events have run, and the expected rectangles hold for this
  // size alone.
  ASSERT_TRUE(WaitUntil([&] { return dialog->ClientArea()->size() == QSize(1000, 600); }));
  dialog->LayoutGraphs();
  // The width is 1000 less 10 on either side. The EEG graph ends at 65 + 253 = 318, which leaves
  // 22 pixels before the EMG graph at 340.
  EXPECT_EQ(dialog->GraphEeg().geometry(), QRect(10, 65, 980, 253));
  EXPECT_EQ(dialog->GraphEmg().geometry(), QRect(10, 340, 980, 253));

  struct Case {
    bool eeg, emg;
    QRect eegRect, emgRect;
  };
  // For a height of 600 that is 600 * 0.9 = 540, and 540 * 0.947 = 511.38, cut to 511.
  const QRect alone(10, 65, 980, 511); // 94.7 % of the 90 % below the band
  for (const Case &c :
       {Case{true, false, alone, QRect(0, 60, 0, 0)}, Case{false, true, QRect(0, 60, 0, 0), alone},
        Case{false, false, QRect(0, 60, 0, 0), QRect(0, 60, 0, 0)}}) {
    dialog->ControlAs<QCheckBox>(IDC_CHK_EEG)->setChecked(c.eeg);
    dialog->ControlAs<QCheckBox>(IDC_CHK_EMG)->setChecked(c.emg);
    // One command is enough for both graphs, as it applies the state of the two check boxes
    // together.
    dialog->SendCommand(IDC_CHK_EEG);
    EXPECT_EQ(dialog->GraphEeg().isVisible(), c.eeg);
    EXPECT_EQ(dialog->GraphEmg().isVisible(), c.emg);
    // The place of a hidden graph is not compared; only its visibility counts.
    if (c.eeg) {
      EXPECT_EQ(dialog->GraphEeg().geometry(), c.eegRect);
    }
    if (c.emg) {
      EXPECT_EQ(dialog->GraphEmg().geometry(), c.emgRect);
    }
  }
  // The menu toggles follow the same rule through the entry's state.
  emit dialog->Menus().front()->aboutToShow();
  // Both boxes are off after the last case, and the highlight above has brought the entries in
  // line with them, so this toggle must switch the graph on.
  dialog->SendCommand(CMD_SHOW_EEG);
  EXPECT_TRUE(dialog->ControlAs<QCheckBox>(IDC_CHK_EEG)->isChecked());
  EXPECT_TRUE(dialog->GraphEeg().isVisible());
  // No highlight comes in between, so the second toggle works only if the first one also updated
  // the entry's state.
  dialog->SendCommand(CMD_SHOW_EEG);
  EXPECT_FALSE(dialog->ControlAs<QCheckBox>(IDC_CHK_EEG)->isChecked());
  EXPECT_FALSE(dialog->GraphEeg().isVisible());
}

TEST_F(MainDialog, ClosingWhileIdleSendsNothing) {
  const std::string before = sim->RequestLetters();
  dialog->close();
  EXPECT_TRUE(dialog->Closing());
  // A request sent on closing would arrive a little later, so the simulator gets time to log it
  // before the letters are compared.
  Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(sim->RequestLetters(), before);
}

TEST_F(MainDialog, KeysInAnOpenMenuBelongToTheMenu) {
  dialog->activateWindow();
  dialog->SetTimeRange(30);
  QMenuBar *bar = dialog->MenuBar();
  const QList<QAction *> menus = bar->actions();
  ASSERT_GE(menus.size(), 2);
  // Activating an entry of the bar opens its menu. The popup widget is asked for anew at each key
  // below, since Left and Right replace it.
  bar->setActiveAction(menus[0]);
  ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
  for (Qt::Key key : {Qt::Key_Plus, Qt::Key_Equal, Qt::Key_Minus})
    QTest::keyClick(QApplication::activePopupWidget(), key);
  EXPECT_EQ(dialog->TimeRangeSeconds(), 30);
  // Right moves on to the next menu of the bar, Left back.
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
  EXPECT_EQ(bar->activeAction(), menus[1]);
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Left);
  EXPECT_EQ(bar->activeAction(), menus[0]);
  QApplication::activePopupWidget()->close();
  Pump(std::chrono::milliseconds(50));
  // Once the menus are closed the dialog's key rules hold again.
  QTest::keyClick(dialog->Control(IDC_BTN_START), Qt::Key_Plus);
  // From 30 seconds one step of plus leads to 15, so the three keys pressed in the menu have left
  // nothing behind.
  EXPECT_EQ(dialog->TimeRangeSeconds(), 15);
}

TEST_F(MainDialog, FocusStaysOnAButtonAcrossStates) {
  dialog->activateWindow();
  auto *start = dialog->ControlAs<QPushButton>(IDC_BTN_START);
  auto *stop = dialog->ControlAs<QPushButton>(IDC_BTN_STOP);
  start->setFocus();
  ASSERT_EQ(dialog->focusWidget(), start);
  // A null button means that the focus is not checked in that state. The last two steps go from
  // measuring to idle with no busy state between them, which must move the focus just the same.
  const std::pair<int, QPushButton *> steps[] = {
      {UI_STATE_BUSY, nullptr}, {UI_STATE_MEASURING, stop}, {UI_STATE_BUSY, nullptr},
      {UI_STATE_IDLE, start},   {UI_STATE_MEASURING, stop}, {UI_STATE_IDLE, start}};
  for (const auto &[state, button] : steps) {
    dialog->SetUiState(state);
    if (button != nullptr) {
      EXPECT_EQ(dialog->focusWidget(), button) << "state " << state;
    }
  }
  // A field the user chose keeps the focus.
  dialog->Control(IDC_EDIT_START_TIME)->setFocus();
  // Moving to idle hands the focus to Start only if a button had it; a field that was chosen must
  // not lose it.
  dialog->SetUiState(UI_STATE_IDLE);
  EXPECT_EQ(dialog->focusWidget(), dialog->Control(IDC_EDIT_START_TIME));
  dialog->SetUiState(UI_STATE_IDLE);
}

TEST_F(MainDialog, FirstSizeFitsTheScreen) {
  // OnInitDialog is not called on this one, so the size comes from construction alone.
  CQuelvoDlg fresh;
  const QSize available = fresh.screen()->availableGeometry().size();
  EXPECT_LE(fresh.width(), available.width() - 16);
  EXPECT_LE(fresh.height(), available.height() - 48);
  // A lower bound, so that fitting the window to a small screen cannot shrink it to nothing.
  EXPECT_GE(fresh.ClientArea()->width(), 200);
}

TEST_F(MainDialog, RadioGroupsShowOneMarkAndTheLastSeparator) {
  dialog->SetTimeRange(30);
  emit dialog->Menus().front()->aboutToShow();
  // The range changes after a first highlight, so the mark has to leave the 30 second entry and
  // not merely appear at 60.
  dialog->SetTimeRange(60);
  emit dialog->Menus().front()->aboutToShow();
  int marked = 0;
  for (const TimeRangePreset &p : TIME_RANGE_PRESETS) {
    const QAction *action = dialog->MenuCommand(p.command);
    // An entry without its mark shows no empty box either.
    EXPECT_EQ(action->isCheckable(), p.seconds == 60) << p.command;
    marked += action->isChecked();
  }
  EXPECT_EQ(marked, 1);

  QMenu *view = nullptr;
  for (QMenu *menu : dialog->Menus())
    if (view == nullptr && menu->title() == "表示")
      view = menu;
  ASSERT_NE(view, nullptr);
  const QAction *last = view->actions().back();
  ASSERT_TRUE(last->isSeparator());
  // The menu is really opened, because the geometry of its entries is worked out for display.
  view->popup(dialog->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }));
  // QMenu by default collapses a separator at the end of a menu, which would give it no height.
  EXPECT_GT(view->actionGeometry(const_cast<QAction *>(last)).height(), 0);
  view->close();
}

TEST_F(MainDialog, SignalsReachTheirSlots) {
  // Triggering the action tests its connection to the dialog, which the SendCommand calls of the
  // other tests pass by.
  dialog->MenuCommand(32789)->trigger(); // 10秒
  EXPECT_EQ(dialog->TimeRangeSeconds(), 10);
  dialog->MenuCommand(32807)->trigger(); // EEG ±50μV
  EXPECT_EQ(dialog->EegRangeMax(), 50);
  dialog->ControlAs<QCheckBox>(IDC_CHK_EMG)->click();
  EXPECT_FALSE(dialog->GraphEmg().isVisible());
  EXPECT_TRUE(dialog->GraphEeg().isVisible());
  // The check box has just hidden the graph, so the menu entry has to start from that state to
  // bring it back.
  dialog->MenuCommand(CMD_SHOW_EMG)->trigger();
  EXPECT_TRUE(dialog->GraphEmg().isVisible());
}

} // namespace
