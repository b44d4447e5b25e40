#pragma once

#include "res/TemplateDialog.h"

class QComboBox;

// Chooses the port through which the SDK talks to the receiver.
class CCommunicationSettingDlg : public CTemplateDialog {
public:
  explicit CCommunicationSettingDlg(QWidget *parent = nullptr);

  QComboBox *PortCombo() const { return m_port; }

  // OK: the chosen port becomes the SDK's port name.
  void OnOk();

private:
  QComboBox *m_port;
};
