#include "graph/ColumnThinning.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A run of consecutive points of one column, with no two neighbours alike,
// as the points it needs: first, second, extremes, last but one, last.
qsizetype KeepRun(QList<QPoint> &points, qsizetype first, qsizetype last, qsizetype out) {
  const auto keep = [&](const QPoint &p) {
    if (out == 0 || points[out - 1] != p)
      points[out++] = p;
  };
  if (last - first < 6) {
    for (qsizetype i = first; i <= last; ++i)
      keep(points[i]);
    return out;
  }
  const QPoint start = points[first], second = points[first + 1];
  const QPoint beforeLast = points[last - 1], end = points[last];
  // The extremes among the run's inner points.
  QPoint top = second, bottom = second;
  for (qsizetype i = first + 2; i < last; ++i) {
    if (points[i].y() < top.y())
      top = points[i];
    if (points[i].y() > bottom.y())
      bottom = points[i];
  }
  // Either way round paints the same rows between the extremes; the shorter
  // way paints fewer of them twice.
  const auto rows = [](const QPoint &a, const QPoint &b) { return std::abs(a.y() - b.y()); };
  const bool topFirst =
      rows(second, top) + rows(bottom, beforeLast) <= rows(second, bottom) + rows(top, beforeLast);
  keep(start);
  keep(second);
  keep(topFirst ? top : bottom);
  keep(topFirst ? bottom : top);
  keep(beforeLast);
  keep(end);
  return out;
}

} // namespace

void ThinPolylineColumns(QList<QPoint> &points) {
  // Repeated points are zero-length segments, which the stroker skips; but a
  // polyline that ends where it began is drawn as closed, its first segment
  // joined to its last one, so a zero-length last segment stays.
  const bool endsStill = points.size() >= 2 && points.back() == points[points.size() - 2];
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const qsizetype n = points.size();
  qsizetype out = 0, first = 0;
  for (qsizetype i = 1; i <= n; ++i) {
    if (i < n && points[i].x() == points[first].x())
      continue;
    // The run is read before it is written over: `out` never passes `first`.
    out = KeepRun(points, first, i - 1, out);
    first = i;
  }
  points.resize(out);
  if (endsStill)
    points.append(points.back());
}
