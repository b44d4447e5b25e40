#pragma once

#include "res/TemplateDialog.h"

class QDateTimeEdit;
class QLabel;
class QRadioButton;

// Reads the receiver's version and clock and sets its clock, from the PC's
// time or from the pickers. Each press opens the port, polls the SDK's status
// until the answer is in, and closes the port again.
class ReceiverSettingDlg : public CTemplateDialog {
public:
  explicit ReceiverSettingDlg(QWidget *parent = nullptr);

  void OnGetButton();
  void OnSetButton();
  int ReadVersionAndTime();
  static int WaitForAnswer();

  QString VersionText() const { return m_strVersion; }
  QString TimeText() const { return m_strTime; }

  // Closes the port with the dialog, so that a failed exchange leaves
  // nothing open for the next measurement.
  void done(int result) override;

private:
  void UpdateTexts();

  QString m_strVersion;
  QString m_strTime;
  QRadioButton *m_pRadioSpecify;
  QRadioButton *m_pRadioFromPc;
  QDateTimeEdit *m_dateCtrl;
  QDateTimeEdit *m_timeCtrl;
};
