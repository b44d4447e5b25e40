// "LSL 送信" in the file menu: the measurement on the network, read back
// through liblsl's own inlets, beside a recording, with the markers.
#include "../streaming/LslInlet.h"
#include "../streaming/SentFrames.h"
#include "SampleFixture.h"
#include "TempDir.h"
#include "app/VersionInfo.h"

#include <QSettings>
#include <QTest>

#include <cstdlib>

namespace {

using quelvo::test::LslInlet;
using quelvo::test::LslReader;

// One frame a second in place of the fixture's default of four.
class Streaming : public SampleTest {
protected:
  Streaming() : SampleTest(true, quelvo::receiver::SimulatedSignal::Rhythms, 1.0) {}
};

} // namespace

TEST_F(Streaming, TheFileMenuStreamsTheMeasurementAndItsMarkersBesideARecording) {
  // Set before the menu item is triggered. The fixture does not reset this variable, so each test
  // here sets its own value.
  setenv("QUELVO_LSL_LIBRARY", QUELVO_TEST_LSL_LIBRARY, 1);
  // The process number keeps the streams of test runs going on at the same time apart, since the
  // inlets below find them by name.
  const QString name = QString("QuelvoTest dialog %1").arg(getpid());
  QSettings().setValue("Streaming/name", name);
  QAction *item = dialog->MenuCommand(CMD_LSL_STREAM);
  EXPECT_FALSE(item->isEnabled()) << "not measuring";
  StartMeasuring();
  ASSERT_TRUE(item->isEnabled());
  quelvo::test::TempDir dir;
  ASSERT_TRUE(dialog->StartRecording(QString::fromStdString(dir.Path("both.edf")), false));
  item->trigger();
  ASSERT_TRUE(dialog->Streaming()) << "boxes: " << boxes.size();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(dialog->windowTitle().contains("● LSL 送信中"));
  const QString line = dialog->RecordingLineText();
  EXPECT_TRUE(line.contains("記録中") && line.contains("LSL 送信中 · " + name))
      << line.toStdString();

  const LslReader lsl;
  LslInlet waves(lsl, "name", name.toStdString());
  LslInlet markers(lsl, "name", (name + " Markers").toStdString());
  VersionStrings program;
  GetVersionStrings(program);
  EXPECT_NE(waves.Xml().find("<software>" + program.ProductName.toStdString() + "</software>"),
            std::string::npos);
  std::vector<float> values;
  std::vector<double> stamps;
  double taken = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // A short pull, so that WaitUntil soon gets back to the event loop and the dialog can go
        // on sending. Three frames of 128 samples make 384 stamps, about three seconds at this
        // rate.
        waves.Pull(values, stamps, 0.05, taken);
        return stamps.size() >= size_t{3} * 128;
      },
      std::chrono::seconds(15)));
  // Whole frames as the receiver sent them, whichever came first.
  const auto first = quelvo::test::FrameAt(*sim, values, 0, 0, 30);
  ASSERT_TRUE(first) << "the first samples are no frame that was sent";
  // Each sample carries two values, so the second frame begins at value 2 * 128 = 256. It must be
  // the very next one sent, with no gap.
  EXPECT_TRUE(quelvo::test::FrameAt(*sim, values, size_t{2} * 128, *first + 1, *first + 1));

  // The key press is handled before keyClick returns, so the two clock readings enclose the moment
  // of the marker.
  const double before = lsl.local_clock();
  QTest::keyClick(dialog.get(), Qt::Key_2);
  const double after = lsl.local_clock();
  std::string text;
  double stamp = 0;
  bool marked = false;
  ASSERT_TRUE(WaitUntil([&] {
    // Other markers are passed over. Testing marked first ends the loop at the wanted one, so a
    // later marker cannot overwrite its stamp.
    while (!marked && markers.PullMarker(text, stamp, 0.0))
      marked = text == "Marker 2";
    return marked;
  }));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_TRUE(WaitUntil([&] { return dialog->RecordingLineText().contains("受信側あり"); }));

  // The stop of the measurement ends the streams with it.
  dialog->SendCommand(IDC_BTN_STOP);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  EXPECT_FALSE(dialog->Streaming());
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(dialog->windowTitle().contains("LSL"));
}

TEST_F(Streaming, WithoutLiblslTheItemSaysSoAndTheMeasurementGoesOn) {
  setenv("QUELVO_LSL_LIBRARY", "/nonexistent/liblsl.so", 1);
  StartMeasuring();
  dialog->MenuCommand(CMD_LSL_STREAM)->trigger();
  EXPECT_FALSE(dialog->Streaming());
  // Triggering a checkable action ticks it, so the tick has to be taken back after the failure.
  EXPECT_FALSE(dialog->MenuCommand(CMD_LSL_STREAM)->isChecked());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("LSL 送信を開始できませんでした。"));
  EXPECT_TRUE(boxes[0].text.contains("QUELVO_LSL_LIBRARY")) << boxes[0].text.toStdString();
  // Taken after the failure, so a higher number shows that messages still arrive. Five seconds
  // leave room for about five frames.
  const int shown = dialog->LastMsgId();
  EXPECT_TRUE(WaitUntil([&] { return dialog->LastMsgId() > shown; }, std::chrono::seconds(5)));
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_MEASURING);
}
