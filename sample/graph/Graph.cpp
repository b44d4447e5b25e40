/*
 * Paints one series as a line chart on an off-screen image and copies the image to the widget in
 * one go. SetData keeps a thinned copy of the values, while the setters store a property and let
 * Stored decide on a repaint; the paint event then runs DrawGraph. Samples pass through ToPercent
 * into 0..100 of the vertical range, then through SeriesX and SeriesY to pixels. The no-data value
 * crosses that path unchanged, which is how DrawWave knows where to break the line.
 */
#include "graph/Graph.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb BACKGROUND = qRgb(240, 240, 240);
constexpr QRgb FRAME = qRgb(0, 100, 0);
constexpr QRgb ZERO_LINE = qRgb(255, 0, 0);
constexpr QRgb MARKER = qRgb(0, 0, 0);
constexpr QRgb SERIES = qRgb(0, 0, 0);
constexpr QRgb TITLE = qRgb(100, 100, 100);
constexpr QRgb NOTE = qRgb(0, 70, 160);

int Trunc(double value) { return static_cast<int>(value); }

// The format must hold exactly one conversion for a double, as the default %2.0f does (10 gives
// "10"); nothing checks a run-time format against the argument.
QString Format(const QString &format, double value) {
  return QString::asprintf(format.toUtf8().constData(), value);
}

} // namespace

CGraph::CGraph(QWidget *parent) : QWidget(parent) {
  // Every pixel comes from the off-screen image; nothing to erase beforehand.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CGraph::~CGraph() = default;

// A negative count is taken as 0 and leaves a series without points, which DrawWave skips. The
// values are copied, so the caller's buffer is not needed afterwards.
void CGraph::SetData(const float *values, int count) {
  m_pData.reset();
  m_nDataCount = 0;
  const Thinning thinning = ThinningOf(std::max(count, 0));
  auto kept = std::make_unique<double[]>(static_cast<size_t>(thinning.count));
  // The kept count is count / step rounded down, so i * step stays inside the input: 40000 values
  // at step 3 keep 13333 points, the last read from index 39996.
  for (int i = 0; i < thinning.count; ++i)
    kept[static_cast<size_t>(i)] =
        static_cast<double>(values[static_cast<size_t>(i) * thinning.step]);
  m_pData = std::move(kept);
  m_nDataCount = thinning.count;
  Invalidate(true);
}

void CGraph::ClearData() {
  m_pData.reset();
  m_nDataCount = 0;
  Invalidate(false);
}

// Only the value 1 asks for a repaint; with any other value the setting is stored and shows at the
// next paint.
void CGraph::Stored(int redraw) {
  if (redraw == 1)
    Invalidate(false);
}

void CGraph::SetTitle(const QString &title, int redraw) {
  m_strTitle = title;
  Stored(redraw);
}
void CGraph::SetXUnit(const QString &unit, int redraw) {
  m_strXUnit = unit;
  Stored(redraw);
}
void CGraph::SetYUnit(const QString &unit, int redraw) {
  m_strYUnit = unit;
  Stored(redraw);
}
void CGraph::SetXDivisions(int divisions, int redraw) {
  m_nXDivisions = divisions;
  Stored(redraw);
}
void CGraph::SetXLabelFormat(const QString &format, int redraw) {
  m_strXFormat = format;
  Stored(redraw);
}
// The horizontal limits feed the scale labels alone: SeriesX spreads points by index, so new
// limits relabel the axis without moving the line.
void CGraph::SetXMax(double value, int redraw) {
  m_dXMax = value;
  Stored(redraw);
}
void CGraph::SetXMin(double value, int redraw) {
  m_dXMin = value;
  Stored(redraw);
}
void CGraph::SetYMax(double value, int redraw) {
  m_dYMax = value;
  Stored(redraw);
}
void CGraph::SetYMin(double value, int redraw) {
  m_dYMin = value;
  Stored(redraw);
}
void CGraph::SetMarkerPos(double fraction, int redraw) {
  m_dMarkerPos = fraction;
  Stored(redraw);
}

void CGraph::SetNote(const QString &note, int redraw) {
  m_strNote = note;
  Stored(redraw);
}

void CGraph::Invalidate(bool erase) {
  // Qt repaints the whole widget from the off-screen image either way; the
  // erase flag only matters to a drawing layer that paints in place.
  (void)erase;
  update();
}

void CGraph::ToPercent(double *dst, const double *src, int n) const {
  for (int i = 0; i < n; ++i) {
    const double v = src[i];
    // Missing values must leave before the arithmetic; scaled and clamped, they would be drawn as
    // a line along the top edge.
    if (IsNoData(v)) {
      dst[i] = v;
      continue;
    }
    double p = (v - m_dYMin) / (m_dYMax - m_dYMin) * 100;
    if (p > 100)
      p = 100;
    else if (p < 0 || std::isnan(p))
      p = 0; // a zero vertical range puts its one value on the bottom edge
    dst[i] = p;
  }
}

// Row 0 is the top edge and row m_nYDivisions + 1 the bottom: limits -1 and 1 with 3 divisions
// give 1, 0.5, 0, -0.5 and -1.
double CGraph::ScaleValueY(int i) const {
  return m_dYMax - i * ((m_dYMax - m_dYMin) / (m_nYDivisions + 1));
}

double CGraph::ScaleValueX(int j) const {
  return m_dXMin + j * ((m_dXMax - m_dXMin) / (m_nXDivisions + 1));
}

int CGraph::SeriesX(const GraphLayout &l, int i, int n) const {
  if (n < 2)
    return l.left; // a lone value sits on the left edge
  // There are n - 1 steps between n points, so the last one reaches the right edge: a plotW of 850
  // and 3 points give offsets 0, 425 and 850.
  return l.left + Trunc((static_cast<double>(l.plotW) / (n - 1)) * i);
}

int CGraph::SeriesY(const GraphLayout &l, double percent) {
  return Trunc(l.bottom - l.plotH * percent / 100);
}

int CGraph::ZeroLineY(const GraphLayout &l) const {
  const double zero = 0.0;
  double p0 = 0.0;
  // The clamp in ToPercent keeps the line in the plot when 0 is outside the limits: 2..5 puts it
  // on the bottom edge, -5..-2 on the top edge.
  ToPercent(&p0, &zero, 1);
  return l.bottom - Trunc(l.plotH * p0 / 100);
}

// Later steps cover earlier ones, so the fill must come first. The frame hides a marker at
// fraction 0, and the series lies over the frame.
void CGraph::DrawGraph(CDrawContext &dc, int width, int height) const {
  DrawBackground(dc, width, height);
  DrawGrid(dc, width, height);
  DrawScaleLabels(dc, width, height);
  DrawUnitLabels(dc, width, height);
  DrawZeroLine(dc, width, height);
  DrawMarker(dc, width, height);
  DrawFrame(dc, width, height);
  DrawWave(dc, width, height);
  DrawTitle(dc, width, height);
  DrawNote(dc, width, height);
  DrawOverlay(dc, width, height);
}

void CGraph::paintEvent(QPaintEvent *) {
  const int width = this->width(), height = this->height();
  if (width <= 0 || height <= 0)
    return;
  QImage surface(width, height, QImage::Format_RGB32);
  {
    // The inner scope ends the drawing context, and its work on the image, before the image is
    // copied to the widget.
    CImageDrawContext dc(surface);
    DrawGraph(dc, width, height);
  }
  QPainter(this).drawImage(0, 0, surface);
}

void CGraph::DrawNote(CDrawContext &dc, int width, int height) const {
  if (m_strNote.isEmpty())
    return;
  const GraphLayout l = ComputeLayout(width, height);
  const int th = std::min(Trunc(l.top * 0.45), 14);
  if (th < 1)
    return;
  // Right of the title, as DrawTitle sizes and places it; the unit label
  // holds the left.
  const int c = static_cast<int>(m_strTitle.size());
  const int titleHeight = c == 0 ? 0 : Trunc(std::min((l.plotW / c) * 2, l.top) * 0.6);
  // The title is taken as c characters, each titleHeight wide. With 5 characters at 12 and a note
  // height of 10, it ends 36 right of the middle and the note starts at 48.
  const int x = width / 2 + (c - c / 2) * titleHeight + std::max(titleHeight, th);
  dc.SelectFont(th);
  dc.SetTextColor(NOTE);
  dc.TextOut(x, l.top / 2 - th / 2, m_strNote);
  dc.RestoreFont();
}

void CGraph::DrawBackground(CDrawContext &dc, int width, int height) const {
  dc.FillSolidRect(0, 0, width, height, BACKGROUND);
}

void CGraph::DrawGrid(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  dc.SelectPen(CDrawContext::PenStyle::Dot, FRAME);
  const double sy = static_cast<double>(l.plotH) / (m_nYDivisions + 1);
  for (int k = 1; k <= m_nYDivisions; ++k) {
    const int y = Trunc(l.plotH - k * sy + l.top);
    dc.MoveTo(l.left, y);
    dc.LineTo(l.left + l.plotW, y);
  }
  const double sx = static_cast<double>(l.plotW) / (m_nXDivisions + 1);
  for (int k = 1; k <= m_nXDivisions; ++k) {
    const int x = Trunc(l.plotW - k * sx + l.left);
    dc.MoveTo(x, l.top);
    dc.LineTo(x, l.top + l.plotH);
  }
  dc.RestorePen();
}

void CGraph::DrawScaleLabels(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  const int fh = std::min((l.left / 8) * 2, (l.top * 2) / 3);
  if (fh < 1)
    return;
  dc.SelectFont(fh);
  dc.SetTextColor(FRAME);
  const double stepY = static_cast<double>(l.plotH) / (m_nYDivisions + 1);
  for (int i = 0; i <= m_nYDivisions + 1; ++i)
    dc.TextOut(20, Trunc(i * stepY) + l.top - fh / 2, Format(m_strYFormat, ScaleValueY(i)));
  const double stepX = static_cast<double>(l.plotW) / (m_nXDivisions + 1);
  for (int j = 0; j <= m_nXDivisions + 1; ++j) {
    const QString text = Format(m_strXFormat, ScaleValueX(j));
    const int n = static_cast<int>(text.size());
    // A character is taken as fh / 2 wide, so n * fh / 4 is half the text and centres it on its
    // grid line: 2 characters at height 12 shift it 6 to the left.
    dc.TextOut(Trunc(j * stepX) + l.left - (n * fh) / 4, l.top + l.plotH + fh / 2, text);
  }
  dc.RestoreFont();
}

void CGraph::DrawUnitLabels(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  const int uh = Trunc(l.top * 0.6);
  if (uh < 1)
    return;
  dc.SelectFont(uh);
  dc.SetTextColor(FRAME);
  dc.TextOut(l.left, l.top - uh, m_strYUnit);
  dc.TextOut(width - l.left, height - l.top - uh, m_strXUnit);
  dc.RestoreFont();
}

void CGraph::DrawZeroLine(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  const int y0 = ZeroLineY(l);
  dc.SelectPen(CDrawContext::PenStyle::Solid, ZERO_LINE);
  dc.MoveTo(l.left, y0);
  dc.LineTo(l.left + l.plotW, y0);
  dc.RestorePen();
}

void CGraph::DrawMarker(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  const int xm = Trunc(l.left + l.plotW * m_dMarkerPos);
  dc.SelectPen(CDrawContext::PenStyle::Solid, MARKER);
  dc.MoveTo(xm, l.top);
  dc.LineTo(xm, l.top + l.plotH);
  dc.RestorePen();
}

void CGraph::DrawFrame(CDrawContext &dc, int width, int height) const {
  const GraphLayout l = ComputeLayout(width, height);
  dc.SelectPen(CDrawContext::PenStyle::Solid, FRAME);
  dc.MoveTo(l.left, l.top);
  dc.LineTo(l.left, l.top + l.plotH);
  dc.LineTo(l.left + l.plotW, l.top + l.plotH);
  dc.LineTo(l.left + l.plotW, l.top);
  // LineTo leaves its end point unpainted, so each corner is painted by the side that starts
  // there, and the path has to return to its first point.
  dc.LineTo(l.left, l.top);
  dc.RestorePen();
}

void CGraph::DrawWave(CDrawContext &dc, int width, int height) const {
  if (!m_pData || m_nDataCount == 0)
    return;
  const GraphLayout l = ComputeLayout(width, height);
  const int n = m_nDataCount;
  std::vector<double> percent(static_cast<size_t>(n));
  ToPercent(percent.data(), m_pData.get(), n);
  dc.SelectPen(CDrawContext::PenStyle::Solid, SERIES);
  // Starting in a gap makes the first point a MoveTo. A lone sample between two missing ones also
  // gets only a MoveTo, so nothing shows for it.
  bool gap = true;
  for (int i = 0; i < n; ++i) {
    const double p = percent[static_cast<size_t>(i)];
    if (IsNoData(p)) {
      gap = true;
      continue;
    }
    const int x = SeriesX(l, i, n), y = SeriesY(l, p);
    if (gap)
      dc.MoveTo(x, y);
    else
      dc.LineTo(x, y);
    gap = false;
  }
  dc.RestorePen();
}

void CGraph::DrawTitle(CDrawContext &dc, int width, int height) const {
  const int c = static_cast<int>(m_strTitle.size());
  if (c == 0)
    return; // an empty title has nothing to size its font by
  const GraphLayout l = ComputeLayout(width, height);
  // Twice the width available per character, limited by the top margin: 10 characters, plotW 850
  // and top 60 give min(170, 60), so a height of 36. With more characters than pixels the share is
  // 0 and no title is drawn.
  const int base = std::min((l.plotW / c) * 2, l.top);
  const int th = Trunc(base * 0.6);
  if (th < 1)
    return;
  dc.SelectFont(th);
  dc.SetTextColor(TITLE);
  dc.TextOut(width / 2 - (c / 2) * th, l.top / 2 - th / 2, m_strTitle);
  dc.RestoreFont();
}
