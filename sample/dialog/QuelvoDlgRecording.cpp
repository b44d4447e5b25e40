// Recording what the dialog shows to an EDF+ or BDF+ file: the file menu,
// the caption while recording, and the end of a recording with its
// measurement or on a write error.
#include "QuelvoRecording.h"
#include "QuelvoSerialSDK.h"
#include "app/MessageBox.h"
#include "app/MessageTexts.h"
#include "dialog/QuelvoDlg.h"
#include "dialog/SdkWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr size_t ERROR_TEXT_SIZE = 512;

// A table message with the system's reason below it.
QString WithReason(int message, const char *reason) {
  return ERROR_MESSAGE_TABLE.at(static_cast<size_t>(message)) + "\r\n\r\n" +
         QString::fromUtf8(reason);
}

} // namespace

QString CQuelvoDlg::DefaultRecordingName() const {
  return "quelvo-" + QDateTime::fromSecsSinceEpoch(m_startTime).toString("yyyyMMdd-HHmmss") +
         ".edf";
}

void CQuelvoDlg::OnRecordStart() {
  if (m_recordingDir.isEmpty()) {
    m_recordingDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (m_recordingDir.isEmpty() || !QDir(m_recordingDir).exists())
      m_recordingDir = QDir::homePath();
  }
  QFileDialog files(this, "記録開始", m_recordingDir, "EDF+ (*.edf);;BDF+ (*.bdf)");
  files.setAcceptMode(QFileDialog::AcceptSave);
  // A name without an ending gets .edf before the dialog asks about replacing.
  files.setDefaultSuffix("edf");
  files.selectFile(DefaultRecordingName());
  if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty() ||
      GetUiState() != UI_STATE_MEASURING)
    return;
  const QString path = files.selectedFiles().front();
  m_recordingDir = QFileInfo(path).absolutePath();
  // The save dialog has asked before replacing a file.
  StartRecording(path, QFileInfo::exists(path));
}

bool CQuelvoDlg::StartRecording(const QString &path, bool overwrite) {
  if (Recording() || GetUiState() != UI_STATE_MEASURING)
    return false;
  const QByteArray file = path.toLocal8Bit();
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  QREC_OPTIONS options{};
  options.format = QFileInfo(path).suffix().compare("bdf", Qt::CaseInsensitive) == 0
                       ? QREC_FORMAT_BDF
                       : QREC_FORMAT_EDF;
  options.overwrite = overwrite ? 1 : 0;
  options.receiverVersion = version.c_str();
  options.receiverSerial = serial.c_str();
  char error[ERROR_TEXT_SIZE] = {};
  m_recording = QREC_Open(file.constData(), &options, error, sizeof error);
  if (m_recording == nullptr) {
    MessageBox::Show(this, WithReason(MSG_SAVE_FILE_CREATE_FAILED, error));
    return false;
  }
  m_recordingName = QFileInfo(path).fileName();
  SdkWindow::SetRecording(m_recording);
  UpdateCaption();
  UpdateRecordingMenu();
  return true;
}

void CQuelvoDlg::StopRecording() {
  if (!Recording())
    return;
  // No notification reaches the recording once it is unhooked.
  SdkWindow::SetRecording(nullptr);
  QREC_RECORDING *recording = m_recording;
  m_recording = nullptr;
  char error[ERROR_TEXT_SIZE] = {};
  const bool complete = QREC_Close(recording, error, sizeof error) == 1;
  UpdateCaption();
  UpdateRecordingMenu();
  if (!complete)
    MessageBox::Show(this, WithReason(MSG_SAVE_DATA_FAILED, error));
}

void CQuelvoDlg::CheckRecording() {
  // A write error ends the recording; the measurement goes on.
  if (Recording() && QREC_GetError(m_recording, nullptr, 0) == 1)
    StopRecording();
}

void CQuelvoDlg::UpdateRecordingMenu() {
  EnableMenuItem(CMD_RECORD_START, GetUiState() == UI_STATE_MEASURING && !Recording());
  EnableMenuItem(CMD_RECORD_STOP, Recording());
  EnableMenuItem(CMD_MARKER, GetUiState() == UI_STATE_MEASURING);
}
