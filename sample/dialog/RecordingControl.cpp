/*
 * Opens a recording through the QREC library, hooks it into SdkWindow so that notifications reach
 * it, and unhooks it before closing. The handle alone tells whether a recording is open: marks,
 * figures and the error check ask it first and give false or zeros without one.
 */
#include "dialog/RecordingControl.h"

#include "QuelvoSerialSDK.h"
#include "dialog/SdkWindow.h"

#include <QFileInfo>

RecordingControl::~RecordingControl() {
  // The reason for an incomplete file is dropped here, so a caller that wants to report it has to
  // call Close first.
  std::string error;
  Close(error);
}

bool RecordingControl::Open(const QString &path, bool overwrite, const RecordingTexts &texts,
                            std::string &error) {
  if (IsOpen())
    return false;
  const QByteArray file = path.toLocal8Bit();
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  QREC_OPTIONS options{};
  // Only the last suffix counts, in either case: "a.v2.BDF" gives BDF, "a.bdf.bak" gives EDF.
  options.format = QFileInfo(path).suffix().compare("bdf", Qt::CaseInsensitive) == 0
                       ? QREC_FORMAT_BDF
                       : QREC_FORMAT_EDF;
  options.overwrite = overwrite ? 1 : 0;
  options.receiverVersion = version.c_str();
  options.receiverSerial = serial.c_str();
  const QByteArray patientBytes = texts.patient.toUtf8(), remarkBytes = texts.remark.toUtf8();
  const QByteArray eegBytes = texts.eegSite.trimmed().toUtf8(),
                   emgBytes = texts.emgSite.trimmed().toUtf8();
  // The options hold bare pointers into the local strings and byte arrays, which therefore have to
  // live until QREC_Open returns.
  options.patient = patientBytes.constData();
  options.recording = remarkBytes.constData();
  options.eegSite = eegBytes.isEmpty() ? nullptr : eegBytes.constData();
  options.emgSite = emgBytes.isEmpty() ? nullptr : emgBytes.constData();
  char reason[QREC_ERROR_SIZE] = {};
  m_recording = QREC_Open(file.constData(), &options, reason, sizeof reason);
  if (m_recording == nullptr) {
    error = reason;
    return false;
  }
  m_fileName = QFileInfo(path).fileName();
  m_opened = std::chrono::steady_clock::now();
  SdkWindow::SetRecording(m_recording);
  return true;
}

bool RecordingControl::Close(std::string &error) {
  if (!IsOpen())
    return true;
  // No notification reaches the recording once it is unhooked.
  SdkWindow::SetRecording(nullptr);
  QREC_RECORDING *recording = m_recording;
  // Cleared before the result is known: even after a failed close the object counts as closed and
  // can be opened again.
  m_recording = nullptr;
  char reason[QREC_ERROR_SIZE] = {};
  const bool complete = QREC_Close(recording, reason, sizeof reason) == 1;
  if (!complete)
    error = reason;
  return complete;
}

bool RecordingControl::Failed() const {
  return IsOpen() && QREC_GetError(m_recording, nullptr, 0) == 1;
}

bool RecordingControl::Mark(const QString &label) {
  return IsOpen() && QREC_Mark(m_recording, label.toUtf8().constData()) == 1;
}

QREC_STATS RecordingControl::Stats() const {
  QREC_STATS stats{};
  if (IsOpen())
    QREC_GetStats(m_recording, &stats);
  return stats;
}

// Whole seconds, cut off: 59.9 gives 59. The count runs from the last successful Open and does not
// stop at Close.
long long RecordingControl::SecondsOpen() const {
  return static_cast<long long>(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_opened).count());
}
