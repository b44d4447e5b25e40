/*
 * Opens an LSL outlet under the given name, hooks it into SdkWindow so that notifications reach
 * it, and unhooks it before closing. A null handle means closed, in which case Mark does nothing
 * and Stats gives zeros.
 */
#include "dialog/StreamingControl.h"

#include "QuelvoSerialSDK.h"
#include "app/VersionInfo.h"
#include "dialog/SdkWindow.h"

bool StreamingControl::Open(const QString &name, std::string &error) {
  if (IsOpen())
    return false;
  const QByteArray nameBytes = name.toUtf8();
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  VersionStrings program;
  GetVersionStrings(program);
  const QByteArray programName = program.ProductName.toUtf8();
  const QByteArray programVersion = program.FileVersion.toUtf8();
  // These are pointers into the byte arrays and strings above, which have to stay alive until
  // QLSL_Open returns.
  const QLSL_OPTIONS options{nameBytes.constData(), version.c_str(), serial.c_str(),
                             programName.constData(), programVersion.constData()};
  char reason[QLSL_ERROR_SIZE] = {};
  m_outlet = QLSL_Open(&options, reason, sizeof reason);
  if (m_outlet == nullptr) {
    error = reason;
    return false;
  }
  // Hooked only after a successful open, so a failure leaves SdkWindow's outlet as it was.
  SdkWindow::SetOutlet(m_outlet);
  return true;
}

void StreamingControl::Close() {
  if (!IsOpen())
    return;
  // No notification reaches the streams once they are unhooked.
  SdkWindow::SetOutlet(nullptr);
  QLSL_Close(m_outlet);
  m_outlet = nullptr;
}

void StreamingControl::Mark(const QString &label) {
  if (IsOpen())
    QLSL_Mark(m_outlet, label.toUtf8().constData());
}

QLSL_STATS StreamingControl::Stats() const {
  QLSL_STATS stats{};
  if (IsOpen())
    QLSL_GetStats(m_outlet, &stats);
  return stats;
}
