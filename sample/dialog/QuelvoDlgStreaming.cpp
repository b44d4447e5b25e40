// Streaming the measurement to the lab's network through LSL: the check item
// in the file menu, its state on the line under the buttons and in the
// caption, and its end with the measurement.
#include "QuelvoSerialSDK.h"
#include "QuelvoStreaming.h"
#include "app/MessageBox.h"
#include "app/VersionInfo.h"
#include "dialog/QuelvoDlg.h"
#include "dialog/SdkWindow.h"

#include <QSettings>

namespace {

QString StreamName() { return QSettings().value("Streaming/name", "Quelvo").toString(); }

} // namespace

void CQuelvoDlg::OnStreamCommand() {
  if (Streaming())
    StopStreaming();
  else
    StartStreaming();
  CheckMenuItem(CMD_LSL_STREAM, Streaming());
}

bool CQuelvoDlg::StartStreaming() {
  if (Streaming() || GetUiState() != UI_STATE_MEASURING)
    return false;
  const QByteArray name = StreamName().toUtf8();
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  VersionStrings program;
  GetVersionStrings(program);
  const QByteArray programName = program.ProductName.toUtf8();
  const QByteArray programVersion = program.FileVersion.toUtf8();
  const QLSL_OPTIONS options{name.constData(), version.c_str(), serial.c_str(),
                             programName.constData(), programVersion.constData()};
  char error[QLSL_ERROR_SIZE] = {};
  m_outlet = QLSL_Open(&options, error, sizeof error);
  if (m_outlet == nullptr) {
    MessageBox::Show(this, "LSL 送信を開始できませんでした。\r\n\r\n" + QString::fromUtf8(error));
    UpdateRecordingMenu();
    return false;
  }
  SdkWindow::SetOutlet(m_outlet);
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
  return true;
}

void CQuelvoDlg::StopStreaming() {
  if (!Streaming())
    return;
  // No notification reaches the streams once they are unhooked.
  SdkWindow::SetOutlet(nullptr);
  QLSL_Close(m_outlet);
  m_outlet = nullptr;
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
}

QString CQuelvoDlg::StreamingLineText() const {
  if (!Streaming())
    return {};
  QLSL_STATS stats{};
  QLSL_GetStats(m_outlet, &stats);
  return QString("<span style=\"color:#0060d0\">●</span> LSL 送信中 · %1 · %2")
      .arg(StreamName().toHtmlEscaped(), stats.connected != 0 ? "受信側あり" : "受信側なし");
}
