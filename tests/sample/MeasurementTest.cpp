// Measurement control and every notification, with the simulated receiver.
#include "SampleFixture.h"
#include "dialog/SdkWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace std::chrono_literals;
using quelvo::receiver::SdError;

namespace {

using Measurement = SampleTest;

// Passes false where the Markers fixture passes true. Both tests built on it expect the dialog to
// report an error and start nothing.
class MeasurementWithoutPorts : public SampleTest {
protected:
  MeasurementWithoutPorts() : SampleTest(false) {}
};

// postEvent takes ownership of the event, so it must come from new. It is handled only when the
// event loop runs, so callers go on with WaitUntil or Pump before they look at the result.
void Post(CQuelvoDlg &dialog, unsigned int message) {
  QCoreApplication::postEvent(&dialog, new CNotificationEvent(message));
}

TEST_F(Measurement, FromStartToStop) {
  StartMeasuring();
  EXPECT_TRUE(dialog->Control(IDC_STATUS_LAMP)->isVisible());
  EXPECT_FALSE(dialog->Control(IDC_BTN_START)->isEnabled());
  EXPECT_TRUE(dialog->Control(IDC_BTN_STOP)->isEnabled());
  EXPECT_FALSE(dialog->MenuCommand(CMD_COMM_SETTINGS)->isEnabled());
  EXPECT_TRUE(dialog->MenuCommand(CMD_ABOUT)->isEnabled());
  // The start time is one second before the start was seen.
  const time_t now = time(nullptr);
  // The bounds leave two seconds between the start being seen and this check. A start seen at 100
  // gives 99, which passes while now is 100 to 102 and fails at 103.
  EXPECT_GE(dialog->StartTime(), now - 3);
  EXPECT_LE(dialog->StartTime(), now - 1);
  EXPECT_EQ(dialog->ControlAs<QLineEdit>(IDC_EDIT_START_TIME)->text(),
            FormatLocalTime(dialog->StartTime()));

  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 3; }));
  // Frame numbers begin at 0, so a last number of 3 means four frames and a write position of 512.
  // The count is taken once, and no events are handled before the loops below end, so the graphs
  // cannot move on meanwhile.
  const int frames = dialog->LastMsgId() + 1;
  EXPECT_EQ(dialog->GraphEeg().WritePos(), 128 * frames);
  EXPECT_EQ(dialog->GraphEmg().WritePos(), 128 * frames);
  // The graphs hold what the receiver sent, in microvolts.
  for (int frame = 0; frame < frames; ++frame) {
    const auto sent = sim->Frame(static_cast<uint16_t>(frame));
    ASSERT_TRUE(sent.has_value());
    // Steps of 17 look at eight samples of each frame, 0 to 119, which is enough to notice a
    // shifted or swapped frame.
    for (size_t i = 0; i < 128; i += 17) {
      const size_t at = static_cast<size_t>(frame) * 128 + i;
      // Exact equality is possible because the expected value goes through the same conversion
      // from the same raw sample.
      EXPECT_EQ(dialog->GraphEeg().Buffer()[at], quelvo::RawToEegMicrovolts(sent->content.eeg[i]));
      EXPECT_EQ(dialog->GraphEmg().Buffer()[at], quelvo::RawToEmgMicrovolts(sent->content.emg[i]));
    }
  }
  EXPECT_EQ(dialog->ControlAs<QLabel>(IDC_STATUS_TEXT)->text(), "正常に受信しています");
  EXPECT_EQ(dialog->LampColor(), LAMP_GREEN);
  EXPECT_FALSE(dialog->ControlAs<QLineEdit>(IDC_EDIT_CURRENT_TIME)->text().isEmpty());

  dialog->SendCommand(IDC_BTN_STOP);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  EXPECT_FALSE(sim->Streaming());
  EXPECT_FALSE(dialog->Control(IDC_STATUS_LAMP)->isVisible());
  EXPECT_EQ(QVW_PortOpenRequest(), 1); // the port was closed
  // The check above asked for the port itself, so the test ends that request before it finishes.
  QVW_Stop();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Measurement, MissingFramesAsZerosRepeatsDropped) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.drop.insert(2); });
  // Each ChangeFaults call edits the faults already set, so the drop of frame 2 stays in force
  // beside this repeat of frame 3.
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.repeat.insert(3); });
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 4; }));
  const auto &eeg = dialog->GraphEeg().Buffer();
  // Frame 2 owns samples 2 * 128 = 256 up to 383.
  for (size_t i = 256; i < 384; ++i)
    ASSERT_EQ(eeg[i], 0.0f) << i; // frame 2 never came
  // Frames 0 to 4 take five places, 640 samples. The lost frame keeps its place and the repeated
  // one takes no second place.
  EXPECT_EQ(dialog->GraphEeg().WritePos(), 128 * 5);
  const auto third = sim->Frame(3);
  // Sample 384 is 3 * 128, the first of frame 3. Had the gap been closed up instead of filled, a
  // later frame would stand here.
  EXPECT_EQ(eeg[384], quelvo::RawToEegMicrovolts(third->content.eeg[0]));
}

// Frames lost on the air are drawn as zeros, but a renumbering (numbers far
// ahead of the time passed) is not filled, and a number drawn already is
// not drawn again: the rule that recordings follow.
TEST_F(Measurement, ARenumberingIsNotFilledAndARepeatedFrameNotDrawnAgain) {
  // Only the notification is posted and the simulator is never told to start, so the test alone
  // chooses the frame numbers and values that reach the graphs.
  Post(*dialog, QVW_MSG_MEASUREMENT_STARTED);
  // Two channels of 128 samples make the 256 values. They are all equal, so any one sample in the
  // graph tells which frame was drawn there.
  const auto frame = [](int32_t id, float microvolts) {
    auto made = std::make_shared<NotifiedFrame>();
    made->id = id;
    made->channels = 2;
    made->samples = 128;
    made->data.assign(256, microvolts);
    made->read = true;
    return made;
  };
  // Numbers and values; all arrive together, as after a stalled moment.
  const std::vector<std::pair<int32_t, float>> sent = {{0, 10},    {1, 11},    {3, 13},
                                                       {1000, 20}, {1000, 21}, {1001, 22}};
  // From 3 to 1000 there are 996 numbers missing, far more than the time passed explains, so no
  // zeros are due. The two frames numbered 1000 differ in value, 20 and 21, to show which of them
  // was drawn.
  for (const auto &[id, microvolts] : sent)
    QCoreApplication::postEvent(dialog.get(),
                                new CNotificationEvent(QVW_MSG_WAVE_DATA, frame(id, microvolts)));
  // Events of equal priority are delivered in the order posted, so once 1001 has been handled, all
  // the frames before it have been too.
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() == 1001; }));
  // Six places: 0, 1, zeros for 2, then 3, 1000 and 1001. The second 1000 adds none.
  EXPECT_EQ(dialog->GraphEeg().WritePos(), 128 * 6);
  const auto &eeg = dialog->GraphEeg().Buffer();
  const std::vector<float> drawn = {10, 11, 0, 13, 20, 22}; // frame 2 was lost on the air
  for (size_t k = 0; k < drawn.size(); ++k)
    for (size_t i = 0; i < 128; i += 31)
      EXPECT_EQ(eeg[k * 128 + i], drawn[k]) << "frame " << k;
}

// A GUI thread that lags behind the receiver draws each frame it was told
// of, as it was then: not the newest one again, not zeros in its place.
TEST_F(Measurement, ALaggingDialogDrawsEveryFrameAsNotified) {
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 0; }));
  // Sleeping blocks the GUI thread, so its event loop stands still while the simulator goes on
  // sending. Pump would handle the events and there would be no lag to test.
  std::this_thread::sleep_for(1500ms); // about six frames queue up meanwhile
  const size_t room = dialog->GraphEeg().Buffer().size() / 128;
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 7; }));
  // The cap keeps the index below inside the buffer if more frames have come than it has room for.
  const int frames = std::min(dialog->LastMsgId() + 1, static_cast<int>(room));
  for (int frame = 0; frame < frames; ++frame) {
    const auto sent = sim->Frame(static_cast<uint16_t>(frame));
    ASSERT_TRUE(sent.has_value());
    // Every sample is compared here, since a frame overwritten by a newer one while it waited in
    // the queue is just what this test looks for.
    for (size_t i = 0; i < 128; ++i) {
      const size_t at = static_cast<size_t>(frame) * 128 + i;
      ASSERT_EQ(dialog->GraphEeg().Buffer()[at], quelvo::RawToEegMicrovolts(sent->content.eeg[i]))
          << "frame " << frame << " sample " << i;
    }
  }
}

TEST_F(Measurement, StatusAndLampFollowTheStatusBytes) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) {
    f.statusFrom = 1;
    f.statusA = 0x00;
    f.statusB = 0x02;
  });
  StartMeasuring();
  // Waiting for frame 4, well past statusFrom, lets several frames with these bytes be handled
  // before the label and the lamp are read.
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 4; }));
  EXPECT_EQ(dialog->ControlAs<QLabel>(IDC_STATUS_TEXT)->text(), "ノイズエラーが発生しています");
  EXPECT_EQ(dialog->LampColor(), LAMP_RED);
}

TEST_F(Measurement, SilenceShowsNoData) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.vanishAfter = 2; });
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 1; }));
  // Taken after frame 1, the second one, with vanishAfter at 2. The comparison at the end shows
  // that the time field stays at the last frame and does not run on through the silence.
  const QString lastFrameTime = dialog->ControlAs<QLineEdit>(IDC_EDIT_CURRENT_TIME)->text();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return dialog->ControlAs<QLabel>(IDC_STATUS_TEXT)->text() == "データを受信できていません";
      },
      10s));
  EXPECT_EQ(dialog->LampColor(), LAMP_RED);
  // Silence alone does not end the measurement; only the text and the lamp change.
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_MEASURING);
  EXPECT_EQ(dialog->ControlAs<QLineEdit>(IDC_EDIT_CURRENT_TIME)->text(), lastFrameTime);
}

TEST_F(Measurement, DeviceKinds) {
  struct Case {
    const char *model;
    int message;
  };
  for (const Case &c :
       {Case{"KRT30", MSG_ONLINE_NOT_AVAILABLE}, Case{"AB123", MSG_DEVICE_NOT_SUPPORTED}}) {
    SCOPED_TRACE(c.model);
    // Without this, the box of the case before would satisfy the wait below at once.
    boxes.clear();
    sim->SetModel(c.model);
    dialog->SendCommand(IDC_BTN_START);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[static_cast<size_t>(c.message)]}));
    EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
    // The stop request went out.
    EXPECT_TRUE(WaitUntil([&] { return sim->RequestLetters().back() == 'e'; }));
  }
}

TEST_F(Measurement, StartWithoutData) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.startWithoutStream = true; });
  dialog->SendCommand(IDC_BTN_START);
  ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }, 12s));
  EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[MSG_START_FAILED]}));
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
  // The whole exchange is compared in order, so an extra, missing or swapped request fails. The
  // letter e is the stop request, which must go out again after the start brought no data.
  EXPECT_EQ(sim->RequestLetters(), "evnbew");
}

TEST_F(Measurement, StopRetry) {
  StartMeasuring();
  // Refused stop, refused retry: stop again and close at once, no message.
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.nak.insert('e'); });
  dialog->SendCommand(IDC_BTN_STOP);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  // Idle may be reached before a late message box would come, so events are handled a little
  // longer before the list is expected to be empty.
  Pump(300ms);
  EXPECT_TRUE(boxes.empty());
  const std::string letters = sim->RequestLetters();
  // Only the end is compared, since the letters before it belong to the start. Two stop requests
  // in a row must be the last thing sent.
  EXPECT_EQ(letters.substr(letters.size() - 2), "ee");

  // A refused stop whose retry is acknowledged.
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.nak.erase('e'); });
  // The part above ended idle, so a new measurement is needed. The refusal had to be lifted first,
  // as faults last until changed, or the retry would be refused again.
  StartMeasuring();
  Post(*dialog, QVW_MSG_STOP_FAILED); // as if a stop had been refused
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  EXPECT_FALSE(sim->Streaming());
  EXPECT_TRUE(boxes.empty());

  // A retry that times out: stop request and close, no message.
  StartMeasuring();
  // Posting the notification spares the test a real timeout.
  Post(*dialog, QVW_MSG_STOP_RETRY_TIMEOUT);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Measurement, TransmitterReset) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.resetAt = 2; });
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
  // Comparing the whole list also proves that there was just one box. Unlike silence, a reset ends
  // the measurement.
  EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[MSG_TRANSMITTER_RESET]}));
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
}

TEST_F(Measurement, MemoryCard) {
  // The query is an item of the 通信 menu, usable while idle only.
  QAction *item = dialog->MenuCommand(CMD_MEMORY_CARD_QUERY);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "メモリカード情報...");
  const QList<QAction *> menu = dialog->MenuBar()->actions()[3]->menu()->actions();
  EXPECT_EQ(dialog->MenuBar()->actions()[3]->text(), "通信");
  // Fatal on a wrong size, because the next line indexes the third item.
  ASSERT_EQ(menu.size(), 3);
  EXPECT_EQ(menu[2], item);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].text, "総容量7580MBのうち、残り容量は7400MBです。");
  EXPECT_EQ(boxes[0].icon, MessageBox::Icon::Information);
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);

  struct Case {
    SdError error;
    int message;
  };
  for (const Case &c : {Case{SdError::NotInserted, MSG_MEMORY_CARD_NOT_INSERTED},
                        Case{SdError::Unreadable, MSG_MEMORY_CARD_UNREADABLE},
                        Case{SdError::Other, MSG_MEMORY_INFO_FAILED}}) {
    boxes.clear();
    // The fault stays set from one case to the next, which is why it is put back to None before
    // the measurement below.
    sim->ChangeFaults([&](quelvo::receiver::Faults &f) { f.sdError = c.error; });
    dialog->SendCommand(CMD_MEMORY_CARD_QUERY);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[static_cast<size_t>(c.message)]}));
    EXPECT_EQ(boxes[0].icon, MessageBox::Icon::None);
    EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
  }
  boxes.clear();
  sim->ChangeFaults([&](quelvo::receiver::Faults &f) { f.sdError = SdError::None; });
  StartMeasuring();
  EXPECT_FALSE(item->isEnabled()) << "not while measuring";
}

TEST_F(MeasurementWithoutPorts, MemoryCardWithoutPort) {
  dialog->SendCommand(CMD_MEMORY_CARD_QUERY);
  // No wait is needed: without a port the box comes while SendCommand is still running, not
  // through a notification.
  EXPECT_EQ(Texts(), (std::vector<QString>{ERROR_MESSAGE_TABLE[MSG_NO_COM_PORT]}));
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
}

TEST_F(Measurement, FailureNotificationsPostedDirectly) {
  struct Case {
    unsigned int message;
    int text;
  };
  for (const Case &c : {Case{QVW_MSG_SERIAL_NUMBER_FAILED, MSG_RECEIVER_BUSY_STANDALONE},
                        Case{QVW_MSG_START_FAILED, MSG_RECEIVER_BUSY_STANDALONE},
                        Case{QVW_MSG_STOP_FOR_NO_DATA_FAILED, MSG_RECEIVER_BUSY_STANDALONE},
                        Case{QVW_MSG_SENDER_RECEIVER_STATE_FAILED, MSG_RECEIVER_BUSY_STANDALONE},
                        Case{QVW_MSG_RESPONSE_TIMEOUT, MSG_RECEIVER_COMM_FAILED}}) {
    SCOPED_TRACE(c.message);
    // A result of 1 also shows that the case before left the port closed, so each round checks the
    // clean-up of the last one.
    ASSERT_EQ(QVW_PortOpenRequest(), 1);
    // The dialog is idle to begin with. Made busy first, it can be idle at the end only if the
    // failure was handled.
    dialog->SetUiState(UI_STATE_BUSY);
    boxes.clear();
    Post(*dialog, c.message);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.back().text, ERROR_MESSAGE_TABLE[static_cast<size_t>(c.text)]);
    EXPECT_EQ(dialog->GetUiState(), UI_STATE_IDLE);
  }
}

TEST_F(Measurement, ClosingWhileMeasuringStopsTheReceiver) {
  StartMeasuring();
  dialog->close();
  EXPECT_TRUE(dialog->Closing());
  // The stop is seen by the simulator only some time after close() has returned.
  ASSERT_TRUE(WaitUntil([&] { return !sim->Streaming(); }));
  EXPECT_EQ(QVW_PortOpenRequest(), 1); // the port was closed
  QVW_Stop();
  // Data still queued is dropped once the dialog is closing.
  const int last = dialog->LastMsgId();
  Post(*dialog, QVW_MSG_WAVE_DATA);
  // That nothing happens cannot be waited for, so the posted event gets a fixed time in which it
  // would have been handled.
  Pump(100ms);
  EXPECT_EQ(dialog->LastMsgId(), last);
}

TEST_F(MeasurementWithoutPorts, ARealMessageBox) {
  // The fixture's hook records boxes instead of showing them. Without it a real QMessageBox opens
  // and runs its own event loop.
  MessageBox::SetHook(nullptr);
  QString caption, text;
  // Starts as true, so the check below fails if the timer never got to look at the box.
  bool hasIcon = true;
  Qt::WindowFlags flags;
  // Must be set before the command: SendCommand does not return while the box is open, and the
  // timer fires inside the box's event loop. The locals captured by reference are still alive
  // then.
  QTimer::singleShot(200, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    hasIcon = box->icon() != QMessageBox::NoIcon;
    flags = box->windowFlags();
    // Ends the box's event loop, so that SendCommand can return.
    box->accept();
  });
  dialog->SendCommand(IDC_BTN_START);
  EXPECT_EQ(text, ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]);
  EXPECT_EQ(caption, "sample_tests");
  EXPECT_FALSE(hasIcon);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // With this hint Qt drops its default title bar buttons, so the close button has to be asked for
  // by its own flag.
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

} // namespace
