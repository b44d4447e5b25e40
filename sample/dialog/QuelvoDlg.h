#pragma once

#include "FrameSequence.h"
#include "dialog/DisplaySignals.h"
#include "dialog/PowerDensityDlg.h"
#include "dialog/RecordingControl.h"
#include "dialog/ScreenSaverInhibitor.h"
#include "dialog/SdkWindow.h"
#include "dialog/StreamingControl.h"
#include "graph/RealTimeGraph.h"
#include "res/TemplateDialog.h"

#include <QColor>
#include <QIcon>
#include <QPointer>

#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class CStatusLamp;

enum UiState { UI_STATE_IDLE = 0, UI_STATE_BUSY = 1, UI_STATE_MEASURING = 2 };

// Lamp colours as 32-bit colour values: red in the low byte, then green, blue.
inline constexpr uint32_t LAMP_GREEN = 0xFF00;
inline constexpr uint32_t LAMP_RED = 0xFF;

// The main dialog: two real-time graphs, Start and Stop, the time fields, the
// status lamp and text, and the menu bar. SDK notifications arrive as events
// and are handled on the GUI thread.
class CQuelvoDlg : public CTemplateDialog {
public:
  explicit CQuelvoDlg(QWidget *parent = nullptr);
  ~CQuelvoDlg() override;

  // Initialises the dialog (WM_INITDIALOG) and runs it modally.
  int DoModal();
  bool OnInitDialog();

  // Dialog state and the measurement sequences.
  void SetUiState(int state);
  int GetUiState() const { return m_uiState; }
  void ShowErrorMessage(int index);
  void StopConnection();
  void RequestStop();

  // Display.
  void InitGraphs();
  void ResetGraphs();
  void ResetDisplay();
  void UpdateCaption();
  void LayoutGraphs();
  void SetTimeRange(int seconds);
  void ShortenTimeRange();
  void LengthenTimeRange();
  void SetEegVoltageRange(int microvolts);
  void SetEmgVoltageRange(int microvolts);
  void OnMenuSelect();
  void UpdateStatusDisplay();

  // Recording what the dialog shows; the file is EDF+ unless it ends in .bdf.
  // The texts go into the header (printable ASCII).
  bool StartRecording(const QString &path, bool overwrite, const RecordingTexts &texts = {});
  void StopRecording();
  bool Recording() const { return m_recordingControl.IsOpen(); }
  // "quelvo-YYYYMMDD-HHMMSS.edf" of now, numbered when the save folder has it.
  QString DefaultRecordingName() const;
  // Where recordings go and the save and open dialogs open: the last
  // recording's folder, else the documents folder, else home.
  QString RecordingFolder();
  // The line under the buttons while recording: file, time, size, silence.
  QString RecordingLineText() const;
  QLabel *RecordingLine() const { return m_recordingLine; }

  // Streaming the measurement to the lab's network through LSL, under the
  // name kept in the settings (Streaming/name, default "Quelvo"); it ends
  // with the measurement. False with a message when liblsl is missing or
  // the streams cannot open.
  bool StartStreaming();
  void StopStreaming();
  bool Streaming() const { return m_streamingControl.IsOpen(); }

  // Given before the dialog starts: filters over the stored ones, and
  // whether the spectrum window opens with it.
  void SetStartOptions(const FilterOverrides &filters, bool openSpectrum);
  // What "記録を開く..." does with the file the user picks: the application
  // opens it in a review window.
  void SetRecordingOpener(std::function<void(const QString &path)> open) {
    m_openRecording = std::move(open);
  }

  // The display filters and the spectrum window. A choice takes effect at
  // once and is kept for the next run.
  void SetFilterChoice(const FilterChoice &choice);
  const FilterChoice &Filters() const { return m_signals.Choice(); }
  const CDisplaySignals &Signals() const { return m_signals; }
  void ShowSpectrum();
  CPowerDensityDlg *Spectrum() const { return m_spectrum; }

  // A marker at this moment: in the file while recording, on the LSL
  // markers stream while streaming, and on both graphs once the frame that
  // holds its moment is drawn. False when the moment has no data yet or data
  // is missing, or the recording refused it (the other outputs still get it).
  bool PlaceMarker(const QString &text);

  // The window procedure's default stage for one message number; a frame's
  // notification brings the frame as it was notified (without one, the
  // SDK's current frame is taken).
  void OnNotification(unsigned int message, const NotifiedFrame *frame = nullptr);

  // State, readable for tests.
  CRealTimeGraph &GraphEeg() { return *m_graphEeg; }
  CRealTimeGraph &GraphEmg() { return *m_graphEmg; }
  int TimeRangeSeconds() const { return m_timeRangeSeconds; }
  int EegRangeMax() const { return m_eegRangeMax; }
  int EmgRangeMax() const { return m_emgRangeMax; }
  uint32_t LampColor() const { return m_lampColor; }
  time_t StartTime() const { return m_startTime; }
  int LastMsgId() const { return m_frames.LastMsgId(); }
  bool Closing() const { return m_closing != 0; }
  static bool InitDialogSeen() { return s_initDialogSeen != 0; }

protected:
  QWidget *CreateControl(const ControlTemplate &control, QWidget *parent) override;
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void InitDialogState();
  bool FilterKey(QKeyEvent *key);
  void PlaceGraph(CRealTimeGraph &graph, double left, double top, double width, double height);
  void OnGraphToggle(int command);
  void OnTimeRangeCommand(int command);
  void OnVoltageCommand(int command);
  void OnFilterCommand(int command);
  void ShowFilterNotes();
  void CheckFilterMenu();
  void OnMarkerCommand();
  // "消灯" / "点灯": the lights' markers, which the night's report finds.
  void OnLightsOff();
  void OnLightsOn();
  // "記録を開く...": a recorded night in a review window of its own.
  void OnOpenRecording();
  void RefreshSpectrum();
  // Wires every button, check box and menu command to its slot.
  void ConnectCommands();

  // Measurement control.
  bool RequestStep(int (*request)());
  void RequestStopAtFirst();
  void RequestVersionAndSerial();
  void CheckDeviceKind();
  void RequestStart();
  void RequestStopForNoData();
  void RequestSenderReceiverState();
  void RequestStopRetry();
  void RequestMemoryCardStatus();
  void OnMeasurementStarted();
  void OnWaveData(const NotifiedFrame &frame);
  void AppendWaveFrame(const NotifiedFrame &frame, bool damaged);
  void AppendZeroFrame();
  void ShowMemoryCardSpace();
  void ShowMemoryCardError();
  void StopAndReport(int message);
  void OnCommSettings();
  void OnReceiverSettings();
  void OnAbout();
  void OnRecordStart();
  void OnStreamCommand();
  QString StreamingLineText() const;
  void CheckRecording();
  void UpdateRecordingMenu();
  void UpdateRecordingLine();

  static int s_initDialogSeen;

  QIcon m_hIcon;
  int m_uiState = UI_STATE_IDLE;
  QPushButton *m_btnStart = nullptr;
  QPushButton *m_btnStop = nullptr;
  QLabel *m_lblStartTime = nullptr;
  QLineEdit *m_editStartTime = nullptr;
  QLabel *m_lblCurrentTime = nullptr;
  QLineEdit *m_editCurrentTime = nullptr;
  QCheckBox *m_chkEeg = nullptr;
  QCheckBox *m_chkEmg = nullptr;
  CStatusLamp *m_statusLamp = nullptr;
  QLabel *m_statusText = nullptr;
  CRealTimeGraph *m_graphEeg = nullptr;
  CRealTimeGraph *m_graphEmg = nullptr;
  int m_samplesPerSecond = 128;
  int m_allRangeSeconds = 0; // kept from the original; nothing sets it, so "ALL" changes nothing
  time_t m_startTime = 0;
  int m_timeRangeSeconds = 30;
  int m_eegRangeMax = 200;
  int m_eegRangeMin = -200; // kept from the original; written, never read
  int m_emgRangeMax = 200;
  int m_emgRangeMin = -200; // kept from the original; written, never read
  // Which graph the popup menu 143 was opened on; that menu is never shown,
  // so both stay 0 and the popup voltage commands change nothing.
  int m_popupOnEeg = 0;
  int m_popupOnEmg = 0;
  uint32_t m_lampColor = LAMP_GREEN;
  int m_closing = 0;
  quelvo::FrameSequence m_frames; // what each frame means: repeated, lost before it, ...
  bool m_focusToButton = false;   // focus goes back to a button once one is enabled
  CScreenSaverInhibitor m_screenSaver;
  RecordingControl m_recordingControl;
  StreamingControl m_streamingControl;
  QString m_recordingDir; // RecordingFolder(), once asked
  QLabel *m_recordingLine = nullptr;
  QTimer *m_recordingClock = nullptr; // renews the line each second
  CDisplaySignals m_signals;
  QPointer<CPowerDensityDlg> m_spectrum;
  FilterOverrides m_startFilters;
  bool m_startSpectrum = false;
  std::chrono::steady_clock::time_point m_lastFrameArrival; // of the newest frame shown
  // Markers whose moment lies in a second no frame has brought yet: samples
  // after the end of the data shown.
  struct PendingMarker {
    double samplesAfterEnd;
    QString label;
  };
  std::vector<PendingMarker> m_pendingMarkers;
  void DrawPendingMarkers(int samplesAdded);
  std::function<void(const QString &)> m_openRecording;
};

// Moves `window` to a place and size given in percent of width x height.
void MoveWindowByPercent(QWidget *window, int width, int height, double left, double top, double w,
                         double h);

// Local time as "%Y/%m/%d %H:%M:%S"; empty when it cannot be converted.
QString FormatLocalTime(time_t time);
