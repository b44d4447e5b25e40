#pragma once

#include <QFrame>
#include <QPainter>

#include <functional>

// The status lamp: a sunken square filled with the colour its owner gives.
class CStatusLamp : public QFrame {
public:
  CStatusLamp(std::function<QColor()> color, QWidget *parent)
      : QFrame(parent), m_color(std::move(color)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter(this).fillRect(contentsRect(), m_color());
    QFrame::paintEvent(event);
  }

private:
  std::function<QColor()> m_color;
};
