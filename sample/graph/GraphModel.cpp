/*
 * Turns a client size into the plot rectangle, and a series length into a step that keeps at most
 * 16384 points: 40000 values give step 3.
 */
#include "graph/GraphModel.h"

GraphLayout ComputeLayout(int width, int height) {
  GraphLayout l{};
  l.marginX = static_cast<int>(width * 0.15);
  l.marginY = static_cast<int>(height * 0.2);
  l.left = l.marginX / 2;
  l.top = l.marginY / 2;
  l.plotW = width - l.marginX;
  l.plotH = height - l.marginY;
  l.right = l.left + l.plotW;
  l.bottom = l.top + l.plotH;
  return l;
}

Thinning ThinningOf(int count) {
  if (count <= MAX_SHOWN_POINTS)
    return {1, count};
  const int step = count / MAX_SHOWN_POINTS + 1;
  return {step, count / step};
}
