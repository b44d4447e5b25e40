#pragma once

#include "graph/DrawContext.h"
#include "graph/GraphModel.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

// One series as a line in a plot area with a dotted grid, scale and unit
// labels, a title, a red line at 0 and a marker line; painted off-screen and
// copied to the window once.
class CGraph : public QWidget {
public:
  explicit CGraph(QWidget *parent = nullptr);
  ~CGraph() override;

  virtual void SetData(const float *values, int count);
  virtual void ClearData();

  void SetTitle(const QString &title, int redraw);
  void SetXUnit(const QString &unit, int redraw);
  void SetYUnit(const QString &unit, int redraw);
  void SetXDivisions(int divisions, int redraw);
  void SetXLabelFormat(const QString &format, int redraw);
  void SetXMax(double value, int redraw);
  void SetXMin(double value, int redraw);
  void SetYMax(double value, int redraw);
  void SetYMin(double value, int redraw);
  void SetMarkerPos(double fraction, int redraw);
  // A short line at the left of the title band (which display filters act,
  // for example); empty draws nothing.
  void SetNote(const QString &note, int redraw);

  // Model, readable for the dialog and for tests.
  const double *Data() const { return m_pData.get(); }
  int DataCount() const { return m_nDataCount; }
  const QString &Title() const { return m_strTitle; }
  const QString &XUnit() const { return m_strXUnit; }
  const QString &YUnit() const { return m_strYUnit; }
  int XDivisions() const { return m_nXDivisions; }
  int YDivisions() const { return m_nYDivisions; }
  double XMax() const { return m_dXMax; }
  double XMin() const { return m_dXMin; }
  double YMax() const { return m_dYMax; }
  double YMin() const { return m_dYMin; }
  const QString &XFormat() const { return m_strXFormat; }
  double MarkerPos() const { return m_dMarkerPos; }
  const QString &Note() const { return m_strNote; }

  // Percent of the vertical range, clamped to 0..100; missing values pass.
  void ToPercent(double *dst, const double *src, int n) const;
  double ScaleValueY(int i) const;
  double ScaleValueX(int j) const;
  int SeriesX(const GraphLayout &l, int i, int n) const;
  static int SeriesY(const GraphLayout &l, double percent);
  int ZeroLineY(const GraphLayout &l) const;

  void DrawGraph(CDrawContext &dc, int width, int height) const;

protected:
  // Drawn last, over everything; nothing by default.
  virtual void DrawOverlay(CDrawContext &, int, int) const {}
  void paintEvent(QPaintEvent *event) override;
  // A repaint of the whole client area, with or without erasing it first.
  virtual void Invalidate(bool erase);
  // The points kept of the last series, for a subclass that changes a few of
  // them in place (null before a series).
  double *MutableData() { return m_pData.get(); }

private:
  void DrawBackground(CDrawContext &dc, int width, int height) const;
  void DrawGrid(CDrawContext &dc, int width, int height) const;
  void DrawScaleLabels(CDrawContext &dc, int width, int height) const;
  void DrawUnitLabels(CDrawContext &dc, int width, int height) const;
  void DrawZeroLine(CDrawContext &dc, int width, int height) const;
  void DrawMarker(CDrawContext &dc, int width, int height) const;
  void DrawFrame(CDrawContext &dc, int width, int height) const;
  void DrawWave(CDrawContext &dc, int width, int height) const;
  void DrawTitle(CDrawContext &dc, int width, int height) const;
  void DrawNote(CDrawContext &dc, int width, int height) const;
  void Stored(int redraw);

  std::unique_ptr<double[]> m_pData;
  int m_nDataCount = 0;
  QString m_strTitle = "CGraph Class Title";
  QString m_strXUnit = "[x]";
  QString m_strYUnit = "[y]";
  int m_nXDivisions = 3;
  int m_nYDivisions = 3;
  double m_dXMax = 10.0;
  double m_dXMin = 0.0;
  double m_dYMin = -1.0;
  double m_dYMax = 1.0;
  QString m_strXFormat = "%2.0f";
  QString m_strYFormat = "%5.0f";
  double m_dMarkerPos = 0.0;
  QString m_strNote;
};
