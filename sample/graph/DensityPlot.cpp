/*
 * Draws density curves over a linear frequency axis and a logarithmic value axis. SetCurves fits
 * the range of decades to the data and asks for a repaint; paintEvent then lays out the plot from
 * the font's size and maps each point through xOf and yOf. Both sides skip bin 0 and values that
 * are not positive, which have no logarithm.
 */
#include "graph/DensityPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double MAX_HZ = 64;
constexpr int MAX_DECADES = 8; // below that, leakage and rounding only

} // namespace

CDensityPlot::CDensityPlot(QWidget *parent) : QWidget(parent) {
  setMinimumSize(320, 200);
  setAutoFillBackground(true);
}

void CDensityPlot::SetCurves(std::vector<Curve> curves, const QString &unit) {
  m_curves = std::move(curves);
  m_unit = unit;
  double low = std::numeric_limits<double>::infinity(), high = 0;
  for (const Curve &curve : m_curves)
    for (size_t k = 1; k < curve.density.size(); ++k) // 0 Hz is removed with the mean
      if (curve.density[k] > 0) {
        low = std::min(low, curve.density[k]);
        high = std::max(high, curve.density[k]);
      }
  // Without a positive value the previous decades stay, so the axis still has a range.
  if (high > 0) {
    // Rounded outward to whole decades: values from 0.03 to 450 give -2 to 3. With a low of 1e-12
    // the floor of -12 is raised to 3 - 8 = -5.
    m_highDecade = static_cast<int>(std::ceil(std::log10(high)));
    m_lowDecade =
        std::max(static_cast<int>(std::floor(std::log10(low))), m_highDecade - MAX_DECADES);
    // Happens when all values equal one power of ten, such as 100 (2 and 2); yOf would then divide
    // by zero.
    if (m_lowDecade == m_highDecade)
      --m_lowDecade;
  }
  update();
}

void CDensityPlot::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(250, 250, 250));
  const QFontMetrics metrics = p.fontMetrics();
  const int left = metrics.horizontalAdvance("1e-00") + 12;
  const int top = metrics.height() + 8;
  // The left margin fits the widest decade label, the bottom one two text lines: the frequencies
  // and the unit below them.
  const QRect plot(left, top, width() - left - 12, height() - top - 2 * metrics.height() - 10);
  if (plot.width() < 20 || plot.height() < 20)
    return;
  const double decades = m_highDecade - m_lowDecade;
  const auto xOf = [&](double hz) { return plot.left() + plot.width() * hz / MAX_HZ; };
  // With decades -2 to 3, the value 1 lies at (0 + 2) / 5 = 0.4 of the height. Values below the
  // lowest decade are drawn on the bottom edge.
  const auto yOf = [&](double value) {
    const double d = (std::log10(value) - m_lowDecade) / decades;
    return plot.bottom() - plot.height() * std::clamp(d, 0.0, 1.0);
  };
  // Grid and labels: every decade, every 8 Hz.
  p.setPen(QColor(215, 215, 215));
  for (int d = m_lowDecade; d <= m_highDecade; ++d) {
    const int y = static_cast<int>(yOf(std::pow(10.0, d)));
    p.drawLine(plot.left(), y, plot.right(), y);
  }
  for (int hz = 0; hz <= MAX_HZ; hz += 8) {
    const int x = static_cast<int>(xOf(hz));
    p.drawLine(x, plot.top(), x, plot.bottom());
  }
  p.setPen(Qt::black);
  for (int d = m_lowDecade; d <= m_highDecade; ++d) {
    const int y = static_cast<int>(yOf(std::pow(10.0, d)));
    p.drawText(QRect(0, y - metrics.height() / 2, left - 6, metrics.height()),
               Qt::AlignRight | Qt::AlignVCenter, QString("1e%1").arg(d));
  }
  for (int hz = 0; hz <= MAX_HZ; hz += 8) {
    const int x = static_cast<int>(xOf(hz));
    p.drawText(QRect(x - 20, plot.bottom() + 4, 40, metrics.height()), Qt::AlignHCenter,
               QString::number(hz));
  }
  p.drawText(
      QRect(plot.left(), plot.bottom() + 4 + metrics.height(), plot.width(), metrics.height()),
      Qt::AlignHCenter, "[Hz]");
  p.drawText(QRect(4, 2, width(), metrics.height()), Qt::AlignLeft, m_unit);
  p.drawRect(plot);
  // Curves, and their names in their colours at the top right.
  p.setRenderHint(QPainter::Antialiasing);
  int legendRight = plot.right() - 4;
  // The test comes before the decrement, since an unsigned index cannot go below 0. Going
  // backwards also paints the first curve last, on top of the others.
  for (size_t i = m_curves.size(); i-- > 0;) { // the first curve's name rightmost
    const Curve &curve = m_curves[i];
    QPainterPath path;
    bool started = false;
    for (size_t k = 1; k < curve.density.size(); ++k) {
      // Written as a negation so that NaN is skipped too. The line then joins the neighbours on
      // both sides of the gap.
      if (!(curve.density[k] > 0))
        continue;
      const QPointF point(xOf(static_cast<double>(k) * curve.binHz), yOf(curve.density[k]));
      if (started)
        path.lineTo(point);
      else
        path.moveTo(point);
      started = true;
    }
    p.setPen(QPen(curve.color, 1.5));
    p.drawPath(path);
    const int w = metrics.horizontalAdvance(curve.name);
    p.drawText(legendRight - w, 2 + metrics.ascent(), curve.name);
    legendRight -= w + 16;
  }
}
