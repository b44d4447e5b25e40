/*
 * Lists the SDK's serial ports in a combo box, preselects the current one, and hands the choice
 * back to the SDK on OK.
 */
#include "app/CommunicationSettingDlg.h"

#include "QuelvoSerialSDK.h"

#include <QComboBox>
#include <QKeyEvent>

CCommunicationSettingDlg::CCommunicationSettingDlg(QWidget *parent)
    : CTemplateDialog(IDD_COMMUNICATION_SETTING, parent) {
  BuildFromTemplate();
  KeepOpenOnEnterAndEscape();
  m_port = ControlAs<QComboBox>(IDC_PORT_COMBO);

  QV_PORT_NAME ports[PORT_LIST_SIZE] = {};
  QVW_GetSerialPortList(ports);
  for (const auto &port : ports) {
    // The array starts zeroed, so an empty name marks the end of the ports filled in.
    if (port[0] == '\0')
      break;
    m_port->addItem(QString::fromUtf8(port));
  }
  char current[QV_PORT_NAME_SIZE] = {};
  QVW_GetSerialPortName(current);
  // MatchFixedString compares whole names without regard to case; no match gives -1, and the first
  // port is chosen instead.
  const int match = m_port->findText(QString::fromUtf8(current), Qt::MatchFixedString);
  if (m_port->count() > 0)
    m_port->setCurrentIndex(match >= 0 ? match : 0);
  m_port->setEnabled(m_port->count() > 0);
  ConnectCommand(IDOK, &CCommunicationSettingDlg::OnOk);
  ConnectCommand(IDCANCEL, &CCommunicationSettingDlg::reject);
}

void CCommunicationSettingDlg::OnOk() {
  QVW_SetSerialPortName(m_port->currentText().toUtf8().constData());
  accept();
}
