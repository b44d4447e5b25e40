// Markers from the keys and the menu, on the graphs and in the recording.
#include "../recording/EdfReadBack.h"
#include "SampleFixture.h"
#include "TempDir.h"

#include <QApplication>
#include <QInputDialog>
#include <QTest>
#include <QTimer>

namespace {

// The receiver at its real rate, so that the moments of the keys and the
// seconds of data agree.
class Markers : public SampleTest {
protected:
  Markers() : SampleTest(true, quelvo::receiver::SimulatedSignal::Rhythms, 1.0) {}

  // Measuring and recording to `name`, with a frame in the file; `command`
  // enabled only once measuring.
  void RecordTo(const std::string &name, int command) {
    EXPECT_FALSE(dialog->MenuCommand(command)->isEnabled()) << "not measuring";
    StartMeasuring();
    EXPECT_TRUE(dialog->MenuCommand(command)->isEnabled());
    path = dir.Path(name);
    ASSERT_TRUE(dialog->StartRecording(QString::fromStdString(path), false));
    ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 1; }, std::chrono::seconds(10)));
  }

  quelvo::test::TempDir dir;
  std::string path;
};

} // namespace

TEST_F(Markers, KeysMarkTheGraphsAndTheRecordingAtTheirMoment) {
  QTest::keyClick(dialog.get(), Qt::Key_1);
  EXPECT_TRUE(dialog->GraphEeg().Markers().empty()) << "not measuring: the key does nothing";
  ASSERT_NO_FATAL_FAILURE(RecordTo("marked.edf", CMD_MARKER));
  Pump(std::chrono::milliseconds(300));
  QTest::keyClick(dialog.get(), Qt::Key_1);
  const auto first = std::chrono::steady_clock::now();
  Pump(std::chrono::milliseconds(2500));
  QTest::keyClick(dialog.get(), Qt::Key_3);
  const double apart =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  // A moment lies in the second being measured: it is drawn with its frame.
  ASSERT_TRUE(
      WaitUntil([&] { return dialog->GraphEeg().Markers().size() == 2; }, std::chrono::seconds(5)));
  for (CRealTimeGraph *graph : {&dialog->GraphEeg(), &dialog->GraphEmg()}) {
    ASSERT_EQ(graph->Markers().size(), 2u);
    EXPECT_EQ(graph->Markers()[0].label, "Marker 1");
    EXPECT_EQ(graph->Markers()[1].label, "Marker 3");
    const int samples = graph->Markers()[1].position - graph->Markers()[0].position;
    EXPECT_NEAR(samples / 128.0, apart, 0.3);
  }
  const int lastId = dialog->LastMsgId();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() > lastId; }, std::chrono::seconds(5)));
  dialog->StopRecording();

  const auto back = quelvo::test::ReadEdf(path);
  ASSERT_EQ(back.error, 0);
  const auto one = back.With("Marker 1"), three = back.With("Marker 3");
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_NEAR(three[0].onset - one[0].onset, apart, 0.3);
  EXPECT_LE(three[0].onset, static_cast<double>(back.records));
  // Absolute: the simulator queues frame k at the end of its second.
  const auto frame0 = sim->Frame(0);
  ASSERT_TRUE(frame0.has_value());
  EXPECT_NEAR(one[0].onset, std::chrono::duration<double>(first - frame0->queued).count() + 1.0,
              0.2);
}

TEST_F(Markers, TheMarkerDialogTakesAFreeText) {
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 0; }, std::chrono::seconds(10)));
  QString title;
  QTimer::singleShot(200, [&] {
    auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(input, nullptr);
    title = input->windowTitle();
    input->setTextValue("  目を閉じる ");
    input->accept();
  });
  dialog->MenuCommand(CMD_MARKER)->trigger();
  EXPECT_EQ(title, "マーカー");
  ASSERT_TRUE(
      WaitUntil([&] { return dialog->GraphEeg().Markers().size() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(dialog->GraphEeg().Markers()[0].label, "目を閉じる");
  EXPECT_TRUE(boxes.empty());
}

TEST(SweepMarkers, TheSweepTakesMarkersAway) {
  CRealTimeGraph graph;
  graph.SetBufferSize(256, 0);
  const std::vector<float> frame(128, 1.0f);
  graph.SetData(frame.data(), 128);
  graph.AddMarker(28, "a"); // at sample 100
  graph.AddMarker(500, "too far back");
  ASSERT_EQ(graph.Markers().size(), 1u);
  EXPECT_EQ(graph.Markers()[0].position, 100);
  graph.SetData(frame.data(), 128); // samples 128..255: the marker stays
  EXPECT_EQ(graph.Markers().size(), 1u);
  graph.SetData(frame.data(), 101); // 0..100 written again
  EXPECT_TRUE(graph.Markers().empty());
}

// "消灯" and "点灯" leave the markers that the night's report and the review
// window read as the lights.
TEST_F(Markers, TheLightsMenuMarksLightsOffAndOn) {
  ASSERT_NO_FATAL_FAILURE(RecordTo("lights.edf", CMD_LIGHTS_OFF));
  dialog->MenuCommand(CMD_LIGHTS_OFF)->trigger();
  Pump(std::chrono::milliseconds(1200));
  dialog->MenuCommand(CMD_LIGHTS_ON)->trigger();
  const int lastId = dialog->LastMsgId();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() > lastId + 1; }, std::chrono::seconds(5)));
  dialog->StopRecording();
  EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
  const auto back = quelvo::test::ReadEdf(path);
  ASSERT_EQ(back.error, 0);
  const auto off = back.With("Lights off"), on = back.With("Lights on");
  ASSERT_EQ(off.size(), 1u);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_NEAR(on[0].onset - off[0].onset, 1.2, 0.3);
}

// Lights marked while nothing is being recorded are drawn, and the user is
// told that no file holds them.
TEST_F(Markers, LightsOffOutsideARecordingSaysItIsNotSaved) {
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 0; }, std::chrono::seconds(10)));
  dialog->MenuCommand(CMD_LIGHTS_OFF)->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("記録中ではないため、消灯はファイルに保存されていません。"))
      << boxes[0].text.toStdString();
  ASSERT_TRUE(
      WaitUntil([&] { return dialog->GraphEeg().Markers().size() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(dialog->GraphEeg().Markers()[0].label, "Lights off");
}
