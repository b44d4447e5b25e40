#pragma once

// Power spectral densities on a logarithmic axis over 0 Hz to half the
// sample rate, one coloured curve per channel.
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class CDensityPlot : public QWidget {
public:
  struct Curve {
    QString name;
    QColor color;
    double binHz = 0;
    std::vector<double> density;
  };

  explicit CDensityPlot(QWidget *parent = nullptr);

  void SetCurves(std::vector<Curve> curves, const QString &unit);
  const std::vector<Curve> &Curves() const { return m_curves; }
  // The decades shown, 10^low .. 10^high.
  int LowDecade() const { return m_lowDecade; }
  int HighDecade() const { return m_highDecade; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<Curve> m_curves;
  QString m_unit;
  int m_lowDecade = -2, m_highDecade = 3;
};
