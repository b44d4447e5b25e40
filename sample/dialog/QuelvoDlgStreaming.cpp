// Streaming the measurement to the lab's network through LSL: the check item
// in the file menu, its state on the line under the buttons and in the
// caption, and its end with the measurement.
#include "common/MessageBox.h"
#include "dialog/QuelvoDlg.h"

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
  std::string error;
  if (!m_streamingControl.Open(StreamName(), error)) {
    MessageBox::Show(this,
                     "LSL 送信を開始できませんでした。\r\n\r\n" + QString::fromStdString(error));
    UpdateRecordingMenu();
    return false;
  }
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
  return true;
}

void CQuelvoDlg::StopStreaming() {
  if (!Streaming())
    return;
  m_streamingControl.Close();
  UpdateCaption();
  UpdateRecordingMenu();
  UpdateRecordingLine();
}

QString CQuelvoDlg::StreamingLineText() const {
  if (!Streaming())
    return {};
  const QLSL_STATS stats = m_streamingControl.Stats();
  return QString("<span style=\"color:#0060d0\">●</span> LSL 送信中 · %1 · %2")
      .arg(StreamName().toHtmlEscaped(), stats.connected != 0 ? "受信側あり" : "受信側なし");
}
