#pragma once

#include <QList>
#include <QPoint>

#include <vector>

// Rows `top` through `bottom` of pixel column `x`.
struct ColumnSpan {
  int x, top, bottom;
};

// Cuts a solid, one-pixel, aliased polyline so that a pixel column holding
// many points costs a filled span and a few short segments instead of one
// segment per point; Qt's raster engine then paints the same pixels.
//
// Within a run of points of one column the stroker paints every row between
// the run's extremes, short of the lowest one unless the line turns there
// inside the run: that goes into `spans`, filled. Beyond it the stroker
// paints what depends on how the line comes into the run and which way it
// leaves the first point, and on the run's last segment and the way into it
// (which also set up the joint to the next column). So a run of more than
// four points keeps its first point, one row along the way it leaves it, one
// row before its last but one point on the way the line came in, and its
// last two points. Dashed pens need every point: their pattern follows the
// segments' lengths.
void ThinPolylineColumns(QList<QPoint> &points, std::vector<ColumnSpan> &spans);
