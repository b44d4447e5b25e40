// Recording what the dialog shows to an EDF+ or BDF+ file: the file menu,
// the caption and the line under the buttons while recording (and
// streaming), and the end of a recording with its measurement or on a write
// error.
#include "QuelvoRecording.h"
#include "app/MessageTexts.h"
#include "common/MessageBox.h"
#include "dialog/QuelvoDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

// A table message with the system's reason below it.
QString WithReason(int message, const std::string &reason) {
  return ERROR_MESSAGE_TABLE.at(static_cast<size_t>(message)) + "\r\n\r\n" +
         QString::fromStdString(reason);
}

// Why the header cannot take these texts (EDF allows printable ASCII only),
// or nothing.
QString HeaderTextProblem(const RecordingTexts &texts) {
  const QByteArray patientBytes = texts.patient.toUtf8(), remarkBytes = texts.remark.toUtf8();
  const QByteArray eegBytes = texts.eegSite.trimmed().toUtf8(),
                   emgBytes = texts.emgSite.trimmed().toUtf8();
  QREC_OPTIONS options{};
  options.patient = patientBytes.constData();
  options.recording = remarkBytes.constData();
  options.eegSite = eegBytes.isEmpty() ? nullptr : eegBytes.constData();
  options.emgSite = emgBytes.isEmpty() ? nullptr : emgBytes.constData();
  char error[QREC_ERROR_SIZE] = {};
  if (QREC_CheckOptions(&options, error, sizeof error) == 1)
    return {};
  return "患者、記録の備考と電極の位置には半角の英数字と記号だけが使えます (EDF の決まり)。"
         "\r\n\r\n" +
         QString::fromUtf8(error);
}

QString FormatBytes(long long bytes) {
  if (bytes < 1024LL * 1024)
    return QString("%1 kB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 0);
  return QString("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024), 0, 'f', 1);
}

constexpr const char *RECORDING_FOLDER_KEY = "Recording/folder";

// No frame for this long is shown as a silence on the recording line.
constexpr double SILENCE_SHOWN_SECONDS = 2.5;

} // namespace

QString CQuelvoDlg::DefaultRecordingName() const {
  // Named for this moment, so that a second recording of one measurement is
  // not offered the first one's name; a name taken gets a number.
  const QString stem = "quelvo-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  QString name = stem + ".edf";
  for (int n = 2; QFileInfo::exists(QDir(m_recordingDir).filePath(name)); ++n)
    name = QString("%1-%2.edf").arg(stem).arg(n);
  return name;
}

QString CQuelvoDlg::RecordingFolder() {
  if (m_recordingDir.isEmpty()) {
    m_recordingDir = QSettings().value(RECORDING_FOLDER_KEY).toString();
    if (m_recordingDir.isEmpty() || !QDir(m_recordingDir).exists())
      m_recordingDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (m_recordingDir.isEmpty() || !QDir(m_recordingDir).exists())
      m_recordingDir = QDir::homePath();
  }
  return m_recordingDir;
}

void CQuelvoDlg::OnRecordStart() {
  QFileDialog files(this, "記録開始", RecordingFolder(), "EDF+ (*.edf);;BDF+ (*.bdf)");
  files.setOption(QFileDialog::DontUseNativeDialog); // it takes the two fields below
  files.setAcceptMode(QFileDialog::AcceptSave);
  // A name without an ending gets .edf before the dialog asks about replacing.
  files.setDefaultSuffix("edf");
  files.selectFile(DefaultRecordingName());
  // The file's patient, remark and electrode sites, next to its name. The
  // remark and the sites are kept for the next time; the patient is not, so
  // that the next subject's file never gets this one's name.
  QSettings settings;
  auto *patient = new QLineEdit(&files);
  auto *remark = new QLineEdit(settings.value("Recording/remark").toString(), &files);
  auto *eegSite = new QLineEdit(settings.value("Recording/eegSite").toString(), &files);
  auto *emgSite = new QLineEdit(settings.value("Recording/emgSite").toString(), &files);
  patient->setObjectName("patientEdit");
  remark->setObjectName("remarkEdit");
  eegSite->setObjectName("eegSiteEdit");
  emgSite->setObjectName("emgSiteEdit");
  eegSite->setPlaceholderText("例: Fpz-Cz (空欄なら Ch1)");
  emgSite->setPlaceholderText("例: chin (空欄なら Ch2)");
  if (auto *grid = qobject_cast<QGridLayout *>(files.layout())) {
    const int row = grid->rowCount();
    grid->addWidget(new QLabel("患者 (任意):", &files), row, 0);
    grid->addWidget(patient, row, 1);
    grid->addWidget(new QLabel("記録の備考 (任意):", &files), row + 1, 0);
    grid->addWidget(remark, row + 1, 1);
    grid->addWidget(new QLabel("脳波の電極位置:", &files), row + 2, 0);
    grid->addWidget(eegSite, row + 2, 1);
    grid->addWidget(new QLabel("筋電の電極位置:", &files), row + 3, 0);
    grid->addWidget(emgSite, row + 3, 1);
  }
  const auto texts = [&] {
    return RecordingTexts{patient->text(), remark->text(), eegSite->text(), emgSite->text()};
  };
  for (;;) {
    if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty() ||
        GetUiState() != UI_STATE_MEASURING)
      return;
    const QString refused = HeaderTextProblem(texts());
    if (refused.isEmpty())
      break;
    MessageBox::Show(this, refused);
  }
  settings.setValue("Recording/remark", remark->text());
  settings.setValue("Recording/eegSite", eegSite->text().trimmed());
  settings.setValue("Recording/emgSite", emgSite->text().trimmed());
  const QString path = files.selectedFiles().front();
  // The save dialog has asked before replacing a file.
  StartRecording(path, QFileInfo::exists(path), texts());
}

bool CQuelvoDlg::StartRecording(const QString &path, bool overwrite, const RecordingTexts &texts) {
  if (Recording() || GetUiState() != UI_STATE_MEASURING)
    return false;
  std::string error;
  if (!m_recordingControl.Open(path, overwrite, texts, error)) {
    MessageBox::Show(this, WithReason(MSG_SAVE_FILE_CREATE_FAILED, error));
    return false;
  }
  // The save and open dialogs open there next, in later sessions too.
  m_recordingDir = QFileInfo(path).absolutePath();
  QSettings().setValue(RECORDING_FOLDER_KEY, m_recordingDir);
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
  return true;
}

QString CQuelvoDlg::RecordingLineText() const {
  if (!Recording())
    return StreamingLineText();
  const QREC_STATS stats = m_recordingControl.Stats();
  const auto now = std::chrono::steady_clock::now();
  const long long elapsed = m_recordingControl.SecondsOpen();
  QString text = QString("<span style=\"color:#d00000\">●</span> 記録中 · %1 · %2:%3:%4 · %5")
                     .arg(m_recordingControl.FileName().toHtmlEscaped())
                     .arg(elapsed / 3600)
                     .arg(elapsed / 60 % 60, 2, 10, QChar('0'))
                     .arg(elapsed % 60, 2, 10, QChar('0'))
                     .arg(FormatBytes(stats.fileBytes));
  const double silent = std::chrono::duration<double>(now - m_lastFrameArrival).count();
  if (silent > SILENCE_SHOWN_SECONDS)
    text += QString(" · <b style=\"color:#d00000\">データなし %1 秒</b>")
                .arg(static_cast<long long>(silent));
  if (Streaming())
    text += " · " + StreamingLineText();
  return text;
}

void CQuelvoDlg::UpdateRecordingLine() {
  if (m_recordingLine == nullptr) {
    m_recordingLine = new QLabel(ClientArea());
    m_recordingLine->setTextFormat(Qt::RichText);
    m_recordingClock = new QTimer(this);
    m_recordingClock->setInterval(1000);
    connect(m_recordingClock, &QTimer::timeout, this, &CQuelvoDlg::UpdateRecordingLine);
  }
  if (!Recording() && !Streaming()) {
    m_recordingClock->stop();
    m_recordingLine->hide();
    return;
  }
  // Under the buttons and the "表示グラフ" box beside them (which reaches
  // lower), in the graphs' top margin.
  const QRect below = m_btnStart->geometry();
  int bottom = below.bottom();
  if (const QWidget *box = Control(IDC_GROUP_GRAPHS))
    bottom = std::max(bottom, box->geometry().bottom());
  m_recordingLine->setGeometry(below.left(), bottom + 2, ClientArea()->width() - below.left(),
                               m_recordingLine->fontMetrics().height() + 2);
  m_recordingLine->setText(RecordingLineText());
  m_recordingLine->show();
  m_recordingLine->raise();
  if (!m_recordingClock->isActive())
    m_recordingClock->start();
}

void CQuelvoDlg::StopRecording() {
  if (!Recording())
    return;
  std::string error;
  const bool complete = m_recordingControl.Close(error);
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
  if (!complete)
    MessageBox::Show(this, WithReason(MSG_SAVE_DATA_FAILED, error));
}

void CQuelvoDlg::CheckRecording() {
  // A write error ends the recording; the measurement goes on.
  if (m_recordingControl.Failed())
    StopRecording();
}

void CQuelvoDlg::UpdateRecordingMenu() {
  EnableMenuItem(CMD_RECORD_START, GetUiState() == UI_STATE_MEASURING && !Recording());
  EnableMenuItem(CMD_RECORD_STOP, Recording());
  EnableMenuItem(CMD_MARKER, GetUiState() == UI_STATE_MEASURING);
  EnableMenuItem(CMD_LIGHTS_OFF, GetUiState() == UI_STATE_MEASURING);
  EnableMenuItem(CMD_LIGHTS_ON, GetUiState() == UI_STATE_MEASURING);
  EnableMenuItem(CMD_LSL_STREAM, GetUiState() == UI_STATE_MEASURING);
  CheckMenuItem(CMD_LSL_STREAM, Streaming());
}
