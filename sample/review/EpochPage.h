#pragma once

// One page of a recorded night: the EEG above the EMG from a moment on, for
// the page's length, against clock time, with the recording's annotations
// (BAD_ seconds shaded).
#include "review/NightRecording.h"

#include <QWidget>

namespace quelvo::review {

class EpochPage : public QWidget {
  Q_OBJECT
public:
  explicit EpochPage(const NightRecording &night, QWidget *parent = nullptr);

  void Show(double fromSeconds, double seconds);
  void SetRanges(int eegMicrovolts, int emgMicrovolts);
  void SetTitle(const QString &title);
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
  void DrawTrace(QPainter &p, const QRect &area, const std::vector<float> &samples, int range,
                 const QString &name) const;
  double XOf(double seconds, const QRect &area) const;

  const NightRecording &m_night;
  double m_from = 0;
  double m_seconds = 30;
  int m_eegRange = 100;
  int m_emgRange = 100;
  QString m_title;
};

} // namespace quelvo::review
