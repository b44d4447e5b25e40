/*
 * Keeps the night's drawing as an image and paints the cursor over it, so moving the cursor does
 * not draw the night again. SetScoring puts the drawing off with a single-shot timer, while a new
 * spectrogram, other scorers or a resize draw at once.
 */
#include "review/NightOverview.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quelvo::review {
namespace {

// Long enough for a key's page to be drawn first, short enough to look at once.
constexpr int REDRAW_DELAY_MS = 40;

} // namespace

NightOverview::NightOverview(sleep::NightSpectrogram night, QWidget *parent)
    : QWidget(parent), m_night(std::move(night)) {
  setMinimumHeight(300);
  setCursor(Qt::PointingHandCursor);
  m_later.setSingleShot(true);
  m_later.setInterval(REDRAW_DELAY_MS);
  connect(&m_later, &QTimer::timeout, this, &NightOverview::Redraw);
}

void NightOverview::SetScoring(const sleep::Scoring &scoring) {
  m_scoring = scoring;
  // Starting a running timer begins its 40 ms anew: three scorings 10 ms apart end in one drawing,
  // 40 ms after the last.
  m_later.start();
}

void NightOverview::SetOthers(std::vector<sleep::OtherScorer> others) {
  m_others = std::move(others);
  Redraw();
}

void NightOverview::SetNight(sleep::NightSpectrogram night) {
  m_night = std::move(night);
  Redraw();
}

void NightOverview::SetCursor(double epoch, double epochs) {
  m_cursor = epoch;
  m_cursorEpochs = epochs;
  update();
}

void NightOverview::Redraw() {
  // This drawing already includes a scoring still waiting for the timer, so the pending one is
  // dropped.
  m_later.stop();
  if (width() > 120 && height() > 120)
    m_picture = sleep::DrawNight(m_night, m_scoring, QString(), size(), m_others);
  update();
}

void NightOverview::resizeEvent(QResizeEvent *) { Redraw(); }

void NightOverview::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(0, 0, m_picture);
  const double x0 = sleep::NightXOf(m_cursor, m_night, m_scoring, width());
  const double x1 = sleep::NightXOf(m_cursor + m_cursorEpochs, m_night, m_scoring, width());
  // At least 2 pixels wide, so a short page stays visible.
  p.fillRect(QRectF(x0, 0, std::max(x1 - x0, 2.0), height()), QColor(255, 60, 0, 90));
  p.setPen(QPen(QColor(220, 40, 0), 1));
  p.drawLine(QPointF(x0, 0), QPointF(x0, height()));
}

void NightOverview::mousePressEvent(QMouseEvent *event) {
  const double epoch = sleep::NightEpochAt(event->position().x(), m_night, m_scoring, width());
  if (epoch >= 0)
    emit EpochClicked(static_cast<int>(std::floor(epoch)));
}

} // namespace quelvo::review
