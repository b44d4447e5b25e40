#pragma once

#include <cfloat>

// The value that stands for a missing sample: never drawn, breaks the line.
inline constexpr float GRAPH_NO_DATA = FLT_MAX;
inline constexpr int MAX_SHOWN_POINTS = 16384;

inline bool IsNoData(double value) { return value == static_cast<double>(GRAPH_NO_DATA); }

// The plot area inside a client area of W x H pixels.
struct GraphLayout {
  int marginX, marginY, left, top, plotW, plotH, right, bottom;
};
GraphLayout ComputeLayout(int width, int height);

// Every step-th value is shown when a series is larger than MAX_SHOWN_POINTS.
struct Thinning {
  int step;
  int count;
};
Thinning ThinningOf(int count);
