/*
 * Exchanges version and time with the receiver through the SDK, blocking the GUI thread during
 * each wait. A button handler opens the port, sends a request, waits for the status to settle and
 * only then uses the answer. After a failed exchange the port can stay open, and done() stops the
 * SDK when the dialog closes.
 */
#include "app/ReceiverSettingDlg.h"

#include "QuelvoSerialSDK.h"
#include "StartSequence.h"
#include "app/MessageTexts.h"
#include "common/MessageBox.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QRadioButton>

#include <ctime>

ReceiverSettingDlg::ReceiverSettingDlg(QWidget *parent)
    : CTemplateDialog(IDD_RECEIVER_SETTING, parent) {
  BuildFromTemplate();
  m_pRadioSpecify = ControlAs<QRadioButton>(IDC_RADIO_SPECIFY);
  m_pRadioFromPc = ControlAs<QRadioButton>(IDC_RADIO_FROM_PC);
  m_dateCtrl = ControlAs<QDateTimeEdit>(IDC_DATE_PICKER);
  m_timeCtrl = ControlAs<QDateTimeEdit>(IDC_TIME_PICKER);
  m_pRadioSpecify->setChecked(false);
  m_pRadioFromPc->setChecked(true);
  const QDateTime first(QDate(2000, 1, 1), QTime(0, 0, 0));
  const QDateTime last(QDate(2099, 12, 31), QTime(23, 59, 59));
  // Both pickers hold a full date and time, so they share the range; OnSetButton takes the date
  // from one and the clock from the other.
  m_dateCtrl->setDateTimeRange(first, last);
  m_timeCtrl->setDateTimeRange(first, last);
  UpdateTexts(); // the template's "---" gives way to the empty texts
  ConnectCommand(IDOK, &ReceiverSettingDlg::accept);
  ConnectCommand(IDC_BTN_GET, &ReceiverSettingDlg::OnGetButton);
  ConnectCommand(IDC_BTN_SET, &ReceiverSettingDlg::OnSetButton);
}

// QDialog's accept and reject both end here, so the SDK is stopped however the dialog is closed.
void ReceiverSettingDlg::done(int result) {
  QVW_Stop();
  CTemplateDialog::done(result);
}

void ReceiverSettingDlg::UpdateTexts() {
  ControlAs<QLabel>(IDC_VERSION_VALUE)->setText(m_strVersion);
  ControlAs<QLabel>(IDC_TIME_VALUE)->setText(m_strTime);
}

// Any settled status other than STATUS_CONNECT_FAILED counts as an answer and gives 1.
int ReceiverSettingDlg::WaitForAnswer() {
  return quelvo::WaitForStatusConnect() == STATUS_CONNECT_FAILED ? 0 : 1;
}

// One request at a time: the time is asked for only after the version has been answered. The
// result is 1 only if both were; the answers themselves stay in the SDK for the caller to fetch.
int ReceiverSettingDlg::ReadVersionAndTime() {
  if (QVW_ReceiverVersionInfoRequest() != 1 || WaitForAnswer() != 1)
    return 0;
  if (QVW_ReceiverTimeInfoRequest() != 1 || WaitForAnswer() != 1)
    return 0;
  return 1;
}

void ReceiverSettingDlg::OnGetButton() {
  if (QVW_PortOpenRequest() != 1) {
    MessageBox::Show(this, ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]);
    QVW_Stop();
    return;
  }
  if (ReadVersionAndTime() == 1) {
    m_strVersion = QString::fromLocal8Bit(QVW_GetReceiverVersionInfo());
    m_strTime = QString::fromLocal8Bit(QVW_GetReceiverTimeInfo());
  } else {
    // Both texts are reset, even if the version did arrive, so an old reading is not left standing
    // beside a failure.
    m_strVersion = m_strTime = "---";
  }
  UpdateTexts();
  // Skipped after a failed status; done() makes the call in that case.
  if (QVW_GetStatusConnect() != STATUS_CONNECT_FAILED)
    QVW_Stop();
}

void ReceiverSettingDlg::OnSetButton() {
  std::tm record{};
  // The PC's local time is taken before the port is opened and is what gets sent, unless the
  // pickers replace its date and clock below.
  const time_t now = time(nullptr);
  if (localtime_r(&now, &record) == nullptr) {
    MessageBox::Show(this, ERROR_MESSAGE_TABLE[MSG_TIME_INFO_FAILED]);
    return;
  }
  if (!m_pRadioFromPc->isChecked()) {
    const QDate date = m_dateCtrl->date();
    const QTime clock = m_timeCtrl->time();
    if (!date.isValid() || !clock.isValid()) {
      MessageBox::Show(this, ERROR_MESSAGE_TABLE[MSG_TIME_INFO_FAILED]);
      return;
    }
    // std::tm counts years from 1900 and months from 0, so 5 March 2024 is stored as 124, 2 and 5.
    record.tm_year = date.year() - 1900;
    record.tm_mon = date.month() - 1;
    record.tm_mday = date.day();
    record.tm_hour = clock.hour();
    record.tm_min = clock.minute();
    record.tm_sec = clock.second();
  }
  if (QVW_PortOpenRequest() != 1) {
    MessageBox::Show(this, ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED]);
    QVW_Stop();
    return;
  }
  // A failure here leaves the port open; the main dialog reports a silence.
  if (QVW_ReceiverTimeSetRequest(&record) != 1 || WaitForAnswer() == 0)
    return;
  UpdateTexts();
  QVW_Stop();
}
