#include "graph/ColumnThinning.h"

#include <algorithm>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// A run of consecutive points of one column, with no two neighbours alike:
// its points written from `out` on, its span (if cut) added to `spans`.
qsizetype KeepRun(QList<QPoint> &points, qsizetype first, qsizetype last, qsizetype out,
                  std::vector<ColumnSpan> &spans) {
  const auto keep = [&](const QPoint &p) {
    if (out == 0 || points[out - 1] != p)
      points[out++] = p;
  };
  if (last - first < 4) {
    for (qsizetype i = first; i <= last; ++i)
      keep(points[i]);
    return out;
  }
  // A point one row from `at` towards `towards`.
  const auto step = [](const QPoint &at, const QPoint &towards) {
    return QPoint(at.x(), at.y() + Sign(towards.y() - at.y()));
  };
  const QPoint start = points[first], end = points[last], beforeLast = points[last - 1];
  const QPoint leaving = step(start, points[first + 1]);
  const QPoint arriving = step(beforeLast, points[last - 2]);
  int top = std::min(start.y(), end.y()), innerBottom = points[first + 1].y();
  for (qsizetype i = first + 1; i < last; ++i) {
    top = std::min(top, points[i].y());
    innerBottom = std::max(innerBottom, points[i].y());
  }
  const int bottom = std::max({start.y(), end.y(), innerBottom});
  // The lowest row is painted where the line turns there, inside the run.
  spans.push_back({start.x(), top, innerBottom == bottom ? bottom : bottom - 1});
  keep(start);
  keep(leaving);
  keep(arriving);
  keep(beforeLast);
  keep(end);
  return out;
}

} // namespace

void ThinPolylineColumns(QList<QPoint> &points, std::vector<ColumnSpan> &spans) {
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
    out = KeepRun(points, first, i - 1, out, spans);
    first = i;
  }
  points.resize(out);
  if (endsStill)
    points.append(points.back());
}
