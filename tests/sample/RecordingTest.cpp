// Recording from the dialog: the file menu, the caption, the ends of a
// recording, and its errors; the files read back with EDFlib.
#include "../recording/EdfReadBack.h"
#include "Recorder.h"
#include "SampleFixture.h"
#include "TempDir.h"
#include "app/TerminationSignals.h"
#include "graph/GraphModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace std::chrono_literals;
using quelvo::test::ReadEdf;
namespace fs = std::filesystem;

namespace {

class Recording : public SampleTest {
protected:
  QString Path(const char *name) const { return QString::fromStdString(dir.Path(name)); }
  bool Enabled(int command) const { return dialog->MenuCommand(command)->isEnabled(); }
  // The records hold consecutive frames as the receiver sent them, from the
  // one that came first after the recording started.
  void ExpectFramesAsSent(const QString &path, long atLeast) const {
    const auto back = ReadEdf(path.toStdString());
    ASSERT_EQ(back.error, 0);
    ASSERT_GE(back.records, atLeast);
    int first = 0;
    while (sim->Frame(static_cast<uint16_t>(first)) &&
           sim->Frame(static_cast<uint16_t>(first))->content.eeg[0] != back.eeg[0])
      ++first;
    for (long r = 0; r < back.records; ++r) {
      const auto sent = sim->Frame(static_cast<uint16_t>(first + r));
      ASSERT_TRUE(sent.has_value());
      ASSERT_TRUE(back.Holds(r, sent->content.eeg, sent->content.emg)) << "record " << r;
    }
    EXPECT_TRUE(back.Has("Recording end"));
  }
  quelvo::test::TempDir dir;
};

TEST_F(Recording, MenuAndCaptionFollowTheRecording) {
  const QList<QAction *> bar = dialog->MenuBar()->actions();
  ASSERT_GE(bar.size(), 2);
  EXPECT_EQ(bar[0]->text(), "ファイル");
  EXPECT_EQ(bar[1]->text(), "表示");
  EXPECT_EQ(dialog->MenuCommand(CMD_RECORD_START)->text(), "記録開始...");
  EXPECT_EQ(dialog->MenuCommand(CMD_RECORD_STOP)->text(), "記録停止");
  EXPECT_FALSE(Enabled(CMD_RECORD_START)) << "nothing to record before a measurement";
  EXPECT_FALSE(Enabled(CMD_RECORD_STOP));
  const QString caption = dialog->windowTitle();

  StartMeasuring();
  EXPECT_TRUE(Enabled(CMD_RECORD_START));
  ASSERT_TRUE(dialog->StartRecording(Path("shown.edf"), false));
  EXPECT_EQ(dialog->windowTitle(), caption + " ● 記録中 shown.edf");
  EXPECT_FALSE(Enabled(CMD_RECORD_START));
  EXPECT_TRUE(Enabled(CMD_RECORD_STOP));
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 4; }));

  dialog->MenuCommand(CMD_RECORD_STOP)->trigger();
  EXPECT_FALSE(dialog->Recording());
  EXPECT_EQ(dialog->windowTitle(), caption);
  EXPECT_TRUE(Enabled(CMD_RECORD_START)) << "still measuring";
  EXPECT_FALSE(Enabled(CMD_RECORD_STOP));
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_MEASURING);
  ExpectFramesAsSent(Path("shown.edf"), 4);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Recording, TheMenuAsksForAFileNamedAfterTheStartTime) {
  StartMeasuring();
  QString offered;
  QTimer::singleShot(200ms, [&] {
    auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    offered = files->selectedFiles().value(0);
    auto *name = files->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(Path("chosen"));
    static_cast<QDialog *>(files)->accept();
  });
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  dialog->MenuCommand(CMD_RECORD_START)->trigger();
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  const auto named =
      QRegularExpression(R"(^quelvo-(\d{8}-\d{6})\.edf$)").match(QFileInfo(offered).fileName());
  ASSERT_TRUE(named.hasMatch()) << offered.toStdString();
  const QDateTime stamp = QDateTime::fromString(named.captured(1), "yyyyMMdd-HHmmss");
  EXPECT_TRUE(stamp >= before && stamp <= after) << offered.toStdString();
  ASSERT_TRUE(dialog->Recording());
  EXPECT_TRUE(dialog->windowTitle().endsWith(" ● 記録中 chosen.edf"))
      << dialog->windowTitle().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 3; }));
  dialog->StopRecording();
  ExpectFramesAsSent(Path("chosen.edf"), 2);
  // "記録を開く..." opens in the folder recordings went to, this session and
  // the next.
  const QString folder = QFileInfo(Path("chosen.edf")).absolutePath();
  QString opensIn;
  QTimer::singleShot(200ms, [&] {
    auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    opensIn = files->directory().absolutePath();
    files->reject();
  });
  dialog->MenuCommand(CMD_OPEN_RECORDING)->trigger();
  EXPECT_EQ(opensIn, folder);
  EXPECT_EQ(QSettings().value("Recording/folder").toString(), folder);
  QSettings().remove("Recording/folder");
}

// A name typed without its ending gets .edf, and the save dialog asks before
// that file is replaced; answered no, nothing is recorded over it.
TEST_F(Recording, TheSaveDialogAsksBeforeReplacingTheFileWithItsEnding) {
  { std::ofstream(Path("kept.edf").toStdString()) << "keep"; }
  StartMeasuring();
  bool asked = false;
  QTimer::singleShot(200ms, [&] {
    auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    files->findChild<QLineEdit *>("fileNameEdit")->setText(Path("kept"));
    QTimer::singleShot(300ms, [&, files] {
      auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      asked = question != nullptr;
      if (question != nullptr)
        question->button(QMessageBox::No)->click();
      QTimer::singleShot(100ms, [files] { files->reject(); });
    });
    static_cast<QDialog *>(files)->accept();
  });
  dialog->MenuCommand(CMD_RECORD_START)->trigger();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(dialog->Recording());
  std::ifstream in(Path("kept.edf").toStdString());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(Recording, EndsWithTheMeasurementAndWithTheWindow) {
  StartMeasuring();
  ASSERT_TRUE(dialog->StartRecording(Path("stopped.bdf"), false));
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 3; }));
  dialog->SendCommand(IDC_BTN_STOP);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  EXPECT_FALSE(dialog->Recording());
  EXPECT_FALSE(Enabled(CMD_RECORD_START));
  EXPECT_EQ(ReadEdf(Path("stopped.bdf").toStdString()).fileType, EDFLIB_FILETYPE_BDFPLUS);
  ExpectFramesAsSent(Path("stopped.bdf"), 3);

  StartMeasuring();
  ASSERT_TRUE(dialog->StartRecording(Path("closed.edf"), false));
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 2; }));
  dialog->close();
  EXPECT_FALSE(dialog->Recording());
  ExpectFramesAsSent(Path("closed.edf"), 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Recording, SigtermClosesTheWindowAndTheRecordingEndsWhole) {
  const CTerminationSignals termination(dialog.get());
  StartMeasuring();
  ASSERT_TRUE(dialog->StartRecording(Path("terminated.edf"), false));
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 2; }));
  raise(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return !dialog->Recording(); }));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(sim->Streaming()) << "the measurement was stopped";
  ExpectFramesAsSent(Path("terminated.edf"), 1);
}

// A signal while the save dialog waits ends that dialog too, not just the
// window behind it, or the process would live on with the dialog open.
TEST_F(Recording, SigtermEndsTheSaveDialogAsWell) {
  const CTerminationSignals termination(dialog.get());
  StartMeasuring();
  bool rescued = false;
  QTimer::singleShot(200ms, [] { raise(SIGTERM); });
  QTimer::singleShot(5s, [&] {
    if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
      rescued = true;
      files->reject();
    }
  });
  dialog->MenuCommand(CMD_RECORD_START)->trigger();
  EXPECT_FALSE(rescued) << "the save dialog stayed open after SIGTERM";
  ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(dialog->Recording());
  EXPECT_TRUE(WaitUntil([&] { return !sim->Streaming(); })) << "the measurement was stopped";
}

// The same for a message box, however many the close and the code behind
// the box bring on: the first signal ends them all and the program.
TEST_F(Recording, SigtermEndsMessageBoxesAsWell) {
  const CTerminationSignals termination(dialog.get());
  StartMeasuring();
  MessageBox::SetHook(nullptr); // real boxes, with their own event loops
  int shown = 0;
  std::function<void()> watch = [&] {
    if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr && ++shown == 1)
      raise(SIGTERM); // once, while the first box waits
    if (dialog->isVisible())
      QTimer::singleShot(50ms, watch);
  };
  QTimer::singleShot(50ms, watch);
  bool rescued = false;
  QTimer::singleShot(15s, [&] {
    rescued = dialog->isVisible() || QApplication::activeModalWidget() != nullptr;
    while (QWidget *modal = QApplication::activeModalWidget())
      modal->close();
    dialog->close();
  });
  // An error box, and when it returns, the code shows another one.
  EXPECT_FALSE(dialog->StartRecording(Path("missing-folder/a.edf"), false));
  MessageBox::Show(dialog.get(), "then another box");
  ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }, 20s));
  EXPECT_GE(shown, 1) << "no message box came";
  EXPECT_FALSE(rescued) << "the program outlived the signal";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !sim->Streaming(); })) << "the measurement was stopped";
}

TEST_F(Recording, ErrorsAreShownAndTheMeasurementGoesOn) {
  StartMeasuring();
  EXPECT_FALSE(dialog->StartRecording(Path("missing-folder/x.edf"), false));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(ERROR_MESSAGE_TABLE[MSG_SAVE_FILE_CREATE_FAILED]));
  EXPECT_FALSE(dialog->Recording());

  ASSERT_TRUE(dialog->StartRecording(Path("removed.edf"), false));
  ASSERT_TRUE(WaitUntil([&] { return fs::file_size(Path("removed.edf").toStdString()) > 0; }));
  fs::remove(Path("removed.edf").toStdString());
  ASSERT_TRUE(WaitUntil([&] { return !dialog->Recording(); }, 10s));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.startsWith(ERROR_MESSAGE_TABLE[MSG_SAVE_DATA_FAILED]));
  EXPECT_TRUE(boxes[1].text.contains("removed")) << boxes[1].text.toStdString();
  EXPECT_EQ(dialog->GetUiState(), UI_STATE_MEASURING);
  EXPECT_TRUE(Enabled(CMD_RECORD_START));
  const int id = dialog->LastMsgId();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() > id; }));
}

} // namespace

// The save dialog asks for the patient, a remark and the electrode sites
// beside the file name, refuses what EDF cannot hold and keeps the remark and
// sites for the next time; a line
// under the buttons shows the recording while it runs.
TEST_F(Recording, AsksPatientAndRemarkAndShowsTheRecordingLine) {
  StartMeasuring();
  int opened = 0;
  std::function<void()> answer = [&] {
    auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (files == nullptr) { // a message box over it: recorded by the hook
      QTimer::singleShot(50ms, answer);
      return;
    }
    ++opened;
    files->findChild<QLineEdit *>("fileNameEdit")->setText(Path("patient"));
    files->findChild<QLineEdit *>("patientEdit")->setText(opened == 1 ? "山田 太郎" : "Jane Doe");
    files->findChild<QLineEdit *>("remarkEdit")->setText("task 1");
    files->findChild<QLineEdit *>("eegSiteEdit")->setText("Fpz-Cz");
    files->findChild<QLineEdit *>("emgSiteEdit")->setText(" chin ");
    static_cast<QDialog *>(files)->accept();
    if (opened == 1)
      QTimer::singleShot(200ms, answer); // asked again after the refusal
  };
  QTimer::singleShot(200ms, answer);
  dialog->MenuCommand(CMD_RECORD_START)->trigger();
  EXPECT_EQ(opened, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("患者、記録の備考と電極の位置には半角の英数字と記号だけが"))
      << boxes[0].text.toStdString();
  ASSERT_TRUE(dialog->Recording());

  ASSERT_NE(dialog->RecordingLine(), nullptr);
  EXPECT_TRUE(dialog->RecordingLine()->isVisible());
  EXPECT_TRUE(dialog->RecordingLine()->text().contains("記録中 · patient.edf · 0:00:0"))
      << dialog->RecordingLine()->text().toStdString();
  // Under the buttons and the "表示グラフ" box, in the graph's top margin
  // above its title (which starts at a fifth of that margin at the highest).
  const QRect line = dialog->RecordingLine()->geometry();
  const QRect graph = dialog->GraphEeg().geometry();
  EXPECT_GT(line.top(), dialog->Control(IDC_GROUP_GRAPHS)->geometry().bottom());
  EXPECT_LE(line.bottom(), graph.top() + ComputeLayout(graph.width(), graph.height()).top / 5)
      << "over the graph's title";
  const int recordedFrom = dialog->LastMsgId();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= recordedFrom + 2; }));
  // The receiver goes quiet: the line says for how long.
  sim->ChangeFaults([](quelvo::receiver::Faults &faults) {
    for (int n = 0; n < 200; ++n)
      faults.drop.insert(static_cast<uint16_t>(n));
  });
  ASSERT_TRUE(
      WaitUntil([&] { return dialog->RecordingLine()->text().contains("データなし"); }, 10s));
  dialog->StopRecording();
  EXPECT_FALSE(dialog->RecordingLine()->isVisible());
  const auto back = ReadEdf(Path("patient.edf").toStdString());
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.patientName, "Jane Doe");
  EXPECT_NE(back.recordingAdditional.find("task_1"), std::string::npos) << back.recordingAdditional;
  // The signals are labelled by the sites given, as quelvo-record's are.
  EXPECT_EQ(back.labels[0], "EEG Fpz-Cz");
  EXPECT_EQ(back.labels[1], "EMG chin");

  // The next recording asks for its patient afresh, under a name of its own;
  // the remark is offered again.
  QString patient, remark, name, eegSite, emgSite;
  QTimer::singleShot(200ms, [&] {
    auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(files, nullptr);
    patient = files->findChild<QLineEdit *>("patientEdit")->text();
    remark = files->findChild<QLineEdit *>("remarkEdit")->text();
    eegSite = files->findChild<QLineEdit *>("eegSiteEdit")->text();
    emgSite = files->findChild<QLineEdit *>("emgSiteEdit")->text();
    name = QFileInfo(files->selectedFiles().value(0)).fileName();
    static_cast<QDialog *>(files)->reject();
  });
  dialog->MenuCommand(CMD_RECORD_START)->trigger();
  EXPECT_TRUE(patient.isEmpty()) << patient.toStdString();
  EXPECT_EQ(remark, "task 1");
  EXPECT_EQ(eegSite, "Fpz-Cz");
  EXPECT_EQ(emgSite, "chin");
  EXPECT_TRUE(name.startsWith("quelvo-")) << name.toStdString();
  QSettings().remove("Recording");
}

// Two recordings within one second are offered two names.
TEST_F(Recording, ANameTakenIsNotOfferedAgain) {
  StartMeasuring();
  const QString first = dialog->DefaultRecordingName();
  ASSERT_TRUE(dialog->StartRecording(Path(first.toUtf8().constData()), false));
  const int id = dialog->LastMsgId();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() > id + 1; }));
  dialog->StopRecording();
  ASSERT_TRUE(QFileInfo::exists(Path(first.toUtf8().constData())));
  const QString second = dialog->DefaultRecordingName();
  EXPECT_NE(second, first);
  EXPECT_FALSE(QFileInfo::exists(Path(second.toUtf8().constData())));
}
