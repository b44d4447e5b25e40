/*
 * Keeps every line, text and polyline together with the pen, font and colour that were current
 * when it was drawn. The selecting calls and MoveTo only store that state, and LineTo and TextOut
 * copy it into their records. Each text also notes the number of lines before it, which lets a
 * test check the order between two separate lists.
 */
#pragma once

#include "graph/DrawContext.h"

#include <QPoint>
#include <QString>

#include <vector>

// A drawing context that records what a graph hands to the drawing layer.
class CRecordingDrawContext : public CDrawContext {
public:
  struct Text {
    int x, y, fontHeight;
    QRgb color;
    QString text;
    size_t linesBefore; // lines drawn before it
  };
  struct Line {
    int x0, y0, x1, y1;
    PenStyle style;
    QRgb color;
  };
  // The points from a MoveTo through the LineTo calls after it.
  struct Polyline {
    PenStyle style;
    QRgb color;
    std::vector<QPoint> points;
  };

  void FillSolidRect(int x, int y, int w, int h, QRgb color) override {
    log.push_back(QString("fill %1 %2 %3 %4 %5").arg(x).arg(y).arg(w).arg(h).arg(color, 0, 16));
  }
  void SelectPen(PenStyle style, QRgb color) override {
    m_style = style;
    m_pen = color;
    // A polyline has one style and colour, so a change of pen makes the next LineTo start a new
    // one.
    m_moved = true;
    log.emplace_back(
        QString("pen %1 %2").arg(style == PenStyle::Dot ? "dot" : "solid").arg(color, 0, 16));
  }
  // Only logged: the pen selected last stays current for later lines.
  void RestorePen() override { log.emplace_back("restore pen"); }
  void SelectFont(int height) override {
    m_font = height;
    log.emplace_back(QString("font %1").arg(height));
  }
  void RestoreFont() override { log.emplace_back("restore font"); }
  void SetTextColor(QRgb color) override { m_text = color; }
  void MoveTo(int x, int y) override {
    m_x = x;
    m_y = y;
    m_moved = true;
  }
  void LineTo(int x, int y) override {
    lines.push_back({m_x, m_y, x, y, m_style, m_pen});
    // The current position becomes the first point: one MoveTo and two LineTo calls give two lines
    // but a single polyline of three points.
    if (m_moved || polylines.empty())
      polylines.push_back({m_style, m_pen, {QPoint(m_x, m_y)}});
    polylines.back().points.emplace_back(x, y);
    m_moved = false;
    m_x = x;
    m_y = y;
  }
  void TextOut(int x, int y, const QString &text) override {
    texts.push_back({x, y, m_font, m_text, text, lines.size()});
    log.push_back("text " + text);
  }
  // Half the font's height a character.
  int TextWidth(const QString &text) override { return static_cast<int>(text.size()) * m_font / 2; }

  // Holds fills, pens, fonts and texts in call order. Moves, lines and changes of text colour are
  // not in it.
  std::vector<QString> log;
  std::vector<Text> texts;
  std::vector<Line> lines;
  std::vector<Polyline> polylines;

private:
  PenStyle m_style = PenStyle::Solid;
  QRgb m_pen = 0, m_text = 0;
  int m_font = 0, m_x = 0, m_y = 0;
  bool m_moved = true;
};
