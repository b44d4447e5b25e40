// The display filters' menu and the spectrum window.
#include "common/DisplayPresets.h"
#include "dialog/PowerDensityDlg.h"
#include "dialog/QuelvoDlg.h"

#include <QCheckBox>
#include <QSettings>

// Turns a filter menu entry into a new filter choice and keeps the graphs' notes, the saved
// settings and the spectrum window in step with it. OnFilterCommand edits a copy of the choice
// held by m_signals and passes on a changed one. The new choice must be stored in m_signals first,
// because the notes are then built from it and the spectrum window works on the same object.
void CQuelvoDlg::SetFilterChoice(const FilterChoice &choice) {
  m_signals.SetChoice(choice);
  QSettings settings;
  SaveFilterChoice(settings, choice);
  ShowFilterNotes();
  RefreshSpectrum();
}

void CQuelvoDlg::ShowFilterNotes() {
  const FilterChoice &choice = m_signals.Choice();
  m_graphEeg->SetNote(FilterSummary(choice.eeg, choice.notchHz), 1);
  m_graphEmg->SetNote(FilterSummary(choice.emg, choice.notchHz), 1);
}

void CQuelvoDlg::OnFilterCommand(int command) {
  FilterChoice choice = m_signals.Choice();
  for (const NotchPreset &preset : NOTCH_PRESETS)
    if (preset.command == command)
      choice.notchHz = preset.hz;
  for (const BandPreset &preset : EEG_BAND_PRESETS)
    if (preset.command == command)
      choice.eeg = {preset.lowHz, preset.highHz};
  for (const BandPreset &preset : EMG_BAND_PRESETS)
    if (preset.command == command)
      choice.emg = {preset.lowHz, preset.highHz};
  // Choosing the entry already in force leaves the settings, the notes and the spectrum untouched.
  if (!(choice == m_signals.Choice()))
    SetFilterChoice(choice);
}

void CQuelvoDlg::CheckFilterMenu() {
  // A band set on the command line that no entry names leaves its group unmarked.
  const FilterChoice &choice = m_signals.Choice();
  for (const NotchPreset &preset : NOTCH_PRESETS)
    CheckMenuItem(preset.command, preset.hz == choice.notchHz);
  for (const BandPreset &preset : EEG_BAND_PRESETS)
    CheckMenuItem(preset.command, FilterBand{preset.lowHz, preset.highHz} == choice.eeg);
  for (const BandPreset &preset : EMG_BAND_PRESETS)
    CheckMenuItem(preset.command, FilterBand{preset.lowHz, preset.highHz} == choice.emg);
}

void CQuelvoDlg::ShowSpectrum() {
  // Made on first use and kept for later calls. It must be shown before RefreshSpectrum, which
  // skips a hidden window.
  if (m_spectrum == nullptr)
    m_spectrum = new CPowerDensityDlg(m_signals, this);
  m_spectrum->show();
  m_spectrum->raise();
  m_spectrum->activateWindow();
  RefreshSpectrum();
}

void CQuelvoDlg::RefreshSpectrum() {
  if (m_spectrum != nullptr && m_spectrum->isVisible())
    m_spectrum->Refresh(m_chkEeg->isChecked(), m_chkEmg->isChecked());
}

// Just stores the options; nothing is applied here.
void CQuelvoDlg::SetStartOptions(const FilterOverrides &filters, bool openSpectrum) {
  m_startFilters = filters;
  m_startSpectrum = openSpectrum;
}
