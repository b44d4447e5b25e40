#pragma once

// One page of a recorded night: the EEG above the EMG from a moment on, for
// the page's length, against clock time, with the recording's annotations
// (BAD_ seconds shaded).
#include "ChannelFilter.h"
#include "SleepEvents.h"
#include "review/NightRecording.h"

#include <QWidget>

#include <array>
#include <utility>
#include <vector>

namespace quelvo::review {

class EpochPage : public QWidget {
  Q_OBJECT
public:
  explicit EpochPage(const NightRecording &night, QWidget *parent = nullptr);

  void Show(double fromSeconds, double seconds);
  // The epoch being scored (its start): on a page longer than an epoch it
  // is framed, and the epochs' 30-s edges are drawn.
  void SetScoredEpoch(double fromSeconds);
  // The night's detected events, drawn on the EEG: spindles as a shaded
  // band, slow waves as a bar under their span with a dot at their trough.
  void SetEvents(std::vector<sleep::Spindle> spindles, std::vector<sleep::SlowWave> slowWaves);
  // The page's whole seconds of the recording where the clock shows a whole
  // `every` seconds: where the axis puts its lines and labels.
  std::vector<long> ClockMarks(int every) const;
  void SetRanges(int eegMicrovolts, int emgMicrovolts);
  void SetTitle(const QString &title);
  const QString &Title() const { return m_title; }
  // The recording has more samples: pages near its end are filtered anew.
  void Grew();
  // The display filters, run forward and backward (no delay).
  void SetFilters(const dsp::FilterSettings &eeg, const dsp::FilterSettings &emg);
  // The first and last sample of the page, and what is drawn of them.
  std::pair<long, long> Samples() const;
  const std::vector<float> &Shown(int channel) const;
  double From() const { return m_from; }
  double Length() const { return m_seconds; }
  int EegRange() const { return m_eegRange; }
  int EmgRange() const { return m_emgRange; }
  // Where the traces are drawn, in the widget's pixels.
  QRect EegArea() const;
  QRect EmgArea() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void DrawTrace(QPainter &p, const QRect &area, int channel, int range, const QString &name) const;
  double XOf(double seconds, const QRect &area) const;

  const NightRecording &m_night;
  double m_from = 0;
  double m_seconds = 30;
  double m_scored = 0;
  std::vector<sleep::Spindle> m_spindles;
  std::vector<sleep::SlowWave> m_slowWaves;
  int m_eegRange = 100;
  int m_emgRange = 100;
  QString m_title;
  std::array<dsp::FilterSettings, 2> m_filters{};
  // The last page filtered, per channel.
  struct Trace {
    long first = 0, last = -1;
    dsp::FilterSettings settings;
    std::vector<float> samples;
    bool valid = false;
  };
  mutable std::array<Trace, 2> m_traces;
};

} // namespace quelvo::review
