#pragma once

// "スペクトル": the power spectral density of the last 10 s of each shown
// channel, the EEG band powers and the EMG RMS of the last second, renewed
// with each frame. Non-modal; raw or filtered input as chosen in the window.
#include "Welch.h"
#include "dialog/DisplaySignals.h"

#include <QDialog>

#include <optional>

class CDensityPlot;
class QLabel;
class QRadioButton;

struct EegBand {
  const char *name;
  double lowHz, highHz;
};
inline constexpr EegBand EEG_BANDS[] = {{"δ", 0.5, 4}, {"θ", 4, 8}, {"α", 8, 13}, {"β", 13, 30}};
inline constexpr double EEG_TOTAL_LOW_HZ = 0.5, EEG_TOTAL_HIGH_HZ = 30;

class CPowerDensityDlg : public QDialog {
public:
  CPowerDensityDlg(const CDisplaySignals &displayed, QWidget *parent);
  ~CPowerDensityDlg() override;

  // Recomputes from the signals; a channel that is not shown is left out.
  void Refresh(bool eegShown, bool emgShown);

  SignalKind Input() const;
  void SetInput(SignalKind kind);
  // What the last refresh found, for tests.
  const std::optional<quelvo::dsp::Spectrum> &EegSpectrum() const { return m_eeg; }
  const std::optional<quelvo::dsp::Spectrum> &EmgSpectrum() const { return m_emg; }
  std::optional<double> EmgRms() const { return m_emgRms; }
  QString SummaryText() const;
  CDensityPlot &Plot() { return *m_plot; }

private:
  std::optional<quelvo::dsp::Spectrum> Estimate(quelvo::Channel channel) const;
  void ShowSummary();

  const CDisplaySignals &m_signals;
  quelvo::dsp::WelchEstimator m_welch;
  CDensityPlot *m_plot;
  QRadioButton *m_raw, *m_filtered;
  QLabel *m_summary;
  bool m_eegShown = true, m_emgShown = true;
  std::optional<quelvo::dsp::Spectrum> m_eeg, m_emg;
  std::optional<double> m_emgRms;
};
