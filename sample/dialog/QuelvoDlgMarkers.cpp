// Markers: events of a task at the moment they happen, on the graphs and in
// the recording.
#include "app/MessageBox.h"
#include "dialog/QuelvoDlg.h"
#include "recording/MarkerOnset.h"

#include <QInputDialog>

#include <cmath>

bool CQuelvoDlg::PlaceMarker(const QString &text) {
  if (GetUiState() != UI_STATE_MEASURING || text.trimmed().isEmpty())
    return false;
  const double age =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_lastFrameArrival).count();
  // The same rule as the recording's: the newest frame's start plus its age.
  if (!quelvo::MarkerOnset(m_lastMsgId >= 0 ? 1 : 0, age))
    return false;
  if (Recording() && QREC_Mark(m_recording, text.trimmed().toUtf8().constData()) != 1)
    return false;
  const int beforeEnd =
      static_cast<int>(std::lround((1 - std::min(age, 1.0)) * quelvo::SAMPLES_PER_FRAME));
  m_graphEeg->AddMarker(beforeEnd, text.trimmed());
  m_graphEmg->AddMarker(beforeEnd, text.trimmed());
  return true;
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
