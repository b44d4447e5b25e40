/*
 * Paints on an image with a pen, font, colours and position that persist between calls. LineTo
 * only collects points; FlushLine paints them as one polyline, thinned first when the pen is
 * solid. Whatever moves the position, changes the pen or paints something else flushes first, so
 * that pending lines keep their own pen and their place in the painting order.
 */
#include "graph/DrawContext.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

const char *const GRAPH_FONT_FACE = "ＭＳ ゴシック";

QFont MakeGraphFont(int height) {
  QFont font(QString::fromUtf8(GRAPH_FONT_FACE));
  font.setPixelSize(height);
  // Asks for a fixed-pitch face should neither the named font nor its substitute be found.
  font.setStyleHint(QFont::TypeWriter);
  font.setKerning(false);
  return font;
}

void InstallFontSubstitutions() {
  // Fixed-pitch IPAGothic: half-width glyphs h/2 and full-width glyphs h wide.
  QFont::insertSubstitution(QString::fromUtf8(GRAPH_FONT_FACE), "IPAGothic");
  // The dialogs' faces: both are the Japanese dialog font, so that dialog
  // units come from the font that draws their Japanese texts.
  QFont::insertSubstitution("MS UI Gothic", "IPAPGothic");
  QFont::insertSubstitution("MS Shell Dlg", "IPAPGothic");
}

CImageDrawContext::CImageDrawContext(QImage &image) : m_painter(new QPainter(&image)) {
  m_painter->setRenderHint(QPainter::Antialiasing, false);
  m_painter->setRenderHint(QPainter::TextAntialiasing, true);
  m_painter->setBackgroundMode(Qt::OpaqueMode);
  m_painter->setPen(Qt::NoPen);
}

// Pending lines are painted only here if nothing flushed them earlier, so the image has to outlive
// this object.
CImageDrawContext::~CImageDrawContext() {
  FlushLine();
  m_painter->end();
  delete m_painter;
}

void CImageDrawContext::FillSolidRect(int x, int y, int width, int height, QRgb color) {
  FlushLine();
  m_background = QColor(color);
  m_painter->fillRect(x, y, width, height, m_background);
  m_painter->setBackground(m_background);
}

void CImageDrawContext::SelectPen(PenStyle style, QRgb color) {
  FlushLine();
  QPen pen{QColor(color)};
  pen.setWidth(1);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::FlatCap); // the end point of a line is not painted
  // Dash lengths count in pen widths: at width 1, three pixels on and three off.
  if (style == PenStyle::Dot)
    pen.setDashPattern({3, 3});
  m_painter->setPen(pen);
  m_thinLines = style == PenStyle::Solid;
}

void CImageDrawContext::RestorePen() {
  FlushLine();
  m_painter->setPen(Qt::NoPen);
}

void CImageDrawContext::SelectFont(int height) { m_painter->setFont(MakeGraphFont(height)); }

void CImageDrawContext::RestoreFont() { m_painter->setFont(QFont()); }

void CImageDrawContext::SetTextColor(QRgb color) { m_textColor = QColor(color); }

void CImageDrawContext::MoveTo(int x, int y) {
  FlushLine();
  m_position = QPoint(x, y);
}

void CImageDrawContext::LineTo(int x, int y) {
  // After a flush the line goes on from the last position: MoveTo(0, 0), LineTo(5, 5), a fill and
  // LineTo(9, 5) still draw the second segment from (5, 5).
  if (m_polyline.isEmpty())
    m_polyline.append(m_position);
  m_position = QPoint(x, y);
  m_polyline.append(m_position);
}

void CImageDrawContext::FlushLine() {
  if (m_polyline.size() >= 2) {
    m_spans.clear();
    if (m_thinLines)
      ThinPolylineColumns(m_polyline, m_spans);
    m_painter->drawPolyline(m_polyline.constData(), static_cast<int>(m_polyline.size()));
    // The spans stand in for points that thinning took out, so they need the pen's colour. Both
    // end rows belong to a span: 10 to 14 is 5 rows high.
    const QColor color = m_painter->pen().color();
    for (const ColumnSpan &span : m_spans)
      m_painter->fillRect(span.x, span.top, 1, span.bottom - span.top + 1, color);
  }
  m_polyline.clear();
}

int CImageDrawContext::TextWidth(const QString &text) {
  return QFontMetrics(m_painter->font()).horizontalAdvance(text);
}

void CImageDrawContext::TextOut(int x, int y, const QString &text) {
  FlushLine();
  const QFontMetrics metrics(m_painter->font());
  // The opaque box of the background colour behind the text's cell.
  m_painter->fillRect(x, y, metrics.horizontalAdvance(text), metrics.height(), m_background);
  // Text is drawn with the painter's pen, so the line pen is put back afterwards; otherwise later
  // lines would take the text's colour.
  const QPen pen = m_painter->pen();
  m_painter->setPen(m_textColor);
  // The caller's y is the top of the cell, while drawText expects the baseline, hence the ascent.
  m_painter->drawText(QPoint(x, y + metrics.ascent()), text);
  m_painter->setPen(pen);
}
