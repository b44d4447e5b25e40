// The measurement sequences: each user action issues one SDK request, each
// SDK notification issues the next one or ends the sequence.
#include "DamagedFrame.h"
#include "QuelvoSerialSDK.h"
#include "StartSequence.h"
#include "app/MessageTexts.h"
#include "common/MessageBox.h"
#include "dialog/QuelvoDlg.h"
#include "dialog/StatusLamp.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

// Runs a measurement as a chain of SDK requests and notifications. RequestStep marks the dialog
// busy and issues one request; the answer comes back through OnNotification, which picks the next
// request, ends the connection or passes a frame to OnWaveData. Frames are checked for repeats,
// gaps and damage, then filtered through m_signals and drawn, with zeros standing in for what did
// not arrive. SetUiState holds the rules for the buttons and menu entries, and leaving the
// measuring state also ends recording and streaming.
QString FormatLocalTime(time_t time) {
  std::tm local{};
  char text[128];
  if (localtime_r(&time, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
    return QString();
  return QString::fromLocal8Bit(text);
}

void CQuelvoDlg::SetUiState(int state) {
  m_uiState = state;
  m_btnStart->setGeometry(5, 10, 120, 35);
  m_btnStop->setGeometry(130, 10, 120, 35);
  m_btnStart->show();
  m_btnStop->show();
  const bool measuring = state == UI_STATE_MEASURING;
  m_statusLamp->setVisible(measuring);
  m_statusText->setVisible(measuring);
  // A disabled button hands its focus on. Focus that was on a button goes
  // back to the button that Space now works on, also after a busy spell in
  // which neither could hold it, and never stays in the time fields.
  QWidget *focus = focusWidget();
  if (focus == nullptr || focus == m_btnStart || focus == m_btnStop)
    m_focusToButton = true;
  m_btnStart->setEnabled(state == UI_STATE_IDLE);
  m_btnStop->setEnabled(measuring);
  // In the busy state both buttons are disabled, so the flag waits for the next call that enables
  // one.
  if (m_focusToButton && (m_btnStart->isEnabled() || m_btnStop->isEnabled())) {
    (m_btnStart->isEnabled() ? m_btnStart : m_btnStop)->setFocus(Qt::OtherFocusReason);
    m_focusToButton = false;
  }
  EnableMenuItem(CMD_COMM_SETTINGS, state == UI_STATE_IDLE);
  EnableMenuItem(CMD_MEMORY_CARD_QUERY, state == UI_STATE_IDLE);
  EnableMenuItem(CMD_RECEIVER_SETTINGS, state == UI_STATE_IDLE);
  EnableMenuItem(CMD_ABOUT, state != UI_STATE_BUSY);
  // A recording holds one measurement: it ends with it.
  if (!measuring) {
    StopRecording();
    StopStreaming();
  }
  // Needed even when no recording was running, because these entries also depend on the state just
  // set.
  UpdateRecordingMenu();
}

void CQuelvoDlg::ShowErrorMessage(int index) {
  MessageBox::Show(this, ERROR_MESSAGE_TABLE.at(static_cast<size_t>(index)));
}

void CQuelvoDlg::StopConnection() {
  // A result other than 1 leaves the state as it was, so a failed stop does not turn the dialog
  // idle.
  if (QVW_Stop() == 1)
    SetUiState(UI_STATE_IDLE);
  else
    ShowErrorMessage(MSG_STOP_FAILED);
}

// True means the SDK took the request, not that it was answered; the answer arrives in
// OnNotification. On failure the connection is stopped and the error shown here, so a caller just
// has to return.
bool CQuelvoDlg::RequestStep(int (*request)()) {
  SetUiState(UI_STATE_BUSY);
  if (request() == 1)
    return true;
  StopConnection();
  ShowErrorMessage(MSG_RECEIVER_COMM_FAILED);
  return false;
}

void CQuelvoDlg::RequestStopAtFirst() { RequestStep(QVW_StopRequestAtFirst); }
void CQuelvoDlg::RequestStart() { RequestStep(QVW_StartRequest); }
void CQuelvoDlg::RequestStopForNoData() { RequestStep(QVW_StopRequestForNoData); }
void CQuelvoDlg::RequestSenderReceiverState() { RequestStep(QVW_SenderReceiverStateRequest); }
void CQuelvoDlg::RequestStop() { RequestStep(QVW_StopRequest); }
void CQuelvoDlg::RequestStopRetry() { RequestStep(QVW_StopRequestRetry); }

// Closes the connection straight after the stop request, without waiting for the answer's
// notification, so that the message comes last.
void CQuelvoDlg::StopAndReport(int message) {
  RequestStop();
  StopConnection();
  ShowErrorMessage(message);
}

void CQuelvoDlg::RequestVersionAndSerial() {
  // The version comes first: it fixes the length of the serial-number answer.
  if (!RequestStep(QVW_ReceiverVersionInfoRequest))
    return;
  // The second request goes out from here and not from OnNotification, so the outcome of the first
  // is checked in between.
  if (quelvo::WaitForStatusConnect() == STATUS_CONNECT_FAILED) {
    StopConnection();
    ShowErrorMessage(MSG_RECEIVER_COMM_FAILED);
    return;
  }
  RequestStep(QVW_SerialNumberRequest);
}

void CQuelvoDlg::CheckDeviceKind() {
  const int kind = QVW_GetBleDeviceKind();
  if (kind == DEVICE_KIND_KRV30) {
    RequestStart();
    return;
  }
  RequestStop();
  StopConnection();
  ShowErrorMessage(kind == DEVICE_KIND_KRT30 ? MSG_ONLINE_NOT_AVAILABLE : MSG_DEVICE_NOT_SUPPORTED);
}

void CQuelvoDlg::RequestMemoryCardStatus() {
  SetUiState(UI_STATE_BUSY);
  // These two calls bypass RequestStep because a port that does not open has its own message. The
  // card's answer arrives later as one of the two SD_STATUS notifications.
  if (QVW_PortOpenRequest() != 1) {
    StopConnection();
    ShowErrorMessage(MSG_NO_COM_PORT);
    return;
  }
  if (QVW_SdStatusRequest() != 1) {
    StopConnection();
    ShowErrorMessage(MSG_RECEIVER_COMM_FAILED);
  }
}

void CQuelvoDlg::ShowMemoryCardSpace() {
  const int total = QVW_GetSdTotalSpace();
  const int free = QVW_GetSdFreeSpace();
  StopConnection();
  MessageBox::Show(this, QString("総容量%1MBのうち、残り容量は%2MBです。").arg(total).arg(free),
                   MessageBox::Icon::Information);
}

void CQuelvoDlg::ShowMemoryCardError() {
  const int error = QVW_GetSdStatusError();
  StopConnection();
  ShowErrorMessage(error == SD_ERROR_NOT_INSERTED ? MSG_MEMORY_CARD_NOT_INSERTED
                   : error == SD_ERROR_UNREADABLE ? MSG_MEMORY_CARD_UNREADABLE
                                                  : MSG_MEMORY_INFO_FAILED);
}

void CQuelvoDlg::OnMeasurementStarted() {
  ResetGraphs();
  m_signals.Restart();
  SetUiState(UI_STATE_MEASURING);
  // The start shown lies one second before this notification: at 10:00:05 it reads 10:00:04.
  m_startTime = time(nullptr) - 1;
  m_editStartTime->setText(FormatLocalTime(m_startTime));
  m_frames.Restart();
}

void CQuelvoDlg::OnWaveData(const NotifiedFrame &frame) {
  if (m_closing == 1)
    return;
  // The order matters, as && stops at the first false test: IsDamagedFrame is called just for a
  // frame that was read and has two channels of the expected length.
  const bool damaged = frame.read && frame.channels == 2 &&
                       frame.samples == quelvo::SAMPLES_PER_FRAME &&
                       quelvo::IsDamagedFrame(frame.data.data());
  const quelvo::FrameEvent event =
      m_frames.Take(frame.id, frame.state, damaged,
                    std::chrono::duration<double>(frame.arrival.time_since_epoch()).count());
  // A frame shown already is not shown again; frames that never arrived are
  // shown as zeros, but a renumbering (a jump ahead of the time) is not.
  if (event.repeated)
    return;
  // Filling the gap first keeps the time axis right: with missing at 2, two zero frames go in and
  // this frame lands two places later.
  for (long missing = 0; missing < event.missing; ++missing)
    AppendZeroFrame();
  AppendWaveFrame(frame, event.damaged);
  CheckRecording();
}

void CQuelvoDlg::AppendWaveFrame(const NotifiedFrame &frame, bool damaged) {
  const int channels = frame.channels;
  const int n = frame.samples;
  if (channels == 0 || n == 0)
    return;
  if (!frame.read) {
    RequestStop();
    StopConnection();
    ShowErrorMessage(MSG_SAMPLING_DATA_FAILED);
    return;
  }
  const float *buffer = frame.data.data();
  // PlaceMarker and the recording line count from this time. A damaged frame is an arrival too; a
  // zero frame that fills a gap is not.
  m_lastFrameArrival = std::chrono::steady_clock::now();
  m_editCurrentTime->setText(FormatLocalTime(time(nullptr)));
  UpdateStatusDisplay();
  // A damaged frame is no signal: shown and analysed as missing (bridged by
  // the filters, left out of the spectrum), as the recording annotates it.
  if (damaged) {
    AppendZeroFrame();
    RefreshSpectrum();
    return;
  }
  m_graphEeg->SetData(m_signals.Frame(quelvo::Channel::Eeg, buffer, n), n);
  // Channels lie one after another and the last is taken as EMG: with 2 channels of 100 samples it
  // starts at index 100. With one channel the offset is 0 and both graphs draw on the same
  // samples.
  m_graphEmg->SetData(
      m_signals.Frame(quelvo::Channel::Emg, buffer + static_cast<size_t>((channels - 1) * n), n),
      n);
  // Comes after SetData, because a marker is placed by counting samples back from the newest one.
  DrawPendingMarkers(n);
  RefreshSpectrum();
}

void CQuelvoDlg::AppendZeroFrame() {
  const int channels = QVW_GetChannelNum();
  const int n = QVW_GetReceiveWaveSize();
  if (channels == 0 || n == 0)
    return;
  const std::vector<float> zeros(static_cast<size_t>(n), 0.0f);
  m_graphEeg->SetData(zeros.data(), n);
  m_graphEmg->SetData(zeros.data(), n);
  m_signals.Missing(n);
  DrawPendingMarkers(n);
}

void CQuelvoDlg::UpdateStatusDisplay() {
  const int state = QVW_GetMeasuringState();
  // A state outside the table gives an empty text instead of a read past its end.
  m_statusText->setText(state >= 0 && state < static_cast<int>(STATUS_TEXT_TABLE.size())
                            ? STATUS_TEXT_TABLE[static_cast<size_t>(state)]
                            : QString());
  const uint32_t color = state == MEASURING_STATE_NORMAL ? LAMP_GREEN : LAMP_RED;
  if (m_lampColor != color) {
    m_lampColor = color;
    m_statusLamp->update(); // repainted only on a change of colour
  }
}

void CQuelvoDlg::OnNotification(unsigned int message, const NotifiedFrame *frame) {
  // The start's steps are the host kit's table; the dialog's way with each
  // is here.
  switch (quelvo::StartStepOf(message)) {
  case quelvo::StartStep::AskVersionAndSerial:
    RequestVersionAndSerial();
    return;
  case quelvo::StartStep::CheckDeviceKind:
    CheckDeviceKind();
    return;
  case quelvo::StartStep::Measuring:
    OnMeasurementStarted();
    return;
  case quelvo::StartStep::StopForNoData:
    RequestStopForNoData();
    return;
  case quelvo::StartStep::AskTransmitterState:
    RequestSenderReceiverState();
    return;
  case quelvo::StartStep::TransmitterSilent:
    StopConnection();
    ShowErrorMessage(MSG_START_FAILED);
    return;
  case quelvo::StartStep::ReceiverBusy:
    StopAndReport(MSG_RECEIVER_BUSY_STANDALONE);
    return;
  case quelvo::StartStep::StateRefused: // the start is stopped already
    StopConnection();
    ShowErrorMessage(MSG_RECEIVER_BUSY_STANDALONE);
    return;
  case quelvo::StartStep::NoAnswer:
    StopAndReport(MSG_RECEIVER_COMM_FAILED);
    return;
  case quelvo::StartStep::TransmitterReset:
    StopAndReport(MSG_TRANSMITTER_RESET);
    return;
  // A message that is no start step goes on to the second switch; the cases above return.
  case quelvo::StartStep::Other:
    break;
  }
  switch (message) {
  case QVW_MSG_SD_STATUS_OK:
    ShowMemoryCardSpace();
    break;
  case QVW_MSG_SD_STATUS_FAILED:
    ShowMemoryCardError();
    break;
  case QVW_MSG_STOP_OK:
  case QVW_MSG_STOP_RETRY_OK:
    StopConnection();
    break;
  // A failed stop leads to the retry request. If that fails too, a plain stop request goes out and
  // the connection is closed without waiting for the answer.
  case QVW_MSG_STOP_FAILED:
  case QVW_MSG_STOP_TIMEOUT:
    RequestStopRetry();
    break;
  case QVW_MSG_STOP_RETRY_FAILED:
  case QVW_MSG_STOP_RETRY_TIMEOUT:
    RequestStop();
    StopConnection();
    break;
  case QVW_MSG_NO_DATA:
    UpdateStatusDisplay();
    break;
  case QVW_MSG_WAVE_DATA:
    // Without a frame handed in, the current one is fetched at this point.
    OnWaveData(frame ? *frame : NotifiedFrame::Current());
    break;
  default: // 1028, 1047, 1048 and 1049: nothing to do
    break;
  }
}
