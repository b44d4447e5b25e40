#pragma once

#include "graph/ColumnThinning.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QString>

#include <vector>

class QImage;
class QPainter;

// The drawing operations a graph paints with: a solid fill that leaves its
// colour as the background colour, pens (solid, dotted), MoveTo/LineTo with
// the end point not painted, fonts made from a height, and text drawn at a
// top-left point on an opaque box of the background colour.
class CDrawContext {
public:
  enum class PenStyle { Solid, Dot };

  virtual ~CDrawContext() = default;
  virtual void FillSolidRect(int x, int y, int width, int height, QRgb color) = 0;
  virtual void SelectPen(PenStyle style, QRgb color) = 0;
  virtual void RestorePen() = 0;
  virtual void SelectFont(int height) = 0;
  virtual void RestoreFont() = 0;
  virtual void SetTextColor(QRgb color) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  virtual void TextOut(int x, int y, const QString &text) = 0;
  // The width TextOut gives `text` in the font selected.
  virtual int TextWidth(const QString &text) = 0;
};

// The drawing context on an off-screen image, through QPainter.
class CImageDrawContext : public CDrawContext {
public:
  explicit CImageDrawContext(QImage &image);
  ~CImageDrawContext() override;
  CImageDrawContext(const CImageDrawContext &) = delete;
  CImageDrawContext &operator=(const CImageDrawContext &) = delete;

  void FillSolidRect(int x, int y, int width, int height, QRgb color) override;
  void SelectPen(PenStyle style, QRgb color) override;
  void RestorePen() override;
  void SelectFont(int height) override;
  void RestoreFont() override;
  void SetTextColor(QRgb color) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void TextOut(int x, int y, const QString &text) override;
  int TextWidth(const QString &text) override;

private:
  void FlushLine();

  QPainter *m_painter;
  QColor m_background{Qt::white};
  QColor m_textColor{Qt::black};
  QPoint m_position;
  // Consecutive LineTo calls of one pen are drawn as one polyline.
  QList<QPoint> m_polyline;
  // A solid pen's polyline is drawn with its dense pixel columns cut to
  // spans, filled, and a few points.
  bool m_thinLines = false;
  std::vector<ColumnSpan> m_spans;
};

// The face the graphs' fonts ask for, and the font of a given cell height.
extern const char *const GRAPH_FONT_FACE;
QFont MakeGraphFont(int height);

// Maps the faces the program asks for to the fonts of this system.
void InstallFontSubstitutions();
