#pragma once

// The whole night in one strip under the page: the hypnogram, the EEG's
// spectrogram and the EMG's RMS, with a cursor on the current page; a click
// asks for the epoch under it.
#include "NightPower.h"
#include "Scoring.h"
#include "plot/NightPicture.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace quelvo::review {

class NightOverview : public QWidget {
  Q_OBJECT
public:
  // `night` may have no epochs (a recording shorter than one, or one whose
  // spectrogram could not be made): then only the hypnogram is drawn.
  NightOverview(sleep::NightSpectrogram night, QWidget *parent = nullptr);

  // Drawn a moment later, once for a run of changes: scoring keys do not
  // wait for the whole night's picture.
  void SetScoring(const sleep::Scoring &scoring);
  // Other scorers' hypnograms over the first; none to take them away.
  void SetOthers(std::vector<sleep::OtherScorer> others);
  // The spectrogram, once made.
  void SetNight(sleep::NightSpectrogram night);
  // The cursor: the page from `epoch` on, `epochs` long.
  void SetCursor(double epoch, double epochs);
  const QImage &Picture() const { return m_picture; }
  const sleep::NightSpectrogram &Night() const { return m_night; }

signals:
  void EpochClicked(int epoch);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  void Redraw();

  sleep::NightSpectrogram m_night;
  std::optional<sleep::Scoring> m_scoring;
  std::vector<sleep::OtherScorer> m_others;
  QImage m_picture;
  QTimer m_later; // the redraw a new scoring asks for
  double m_cursor = 0, m_cursorEpochs = 1;
};

} // namespace quelvo::review
