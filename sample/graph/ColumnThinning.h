#pragma once

#include <QList>
#include <QPoint>

// Drops points of a solid, one-pixel, aliased polyline that Qt's raster
// engine would paint over anyway, so that a pixel column holding many points
// costs a few segments instead of one per point; the image stays the same
// pixel for pixel. Within a run of points of one column the stroker paints
// every row between the run's extremes, and an extreme row itself when the
// line turns there. What it paints beyond that depends on how the line comes
// into the run and leaves its first point (its first segment) and on its
// last segment, which stops short of its end and sets up the joint to the
// next column. A run keeps those segments and its extremes; runs of up to six
// points stay whole. Dashed pens need every point: their pattern follows the
// segments' lengths.
void ThinPolylineColumns(QList<QPoint> &points);
