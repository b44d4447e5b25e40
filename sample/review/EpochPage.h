#pragma once

// One page of a recorded night: the EEG above the EMG from a moment on, for
// the page's length, against clock time, with the recording's annotations
// (BAD_ seconds shaded) and the scoring's events. A click on an event
// selects it; a drag across a trace marks a stretch.
#include "ChannelFilter.h"
#include "Scoring.h"
#include "review/NightRecording.h"

#include <QWidget>

#include <array>
#include <optional>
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
  // The scoring's events (seconds from the recording's start): spindles as
  // a shaded band on the EEG, slow waves as a bar under it, thick from
  // trough to peak; artefacts ("BAD_") shaded over both traces; the rest as
  // a band with their name. The selected one (an index, -1: none) framed.
  void SetEvents(std::vector<sleep::ScoredEvent> events, long selected = -1);
  long Selected() const { return m_selected; }
  // Another event selected among those drawn (-1: none).
  void SetSelected(long selected);
  // The event drawn at `seconds` (the shortest of those there), or -1.
  long EventAt(double seconds) const;
  // The moment under the page's pixel column `x`.
  double SecondsAt(int x) const;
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

signals:
  // A drag across a trace from one moment to another (from < to), let go
  // at `where` (the page's pixels).
  void Dragged(double from, double to, QPoint where);
  // A click on the traces: the event under it, or -1.
  void Clicked(long event);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void DrawTrace(QPainter &p, const QRect &area, int channel, int range, const QString &name) const;
  void DrawEvents(QPainter &p, const QRect &eeg, const QRect &emg) const;
  double XOf(double seconds, const QRect &area) const;

  const NightRecording &m_night;
  double m_from = 0;
  double m_seconds = 30;
  double m_scored = 0;
  std::vector<sleep::ScoredEvent> m_events;
  long m_selected = -1;
  std::optional<int> m_dragStart, m_dragNow; // pixel columns while the mouse drags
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
