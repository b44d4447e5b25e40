// The display commands: graph choice and layout, time range, voltage ranges
// and the menu's check marks.
#include "common/DisplayPresets.h"
#include "dialog/QuelvoDlg.h"

#include <QCheckBox>

#include <algorithm>
#include <vector>

// Places the two graphs and applies the chosen time and voltage ranges to them. LayoutGraphs works
// in percent, PlaceGraph fits that below the button band, and the function here turns it into
// whole pixels, dropping fractions. Menu commands and the + and - keys take their values from the
// preset tables and end in setters that update both the graphs and the members holding the current
// ranges. OnMenuSelect reads those members back to set the check marks.
void MoveWindowByPercent(QWidget *window, int width, int height, double left, double top, double w,
                         double h) {
  if (window == nullptr)
    return;
  window->setGeometry(static_cast<int>(width * (left / 100)),
                      static_cast<int>(height * (top / 100)), static_cast<int>(width * (w / 100)),
                      static_cast<int>(height * (h / 100)));
  window->update();
}

// top and height are percent of the area below the band, while left and width are percent of the
// full client width. With a client height of 600 the band is 10 percent and scale 0.9, so top 1
// becomes 10.9 percent, pixel 65, and height 94.7 becomes 85.23 percent, 511 pixels.
void CQuelvoDlg::PlaceGraph(CRealTimeGraph &graph, double left, double top, double width,
                            double height) {
  const int clientWidth = ClientArea()->width();
  const int clientHeight = ClientArea()->height();
  // The 60 pixels at the top hold the buttons, the time fields and the status.
  const double band = 60.0 / clientHeight * 100;
  const double scale = (100 - band) / 100;
  MoveWindowByPercent(&graph, clientWidth, clientHeight, left, band + scale * top, width,
                      scale * height);
}

void CQuelvoDlg::LayoutGraphs() {
  const bool eeg = m_chkEeg->checkState() == Qt::Checked;
  const bool emg = m_chkEmg->checkState() == Qt::Checked;
  struct Place {
    double left, top, width, height;
  };
  // A side margin of 2 and a vertical allowance of 6 with two graphs, 5.3
  // with one.
  constexpr Place none{0, 0, 0, 0};
  constexpr Place upper{1, 1, 98, (100 - 6.0) / 2};
  // The upper graph covers 1 to 48 percent, then 0.7 + 2.6 + 0.7 leaves a gap of 4, so this one
  // runs from 52 to 99.
  constexpr Place lower{1, 1 + (100 - 6.0) / 2 + 0.7 + 2.6 + 0.7, 98, (100 - 6.0) / 2};
  constexpr Place alone{1, 1, 98, 100 - 5.3};
  const Place eegPlace = eeg ? (emg ? upper : alone) : none;
  const Place emgPlace = emg ? (eeg ? lower : alone) : none;
  PlaceGraph(*m_graphEeg, eegPlace.left, eegPlace.top, eegPlace.width, eegPlace.height);
  m_graphEeg->setVisible(eeg);
  PlaceGraph(*m_graphEmg, emgPlace.left, emgPlace.top, emgPlace.width, emgPlace.height);
  m_graphEmg->setVisible(emg);
}

void CQuelvoDlg::OnGraphToggle(int command) {
  QCheckBox *box = command == CMD_SHOW_EEG ? m_chkEeg : m_chkEmg;
  // The new state is the opposite of the menu's mark. The check box must be set before
  // LayoutGraphs, which reads the boxes and not the menu.
  const bool show = GetMenuState(command) == 0;
  CheckMenuItem(command, show);
  box->setChecked(show);
  LayoutGraphs();
}

void CQuelvoDlg::SetTimeRange(int seconds) {
  m_timeRangeSeconds = seconds;
  m_graphEeg->SetXMin(0.0, 0);
  m_graphEmg->SetXMin(0.0, 0);
  // A length without a matching preset keeps these defaults: an axis in seconds that ends at the
  // given number, with 0 divisions.
  QString unit = "[秒]", format = "%2.0f";
  double xMax = seconds;
  int divisions = 0;
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS) {
    // The "ALL" entry has no unit to give, so it must not match even if its seconds do.
    if (preset.seconds == seconds && preset.unit != nullptr) {
      unit = QString::fromUtf8(preset.unit);
      format = preset.format;
      xMax = preset.xMax;
      divisions = preset.xDivisions;
      break;
    }
  }
  for (CRealTimeGraph *graph : {m_graphEeg, m_graphEmg}) {
    graph->SetXUnit(unit, 0);
    graph->SetXMax(xMax, 0);
    graph->SetXDivisions(divisions, 0);
    graph->SetXLabelFormat(format, 0);
  }
  m_graphEeg->SetBufferSize(seconds * m_samplesPerSecond, 1);
  m_graphEmg->SetBufferSize(seconds * m_samplesPerSecond, 1);
}

namespace {

// The + and - keys step along the selectable presets, shortest first.
std::vector<int> KeyLadder() {
  std::vector<int> ladder;
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS)
    if (preset.selectable)
      ladder.push_back(preset.seconds);
  return ladder;
}

// A range off the ladder (a longer one chosen before) shortens to one minute.
constexpr int OFF_LADDER_SHORTER_SECONDS = 60;

} // namespace

void CQuelvoDlg::LengthenTimeRange() {
  const std::vector<int> ladder = KeyLadder();
  const auto at = std::find(ladder.begin(), ladder.end(), m_timeRangeSeconds);
  // Off the ladder, find returns the end; that test comes first because at + 1 would then step
  // past it. At the longest preset nothing happens either.
  if (at != ladder.end() && at + 1 != ladder.end())
    SetTimeRange(*(at + 1));
}

void CQuelvoDlg::ShortenTimeRange() {
  const std::vector<int> ladder = KeyLadder();
  const auto at = std::find(ladder.begin(), ladder.end(), m_timeRangeSeconds);
  // An off-ladder range has no neighbour to step to, so it gets a fixed length. At the shortest
  // preset neither branch runs.
  if (at == ladder.end())
    SetTimeRange(OFF_LADDER_SHORTER_SECONDS);
  else if (at != ladder.begin())
    SetTimeRange(*(at - 1));
}

void CQuelvoDlg::SetEegVoltageRange(int microvolts) {
  m_eegRangeMax = microvolts;
  m_eegRangeMin = -microvolts;
  m_graphEeg->SetYMax(microvolts, 1);
  m_graphEeg->SetYMin(-microvolts, 1);
}

void CQuelvoDlg::SetEmgVoltageRange(int microvolts) {
  m_emgRangeMax = microvolts;
  m_emgRangeMin = -microvolts;
  m_graphEmg->SetYMax(microvolts, 1);
  m_graphEmg->SetYMin(-microvolts, 1);
}

void CQuelvoDlg::OnTimeRangeCommand(int command) {
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS) {
    if (command != preset.command && command != preset.popupCommand)
      continue;
    if (preset.unit == nullptr) { // "ALL"
      // While m_allRangeSeconds is 0 the command leaves the range as it is.
      if (m_allRangeSeconds != 0)
        SetTimeRange(m_allRangeSeconds);
    } else {
      SetTimeRange(preset.seconds);
    }
    return;
  }
}

void CQuelvoDlg::OnVoltageCommand(int command) {
  for (const VoltagePreset &preset : VOLTAGE_PRESETS) {
    if (command == preset.eegCommand || command == preset.emgCommand) {
      m_popupOnEeg = 0;
      m_popupOnEmg = 0;
      if (command == preset.eegCommand)
        SetEegVoltageRange(preset.microvolts);
      else
        SetEmgVoltageRange(preset.microvolts);
      return;
    }
    // Both graphs share the popup's entries, so the flags decide whose range changes; with neither
    // at 1 nothing does. The other commands name their graph themselves and clear the flags.
    if (command == preset.popupCommand) {
      if (m_popupOnEeg == 1)
        SetEegVoltageRange(preset.microvolts);
      else if (m_popupOnEmg == 1)
        SetEmgVoltageRange(preset.microvolts);
      return;
    }
  }
}

void CQuelvoDlg::OnMenuSelect() {
  CheckMenuItem(CMD_SHOW_EEG, m_chkEeg->checkState() == Qt::Checked);
  CheckMenuItem(CMD_SHOW_EMG, m_chkEmg->checkState() == Qt::Checked);
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS) {
    if (!preset.selectable)
      EnableMenuItem(preset.command, false);
    CheckMenuItem(preset.command, false);
  }
  for (const TimeRangePreset &preset : TIME_RANGE_PRESETS)
    if (preset.unit != nullptr && preset.seconds == m_timeRangeSeconds)
      CheckMenuItem(preset.command, true);
  // "ALL" can be marked beside a preset of the same length.
  if (m_timeRangeSeconds == m_allRangeSeconds)
    CheckMenuItem(CMD_TIME_ALL, true);
  for (const VoltagePreset &preset : VOLTAGE_PRESETS) {
    CheckMenuItem(preset.eegCommand, preset.microvolts == m_eegRangeMax);
    CheckMenuItem(preset.emgCommand, preset.microvolts == m_emgRangeMax);
  }
  CheckFilterMenu();
}
