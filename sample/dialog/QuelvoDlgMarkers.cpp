// Markers: events of a task at the moment they happen, on the graphs and in
// the recording.
#include "MarkerOnset.h"
#include "Stage.h"
#include "common/FileFilters.h"
#include "common/MessageBox.h"
#include "dialog/QuelvoDlg.h"

#include <QFileDialog>
#include <QInputDialog>

#include <cmath>
#include <optional>

bool CQuelvoDlg::PlaceMarker(const QString &text) {
  const QString label = text.trimmed();
  if (GetUiState() != UI_STATE_MEASURING || label.isEmpty())
    return false;
  const double age =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_lastFrameArrival).count();
  // The recording's rule, counted from the newest second shown.
  const std::optional<double> onset = quelvo::MarkerOnset(m_frames.Started() ? 1 : 0, age);
  if (!onset)
    return false;
  // Each output takes what it can: a marker the file has no room for still
  // goes out on LSL and onto the graphs.
  const bool recorded = !Recording() || m_recordingControl.Mark(label);
  m_streamingControl.Mark(label);
  m_pendingMarkers.push_back({(*onset - 1) * quelvo::SAMPLES_PER_FRAME, label});
  return recorded;
}

void CQuelvoDlg::DrawPendingMarkers(int samplesAdded) {
  std::erase_if(m_pendingMarkers, [&](PendingMarker &marker) {
    marker.samplesAfterEnd -= samplesAdded;
    if (marker.samplesAfterEnd > 0)
      return false;
    const auto beforeEnd = static_cast<int>(std::lround(-marker.samplesAfterEnd));
    m_graphEeg->AddMarker(beforeEnd, marker.label);
    m_graphEmg->AddMarker(beforeEnd, marker.label);
    return true;
  });
}

void CQuelvoDlg::OnMarkerCommand() {
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, "マーカー", "マーカーの内容:", QLineEdit::Normal, QString(), &ok);
  if (ok && !PlaceMarker(text) && !text.trimmed().isEmpty())
    MessageBox::Show(
        this,
        "マーカーを記録できませんでした。(データ受信前、データ欠落中、または文字数が多すぎます)");
}

void CQuelvoDlg::OnLightsOff() {
  if (!PlaceMarker(quelvo::sleep::LIGHTS_OFF_TEXT))
    MessageBox::Show(this, "消灯を記録できませんでした。(データ受信前、またはデータ欠落中です)");
  else if (!Recording())
    // Drawn, but no file holds it: the night's report would never see it.
    MessageBox::Show(this, "記録中ではないため、消灯はファイルに保存されていません。"
                           "記録を開始してから、もう一度「消灯」を選んでください。");
}

void CQuelvoDlg::OnLightsOn() {
  if (!PlaceMarker(quelvo::sleep::LIGHTS_ON_TEXT))
    MessageBox::Show(this, "点灯を記録できませんでした。(データ受信前、またはデータ欠落中です)");
  else if (!Recording())
    MessageBox::Show(this, "記録中ではないため、点灯はファイルに保存されていません。");
}

void CQuelvoDlg::OnOpenRecording() {
  const QString path =
      QFileDialog::getOpenFileName(this, "記録を開く", RecordingFolder(), RECORDING_FILE_FILTER);
  if (!path.isEmpty() && m_openRecording)
    m_openRecording(path);
}
