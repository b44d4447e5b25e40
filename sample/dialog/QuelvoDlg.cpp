// The main dialog: construction, initialisation, the routing of messages,
// keys and closing.
#include "dialog/QuelvoDlg.h"

#include "app/AboutDlg.h"
#include "app/CommunicationSettingDlg.h"
#include "app/ReceiverSettingDlg.h"
#include "app/VersionInfo.h"
#include "common/DisplayPresets.h"
#include "dialog/SdkWindow.h"
#include "dialog/StatusLamp.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>

// Set to 1 by OnInitDialog and not reset here. Until then event() swallows notifications, and
// resizing, painting and window state changes do not lay out the graphs. It is static, so a second
// dialog would find the gate already open.
int CQuelvoDlg::s_initDialogSeen = 0;

// BuildFromTemplate must come before the ControlAs calls, which look up the controls it makes. It
// runs here and not in the base constructor, where this class's CreateControl, the source of the
// graphs and the lamp, would not yet be in force.
CQuelvoDlg::CQuelvoDlg(QWidget *parent) : CTemplateDialog(IDD_QUELVO_DIALOG, parent) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  BuildFromTemplate();
  KeepOpenOnEnterAndEscape();
  m_btnStart = ControlAs<QPushButton>(IDC_BTN_START);
  m_btnStop = ControlAs<QPushButton>(IDC_BTN_STOP);
  m_lblStartTime = ControlAs<QLabel>(IDC_LBL_START_TIME);
  m_editStartTime = ControlAs<QLineEdit>(IDC_EDIT_START_TIME);
  m_lblCurrentTime = ControlAs<QLabel>(IDC_LBL_CURRENT_TIME);
  m_editCurrentTime = ControlAs<QLineEdit>(IDC_EDIT_CURRENT_TIME);
  m_chkEeg = ControlAs<QCheckBox>(IDC_CHK_EEG);
  m_chkEmg = ControlAs<QCheckBox>(IDC_CHK_EMG);
  m_statusText = ControlAs<QLabel>(IDC_STATUS_TEXT);
  m_hIcon = IconResource(IDR_MAINFRAME);

  ClientArea()->installEventFilter(this);
  // Keys are filtered before the focused control sees them.
  qApp->installEventFilter(this);
  // The menu's check marks and greyed entries are renewed whenever a menu is
  // about to show and whenever an entry is highlighted.
  for (QMenu *menu : Menus()) {
    connect(menu, &QMenu::aboutToShow, this, &CQuelvoDlg::OnMenuSelect);
    connect(menu, &QMenu::hovered, this, &CQuelvoDlg::OnMenuSelect);
  }
  connect(MenuBar(), &QMenuBar::hovered, this, &CQuelvoDlg::OnMenuSelect);
  ConnectCommands();
}

// The preset tables are wired row by row. Their entries share a handler per kind, which tells them
// apart by the command id it receives.
void CQuelvoDlg::ConnectCommands() {
  ConnectCommand(IDC_BTN_START, &CQuelvoDlg::RequestStopAtFirst);
  ConnectCommand(IDC_BTN_STOP, &CQuelvoDlg::RequestStop);
  ConnectCommand(IDC_CHK_EEG, &CQuelvoDlg::LayoutGraphs);
  ConnectCommand(IDC_CHK_EMG, &CQuelvoDlg::LayoutGraphs);
  ConnectCommand(CMD_COMM_SETTINGS, &CQuelvoDlg::OnCommSettings);
  ConnectCommand(CMD_RECEIVER_SETTINGS, &CQuelvoDlg::OnReceiverSettings);
  ConnectCommand(CMD_ABOUT, &CQuelvoDlg::OnAbout);
  ConnectCommand(CMD_RECORD_START, &CQuelvoDlg::OnRecordStart);
  ConnectCommand(CMD_RECORD_STOP, &CQuelvoDlg::StopRecording);
  ConnectCommand(CMD_MEMORY_CARD_QUERY, &CQuelvoDlg::RequestMemoryCardStatus);
  ConnectCommand(CMD_SHOW_EEG, &CQuelvoDlg::OnGraphToggle);
  ConnectCommand(CMD_SHOW_EMG, &CQuelvoDlg::OnGraphToggle);
  ConnectCommand(CMD_SPECTRUM, &CQuelvoDlg::ShowSpectrum);
  ConnectCommand(CMD_MARKER, &CQuelvoDlg::OnMarkerCommand);
  ConnectCommand(CMD_LIGHTS_OFF, &CQuelvoDlg::OnLightsOff);
  ConnectCommand(CMD_LIGHTS_ON, &CQuelvoDlg::OnLightsOn);
  ConnectCommand(CMD_OPEN_RECORDING, &CQuelvoDlg::OnOpenRecording);
  if (QAction *open = MenuCommand(CMD_OPEN_RECORDING))
    open->setShortcut(QKeySequence::Open);
  ConnectCommand(CMD_LSL_STREAM, &CQuelvoDlg::OnStreamCommand);
  for (const NotchPreset &preset : NOTCH_PRESETS)
    ConnectCommand(preset.command, &CQuelvoDlg::OnFilterCommand);
  for (const BandPreset &preset : EEG_BAND_PRESETS)
    ConnectCommand(preset.command, &CQuelvoDlg::OnFilterCommand);
  for (const BandPreset &preset : EMG_BAND_PRESETS)
    ConnectCommand(preset.command, &CQuelvoDlg::OnFilterCommand);
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS) {
    ConnectCommand(preset.command, &CQuelvoDlg::OnTimeRangeCommand);
    ConnectCommand(preset.popupCommand, &CQuelvoDlg::OnTimeRangeCommand);
  }
  for (const VoltagePreset &preset : VOLTAGE_PRESETS) {
    for (int command : {preset.eegCommand, preset.emgCommand, preset.popupCommand})
      ConnectCommand(command, &CQuelvoDlg::OnVoltageCommand);
  }
}

// The recording is closed while the members are still whole. Then the SDK target is cleared and
// the application-wide filter removed, so that neither a late notification nor a key press reaches
// a half-destroyed dialog.
CQuelvoDlg::~CQuelvoDlg() {
  StopRecording();
  SdkWindow::SetTarget(nullptr);
  qApp->removeEventFilter(this);
}

QWidget *CQuelvoDlg::CreateControl(const ControlTemplate &control, QWidget *parent) {
  switch (control.id) {
  case IDC_GRAPH_EEG:
    return m_graphEeg = new CRealTimeGraph(parent);
  case IDC_GRAPH_EMG:
    return m_graphEmg = new CRealTimeGraph(parent);
  case IDC_STATUS_LAMP:
    return m_statusLamp = new CStatusLamp(
               [this] {
                 // Reads `m_lampColor` when called, so a new colour takes a repaint and no call to
                 // the lamp. Red is the low byte: LAMP_GREEN, 0xFF00, gives (0, 255, 0).
                 return QColor(static_cast<int>(m_lampColor & 0xFF),
                               static_cast<int>((m_lampColor >> 8) & 0xFF),
                               static_cast<int>((m_lampColor >> 16) & 0xFF));
               },
               parent);
  default:
    return nullptr;
  }
}

// Initialises before exec(), because its event loop delivers the notifications and the gate in
// event() must be open by then.
int CQuelvoDlg::DoModal() {
  OnInitDialog();
  return exec();
}

bool CQuelvoDlg::OnInitDialog() {
  s_initDialogSeen = 1;
  // The window menu of this platform belongs to the window manager; string 101
  // would only have added a separator to it.
  setWindowIcon(m_hIcon);
  InitDialogState();
  return true;
}

void CQuelvoDlg::InitDialogState() {
  // The target is set before QVW_Initialize gets the window handle, so a notification sent during
  // initialisation already has a receiver.
  SdkWindow::SetTarget(this);
  QVW_Initialize(SdkWindow::Handle());
  InitGraphs();
  QSettings settings;
  const FilterChoice stored = LoadFilterChoice(settings);
  const FilterChoice chosen = m_startFilters.Over(stored);
  // The start options replace single parts: a stored 50 Hz notch stays when just an EEG band is
  // given. A changed choice goes through SetFilterChoice, which also keeps it for the next run; an
  // unchanged one needs no storing.
  if (chosen == stored) {
    m_signals.SetChoice(stored);
    ShowFilterNotes();
  } else {
    SetFilterChoice(chosen);
  }
  SetUiState(UI_STATE_IDLE);
  UpdateCaption();
  ResetDisplay();
  if (m_startSpectrum)
    ShowSpectrum();
}

void CQuelvoDlg::InitGraphs() {
  m_samplesPerSecond = 128;
  SetTimeRange(30);
  m_graphEeg->SetTitle("脳波データ", 0);
  m_graphEeg->SetYUnit("[uV]", 0);
  SetEegVoltageRange(200);
  m_graphEmg->SetTitle("筋電データ", 0);
  m_graphEmg->SetYUnit("[uV]", 0);
  SetEmgVoltageRange(200);
}

void CQuelvoDlg::ResetGraphs() {
  // Waiting markers are counted from the end of the data shown, so they mean nothing once that
  // data is cleared.
  m_pendingMarkers.clear();
  m_graphEmg->ClearData();
  m_graphEeg->ClearData();
  m_graphEeg->SetMarkerPos(0.0, 1);
  m_graphEmg->SetMarkerPos(0.0, 1);
}

void CQuelvoDlg::ResetDisplay() {
  UpdateCaption();
  SetUiState(UI_STATE_IDLE);
  m_chkEeg->setChecked(true);
  m_chkEmg->setChecked(true);
  m_lampColor = LAMP_GREEN;
  update();
  ClientArea()->update();
}

// Has to run again when the port, the recording or the streaming changes, since the title is built
// from their state at the time of the call.
void CQuelvoDlg::UpdateCaption() {
  VersionStrings version;
  GetVersionStrings(version);
  // Zeroed, so a call that writes no name leaves an empty string and the caption goes without
  // brackets.
  char port[QV_PORT_NAME_SIZE] = {};
  QVW_GetSerialPortName(port);
  const QString caption =
      port[0] == '\0' ? version.ProductName : QString("%1 [%2]").arg(version.ProductName, port);
  setWindowTitle((Recording() ? caption + " ● 記録中 " + m_recordingControl.FileName() : caption) +
                 (Streaming() ? " ● LSL 送信中" : ""));
}

bool CQuelvoDlg::event(QEvent *event) {
  if (event->type() == CNotificationEvent::EventType()) {
    // Notifications reach their handlers only once the dialog is initialised.
    if (s_initDialogSeen == 1)
      OnNotification(static_cast<CNotificationEvent *>(event)->Message(),
                     static_cast<CNotificationEvent *>(event)->Frame());
    // Also reached before initialisation: such a notification is dropped, not kept for later.
    return true;
  }
  if (event->type() == QEvent::WindowActivate)
    m_screenSaver.Hold();
  else if (event->type() == QEvent::WindowDeactivate)
    m_screenSaver.Release();
  return CTemplateDialog::event(event);
}

// Serves two filters, the client area's for the layout and the application's for the keys. `true`
// stops an event; `false` lets it go on to its receiver, so the client area still paints after
// LayoutGraphs.
bool CQuelvoDlg::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ClientArea() && s_initDialogSeen == 1 &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Paint)) {
    if (m_closing == 1)
      return true; // dropped
    LayoutGraphs();
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    // The key rules are the dialog's own: an open menu and the menu bar in
    // keyboard navigation keep their keys.
    auto *widget = qobject_cast<QWidget *>(watched);
    const bool menuHasKeys =
        QApplication::activePopupWidget() != nullptr ||
        (MenuBar() != nullptr && (widget == MenuBar() || MenuBar()->isAncestorOf(widget)));
    // The application filter sees the keys of other windows too, the spectrum's for instance; the
    // window() test leaves those alone. A key event still addressed to a QWindow fails the cast
    // above, so one press is not handled twice.
    if (widget != nullptr && widget->window() == this && !menuHasKeys)
      return FilterKey(static_cast<QKeyEvent *>(event));
  }
  return CTemplateDialog::eventFilter(watched, event);
}

bool CQuelvoDlg::FilterKey(QKeyEvent *key) {
  switch (key->key()) {
  case Qt::Key_Left:
  case Qt::Key_Right:
    return true; // the keys do nothing here
  case Qt::Key_Plus:
  case Qt::Key_Equal: // the main keyboard's plus key
    ShortenTimeRange();
    return true;
  case Qt::Key_Minus:
  case Qt::Key_Underscore:
    LengthenTimeRange();
    return true;
  default:
    // 1 to 9 mark the moment while measuring.
    if (key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9 &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        GetUiState() == UI_STATE_MEASURING) {
      // Qt's digit key codes are consecutive, so Key_3 - Key_0 gives "Marker 3". Keypad digits
      // count as well, while Ctrl+3 goes on to the focused control. The key is used up even when
      // PlaceMarker returns false.
      PlaceMarker(QString("Marker %1").arg(key->key() - Qt::Key_0));
      return true;
    }
    return false;
  }
}

// A running measurement is asked to stop before its connection is closed, and the recording ends
// after both. done() then ends the exec() of DoModal. Once `m_closing` is 1, eventFilter drops the
// client area's resize and paint events and changeEvent lays nothing out; nothing here sets it
// back.
void CQuelvoDlg::closeEvent(QCloseEvent *event) {
  if (GetUiState() == UI_STATE_MEASURING) {
    RequestStop();
    StopConnection();
  }
  StopRecording();
  m_screenSaver.Release();
  event->accept();
  done(QDialog::Rejected);
  m_closing = 1;
}

void CQuelvoDlg::changeEvent(QEvent *event) {
  // Restored or maximised: the graphs take their places again.
  if (event->type() == QEvent::WindowStateChange && !isMinimized() && m_closing == 0 &&
      s_initDialogSeen == 1)
    LayoutGraphs();
  CTemplateDialog::changeEvent(event);
}

// Accepted settings can change the port, so the old curves are cleared and the caption, which
// names the port, is renewed. The return to idle follows a cancel as well.
void CQuelvoDlg::OnCommSettings() {
  CCommunicationSettingDlg dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    ResetGraphs();
    UpdateCaption();
  }
  SetUiState(UI_STATE_IDLE);
}

void CQuelvoDlg::OnReceiverSettings() {
  ReceiverSettingDlg dialog(this);
  dialog.exec();
}

void CQuelvoDlg::OnAbout() {
  CAboutDlg dialog(this);
  dialog.exec();
}
