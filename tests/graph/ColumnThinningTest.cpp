// Thinning the pixel columns of a polyline leaves Qt's picture as it is: the
// thinned polylines, and the graphs drawn with them, are compared pixel by
// pixel with Qt's own drawing of every point.
#include "graph/ColumnThinning.h"
#include "RecordingDrawContext.h"
#include "graph/DrawContext.h"
#include "graph/Graph.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace {

constexpr QRgb PAPER = qRgb(240, 240, 240);

// The reference: every point drawn by Qt with the pen of the graphs' lines.
void DrawEveryPoint(QImage &image, const std::vector<QPoint> &points) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen{QColor(Qt::black)};
  pen.setWidth(1);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

// The way the graphs draw: through the image drawing context.
void DrawThroughContext(QImage &image, const std::vector<QPoint> &points) {
  CImageDrawContext dc(image);
  dc.SelectPen(CDrawContext::PenStyle::Solid, qRgb(0, 0, 0));
  dc.MoveTo(points[0].x(), points[0].y());
  for (size_t i = 1; i < points.size(); ++i)
    dc.LineTo(points[i].x(), points[i].y());
  dc.RestorePen();
}

// The first pixel that differs, or none.
std::optional<QPoint> FirstDifference(const QImage &a, const QImage &b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QPoint(x, y);
  return std::nullopt;
}

// A polyline as the graphs make them: x never falls, and a column holds from
// less than one to dozens of points of a signal that wanders, jumps, sticks
// to the edges and repeats itself.
std::vector<QPoint> LongPolyline(std::mt19937 &random) {
  constexpr int width = 160, height = 60;
  std::uniform_int_distribution<int> count(2, 1500), pick(0, 99);
  const int n = count(random);
  const double perColumn = std::exp(std::uniform_real_distribution<double>(-1.5, 3.7)(random));
  const int kind = pick(random) % 4;
  std::vector<QPoint> points;
  double y = height / 2.0;
  for (int i = 0; i < n; ++i) {
    const int x = std::min(static_cast<int>(i / perColumn), width - 1);
    const int r = pick(random);
    if (kind == 0)
      y = pick(random) * (height - 1) / 99.0; // noise
    else if (kind == 1)
      y += (r - 49.5) / 10.0; // a random walk
    else if (kind == 2 && r < 3)
      y = (r % 2) * (height - 1); // steps between the edges
    else if (kind == 3)
      y = height / 2.0 + height * std::sin(i * 0.3); // clipped at both edges
    y = std::clamp(y, 0.0, height - 1.0);
    points.emplace_back(x, static_cast<int>(y));
  }
  return points;
}

// A few columns of a few rows, next to each other or one apart: every way
// into a run and out of it, many times over.
std::vector<QPoint> ShortPolyline(std::mt19937 &random) {
  std::vector<QPoint> points;
  const int columns = 3 + static_cast<int>(random() % 3);
  for (int c = 0, x = 0; c < columns; ++c, x += 1 + (random() % 4 == 0)) {
    const bool edge = c == 0 || c == columns - 1;
    const int n = 1 + static_cast<int>(random() % (edge ? 2 : 12));
    const int rows = 2 + static_cast<int>(random() % 10);
    for (int k = 0; k < n; ++k)
      points.emplace_back(x, static_cast<int>(random() % rows));
  }
  return points;
}

TEST(ColumnThinning, RandomPolylinesPaintTheSamePixels) {
  struct Kind {
    std::vector<QPoint> (*make)(std::mt19937 &);
    int rounds, width, height;
  };
  std::mt19937 random(20261215);
  int thinnedAway = 0, total = 0;
  for (const Kind &kind : {Kind{LongPolyline, 1500, 160, 60}, Kind{ShortPolyline, 60000, 8, 12}})
    for (int round = 0; round < kind.rounds; ++round) {
      const auto points = kind.make(random);
      QImage reference(kind.width, kind.height, QImage::Format_RGB32);
      QImage thinned(kind.width, kind.height, QImage::Format_RGB32);
      reference.fill(PAPER);
      thinned.fill(PAPER);
      DrawEveryPoint(reference, points);
      DrawThroughContext(thinned, points);
      const auto differs = FirstDifference(reference, thinned);
      ASSERT_FALSE(differs) << "round " << round << " of " << points.size() << " points: pixel "
                            << differs->x() << "," << differs->y();
      QList<QPoint> list(points.begin(), points.end());
      std::vector<ColumnSpan> spans;
      ThinPolylineColumns(list, spans);
      thinnedAway += static_cast<int>(points.size() - list.size());
      total += static_cast<int>(points.size());
    }
  EXPECT_GT(thinnedAway, total / 3); // the dense columns did lose points
}

// Every run of seven points over four rows, with and without a neighbour on
// either side, above or below: the turns and one-pixel steps that make the
// stroker paint an end point or not.
TEST(ColumnThinning, EverySmallRunPaintsTheSamePixels) {
  const std::vector<std::optional<int>> sides = {std::nullopt, 0, 2, 6};
  for (int code = 0; code < (1 << 14); ++code)
    for (const auto &before : sides)
      for (const auto &after : sides) {
        std::vector<QPoint> points;
        if (before)
          points.emplace_back(1, *before);
        for (int k = 0; k < 7; ++k)
          points.emplace_back(2, 1 + ((code >> (2 * k)) & 3));
        if (after)
          points.emplace_back(3, *after);
        QImage reference(5, 8, QImage::Format_RGB32), thinned(5, 8, QImage::Format_RGB32);
        reference.fill(PAPER);
        thinned.fill(PAPER);
        DrawEveryPoint(reference, points);
        DrawThroughContext(thinned, points);
        const auto differs = FirstDifference(reference, thinned);
        ASSERT_FALSE(differs) << "run " << code << " before " << before.value_or(-1) << " after "
                              << after.value_or(-1) << ": pixel " << differs->x() << ","
                              << differs->y();
      }
}

// A graph's picture, drawn as the program draws it, against the same graph
// without its series and every point of the series drawn over it by Qt.
TEST(ColumnThinning, GraphsPaintTheSamePixels) {
  struct Signal {
    const char *name;
    float (*at)(int i);
  };
  const std::vector<Signal> table = {
      {"sine", [](int i) { return static_cast<float>(40 * std::sin(i * 0.49)); }},
      {"noise",
       [](int i) {
         return static_cast<float>((static_cast<unsigned>(i) * 2654435761u >> 20) % 91) - 45.0f;
       }},
      {"steps", [](int i) { return (i / 97) % 2 ? 30.0f : -30.0f; }},
      {"clipped", [](int i) { return static_cast<float>(80 * std::sin(i * 0.02)); }},
      {"gaps",
       [](int i) {
         return i % 701 < 40 ? GRAPH_NO_DATA : static_cast<float>(40 * std::sin(i * 0.11));
       }},
  };
  const int ranges[] = {256, 3840, 15360, 1843200}; // 2 s, 30 s, 2 min and 4 h
  const QSize sizes[] = {{430, 160}, {1000, 300}};
  for (const Signal &signal : table)
    for (const int count : ranges) {
      std::vector<float> values(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = signal.at(i);
      const auto setUp = [](CGraph &graph) {
        graph.SetYMin(-50, 0);
        graph.SetYMax(50, 0);
        graph.SetMarkerPos(0.5, 0);
      };
      CGraph graph, bare;
      setUp(graph);
      setUp(bare);
      graph.SetData(values.data(), count);
      for (const QSize size : sizes) {
        QImage drawn(size, QImage::Format_RGB32), reference(size, QImage::Format_RGB32);
        {
          CImageDrawContext dc(drawn);
          graph.DrawGraph(dc, size.width(), size.height());
          CImageDrawContext bareDc(reference);
          bare.DrawGraph(bareDc, size.width(), size.height());
        }
        // The series: the black lines after the frame (the marker comes
        // before it), over the bare graph.
        CRecordingDrawContext recorder;
        graph.DrawGraph(recorder, size.width(), size.height());
        bool framed = false;
        for (const auto &line : recorder.polylines) {
          framed = framed ||
                   (line.color == qRgb(0, 100, 0) && line.style == CDrawContext::PenStyle::Solid);
          if (framed && line.color == qRgb(0, 0, 0))
            DrawEveryPoint(reference, line.points);
        }
        const auto differs = FirstDifference(reference, drawn);
        EXPECT_FALSE(differs) << signal.name << " over " << count << " samples at " << size.width()
                              << "x" << size.height() << ": pixel " << differs->x() << ","
                              << differs->y();
      }
    }
}

TEST(ColumnThinning, KeepsWhatTheStrokerNeeds) {
  struct Case {
    const char *what;
    QList<QPoint> in, out;
    std::vector<QRect> spans;
  };
  const std::vector<Case> cases = {
      {"few points stay",
       {{0, 5}, {0, 9}, {1, 2}, {1, 4}, {1, 3}},
       {{0, 5}, {0, 9}, {1, 2}, {1, 4}, {1, 3}},
       {}},
      {"repeats go", {{0, 5}, {0, 5}, {0, 5}, {1, 2}}, {{0, 5}, {1, 2}}, {}},
      {"but a still last segment stays",
       {{0, 5}, {0, 5}, {1, 2}, {1, 2}, {1, 2}},
       {{0, 5}, {1, 2}, {1, 2}},
       {}},
      {"a run keeps its ends, the way it leaves and comes in, and its last segment; a turn at the "
       "lowest row inside it paints that row",
       {{3, 5}, {3, 7}, {3, 1}, {3, 6}, {3, 9}, {3, 4}, {3, 5}, {3, 6}},
       {{3, 5}, {3, 6}, {3, 4}, {3, 5}, {3, 6}},
       {QRect(3, 1, 1, 9)}},
      {"a lowest row only at an end is left to the segments",
       {{3, 9}, {3, 7}, {3, 1}, {3, 6}, {3, 4}},
       {{3, 9}, {3, 8}, {3, 5}, {3, 6}, {3, 4}},
       {QRect(3, 1, 1, 8)}},
      {"a dense run between sparse points",
       {{0, 0}, {5, 1}, {5, 2}, {5, 8}, {5, 3}, {5, 7}, {5, 4}, {5, 6}, {9, 0}},
       {{0, 0}, {5, 1}, {5, 2}, {5, 5}, {5, 4}, {5, 6}, {9, 0}},
       {QRect(5, 1, 1, 8)}},
  };
  for (const Case &c : cases) {
    QList<QPoint> points = c.in;
    std::vector<ColumnSpan> spans;
    ThinPolylineColumns(points, spans);
    EXPECT_EQ(points, c.out) << c.what;
    std::vector<QRect> rects;
    rects.reserve(spans.size());
    for (const ColumnSpan &span : spans)
      rects.emplace_back(span.x, span.top, 1, span.bottom - span.top + 1);
    EXPECT_EQ(rects, c.spans) << c.what;
  }
}

} // namespace
