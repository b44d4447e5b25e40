// The communication settings and receiver settings dialogs.
#include "PtyPeer.h"
#include "SampleFixture.h"
#include "app/AboutDlg.h"
#include "app/CommunicationSettingDlg.h"
#include "app/ReceiverSettingDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// The base constructor has already started the dialog when the links are made, so its start-up saw
// COM3 alone. On the way out this destructor runs before the base one, while sim can still name
// the directory.
class Settings : public SampleTest {
protected:
  // Two more ports beside the receiver's COM3.
  Settings() {
    // The ports vector keeps each peer alive for as long as its link exists. The links are removed
    // in the destructor body, before the members are destroyed.
    for (const char *name : {"COM1", "COM10"})
      std::filesystem::create_symlink(
          ports.emplace_back(std::make_unique<quelvo::test::PtyPeer>())->SlavePath(),
          sim->ComDir() + "/" + name);
  }
  ~Settings() override {
    for (const char *name : {"COM1", "COM10"})
      std::filesystem::remove(sim->ComDir() + "/" + name);
  }
  static QString PortName() {
    // Zeroed, so the name reads as empty if nothing is written into it.
    char name[QV_PORT_NAME_SIZE] = {};
    QVW_GetSerialPortName(name);
    return name;
  }

  std::vector<std::unique_ptr<quelvo::test::PtyPeer>> ports;
};

TEST_F(Settings, PortListAndSelection) {
  struct Case {
    const char *held;
    QString selected;
  };
  // A held name that is in the list is selected, whatever its case: "com3" gives COM3. A name that
  // is not there, such as COM7, or an empty one falls back to the first entry, COM1.
  for (const Case &c : {Case{"COM3", "COM3"}, Case{"COM1", "COM1"}, Case{"com3", "COM3"},
                        Case{"COM7", "COM1"}, Case{"", "COM1"}}) {
    SCOPED_TRACE(c.held);
    QVW_SetSerialPortName(c.held);
    // Made anew for each case, because the selection under test is the one found right after
    // construction.
    CCommunicationSettingDlg settings;
    QComboBox *combo = settings.PortCombo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "COM1");
    EXPECT_EQ(combo->itemText(1), "COM3");
    // The order goes by port number. A plain text sort would put COM10 before COM3.
    EXPECT_EQ(combo->itemText(2), "COM10");
    EXPECT_EQ(combo->currentText(), c.selected);
    EXPECT_TRUE(combo->isEnabled());
  }
  // Enter and Escape neither confirm nor cancel.
  CCommunicationSettingDlg settings;
  settings.show();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
    QTest::keyClick(&settings, key);
  EXPECT_TRUE(settings.isVisible());
  EXPECT_EQ(settings.windowTitle(), "通信設定");
}

TEST_F(Settings, OkAndCancelFromTheMenu) {
  const auto run = [&](int button, const QString &choice) {
    // The command below stays inside the modal dialog until that closes, so the answer has to be
    // scheduled first and is given from the dialog's own event loop. The button and the choice are
    // copied, so the callback does not lean on the arguments of run.
    QTimer::singleShot(100, [&, button, choice] {
      auto *settings = dynamic_cast<CCommunicationSettingDlg *>(QApplication::activeModalWidget());
      ASSERT_NE(settings, nullptr);
      settings->PortCombo()->setCurrentText(choice);
      settings->SendCommand(button);
    });
    dialog->SendCommand(CMD_COMM_SETTINGS);
  };
  const std::vector<float> samples(64, 1.0f);
  // The 64 samples serve as a mark: the write position stays at 64 if the graph is left alone and
  // returns to 0 if it is cleared.
  dialog->GraphEeg().SetData(samples.data(), 64);

  run(IDCANCEL, "COM10");
  EXPECT_EQ(PortName(), "COM3"); // as taken at start-up
  EXPECT_EQ(dialog->GraphEeg().WritePos(), 64);
  EXPECT_EQ(dialog->windowTitle(), "QuelvoScope [COM3]");
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);

  run(IDOK, "COM10");
  EXPECT_EQ(PortName(), "COM10");
  EXPECT_EQ(dialog->GraphEeg().WritePos(), 0); // cleared
  EXPECT_EQ(dialog->windowTitle(), "QuelvoScope [COM10]");
}

class SettingsWithoutPorts : public SampleTest {
protected:
  // No simulator is made, so sim is null in these tests.
  SettingsWithoutPorts() : SampleTest(false) {}
};

TEST_F(SettingsWithoutPorts, EmptyListIsDisabled) {
  CCommunicationSettingDlg settings;
  EXPECT_EQ(settings.PortCombo()->count(), 0);
  EXPECT_FALSE(settings.PortCombo()->isEnabled());
  // OK still closes the dialog as accepted, although there is no port to choose.
  settings.SendCommand(IDOK);
  EXPECT_EQ(settings.result(), QDialog::Accepted);
}

using Receiver = SampleTest;

TEST_F(Receiver, OpensEmptyWithPcTimeChosen) {
  ReceiverSettingDlg settings;
  EXPECT_EQ(settings.windowTitle(), "受信機情報設定");
  EXPECT_TRUE(settings.ControlAs<QLabel>(IDC_VERSION_VALUE)->text().isEmpty());
  EXPECT_TRUE(settings.ControlAs<QLabel>(IDC_TIME_VALUE)->text().isEmpty());
  EXPECT_TRUE(settings.ControlAs<QRadioButton>(IDC_RADIO_FROM_PC)->isChecked());
  EXPECT_FALSE(settings.ControlAs<QRadioButton>(IDC_RADIO_SPECIFY)->isChecked());
  // The picker is limited to 2000-01-01 up to 2099-12-31. A date outside is moved to the nearer
  // end and not refused, so 1999-05-05 becomes 2000-01-01.
  auto *date = settings.ControlAs<QDateTimeEdit>(IDC_DATE_PICKER);
  date->setDate(QDate(1999, 5, 5));
  EXPECT_EQ(date->date(), QDate(2000, 1, 1));
  date->setDate(QDate(2100, 1, 1));
  EXPECT_EQ(date->date(), QDate(2099, 12, 31));
}

TEST_F(Receiver, ReadVersionAndClock) {
  ReceiverSettingDlg settings;
  settings.OnGetButton();
  EXPECT_EQ(settings.ControlAs<QLabel>(IDC_VERSION_VALUE)->text(), "2.0.1.3");
  // Only the length is checked, so the test does not depend on the time of the run.
  EXPECT_EQ(settings.ControlAs<QLabel>(IDC_TIME_VALUE)->text().size(), 19);
  EXPECT_EQ(QVW_PortOpenRequest(), 1); // closed again afterwards
}

TEST_F(Receiver, SilentReceiverGivesDashes) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.silent = true; });
  ReceiverSettingDlg settings;
  settings.OnGetButton();
  // The dashes must be there as soon as the button handler returns, while the box is waited for
  // with the event loop running.
  EXPECT_EQ(settings.ControlAs<QLabel>(IDC_VERSION_VALUE)->text(), "---");
  EXPECT_EQ(settings.ControlAs<QLabel>(IDC_TIME_VALUE)->text(), "---");
  // The main dialog reports the silence.
  ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes.front().text, ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]);
}

TEST_F(Receiver, SetClockFromPcAndFromPickers) {
  ReceiverSettingDlg settings;
  settings.OnSetButton();
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::tm clock = sim->ReceiverClock();
  // Both values hold local wall-clock fields. Reading both as UTC cancels the time zone and leaves
  // the plain difference in seconds. The 2 seconds allow for the time between setting and reading.
  EXPECT_LE(std::abs(timegm(&clock) - timegm(&local)), 2);

  settings.ControlAs<QRadioButton>(IDC_RADIO_SPECIFY)->setChecked(true);
  settings.ControlAs<QDateTimeEdit>(IDC_DATE_PICKER)->setDate(QDate(2030, 12, 31));
  // Half a minute before the year ends, so a clock that runs on for a second or two does not roll
  // over and change the fields checked below.
  settings.ControlAs<QDateTimeEdit>(IDC_TIME_PICKER)->setTime(QTime(23, 59, 30));
  settings.OnSetButton();
  clock = sim->ReceiverClock();
  // tm_year counts from 1900 and tm_mon from 0, so December 2030 reads as 130 and 11.
  EXPECT_EQ(clock.tm_year, 130);
  EXPECT_EQ(clock.tm_mon, 11);
  EXPECT_EQ(clock.tm_mday, 31);
  EXPECT_EQ(clock.tm_hour, 23);
  EXPECT_EQ(clock.tm_min, 59);
  EXPECT_LE(std::abs(clock.tm_sec - 30), 2);
  EXPECT_TRUE(settings.ControlAs<QLabel>(IDC_TIME_VALUE)->text().isEmpty()); // not read again
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Receiver, NoPortMessage) {
  // The simulator's directory has no such port, so both buttons fail. Each press gives its own
  // message, and both are there without running the event loop.
  QVW_SetSerialPortName("COM9");
  ReceiverSettingDlg settings;
  settings.OnGetButton();
  settings.OnSetButton();
  EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED],
                                           ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]}));
}

TEST_F(Receiver, AFailedAnswerLeavesNothingOpen) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.nak.insert('v'); });
  {
    // The inner scope destroys this dialog before the fault is lifted and the measurement starts,
    // so anything it left open would get in the way of that start.
    ReceiverSettingDlg settings(dialog.get());
    settings.OnGetButton();
    EXPECT_EQ(settings.ControlAs<QLabel>(IDC_VERSION_VALUE)->text(), "---");
    settings.SendCommand(IDOK);
  }
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.nak.erase('v'); });
  // The next start goes out at once and measures.
  StartMeasuring();
  // This covers the refused read as well: it showed dashes but no box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Receiver, ModalDialogsHaveNoMinimiseOrMaximise) {
  ReceiverSettingDlg receiver(dialog.get());
  CCommunicationSettingDlg communication(dialog.get());
  CAboutDlg about(dialog.get());
  // The dialogs are of three different types, so the list holds base class pointers.
  for (QDialog *modal : std::initializer_list<QDialog *>{&receiver, &communication, &about}) {
    const Qt::WindowFlags flags = modal->windowFlags();
    // The two hints are tested together, and either one alone fails the check.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
        << modal->windowTitle().toStdString();
    // The hints are explicit, so that a window manager shows only these.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
  }
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint); // the main window keeps them
}

TEST_F(Receiver, LabelsShowTheirWholeText) {
  ReceiverSettingDlg receiver;
  for (int id : {IDC_LBL_VERSION, IDC_LBL_TIME}) {
    const QLabel *label = receiver.ControlAs<QLabel>(id);
    // Compares the width in pixels that the text needs in the label's own font with the width the
    // label has. The dialog is not shown, so this is the layout it gets from its constructor.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
  }
}

} // namespace
