// CGraph: the model arithmetic, the drawing steps through a recorder, and one
// real render into an image.
#include "graph/Graph.h"
#include "RecordingDrawContext.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A graph that counts its repaint requests.
class CountingGraph : public CGraph {
public:
  int repaints = 0, erases = 0;

protected:
  // Counts each request before passing it on to CGraph, so the base class still does its own work;
  // erases grows only when the flag is true.
  void Invalidate(bool erase) override {
    ++repaints;
    erases += erase;
    CGraph::Invalidate(erase);
  }
};

// Draws into a recorder instead of an image, so tests can check coordinates, texts and colours as
// exact values. The graph is const here, so one graph can be rendered repeatedly.
CRecordingDrawContext Render(const CGraph &graph, int w, int h) {
  CRecordingDrawContext dc;
  graph.DrawGraph(dc, w, h);
  return dc;
}

// Keeps the solid lines of one colour in drawing order. The style test matters because the dotted
// grid has the same dark green as the frame. Marker and series are both black, so a black query
// returns the marker first.
std::vector<CRecordingDrawContext::Line> LinesOf(const CRecordingDrawContext &dc, QRgb color) {
  std::vector<CRecordingDrawContext::Line> result;
  for (const auto &line : dc.lines)
    if (line.color == color && line.style == CDrawContext::PenStyle::Solid)
      result.push_back(line);
  return result;
}

// The side margins are 7.5 % of the width and the top and bottom margins 10 % of the height: 400 x
// 200 gives 30 and 20, leaving a plot of 340 x 160.
TEST(GraphModel, Layout) {
  const GraphLayout a = ComputeLayout(400, 200);
  EXPECT_EQ(a.left, 30);
  EXPECT_EQ(a.top, 20);
  EXPECT_EQ(a.plotW, 340);
  EXPECT_EQ(a.plotH, 160);
  EXPECT_EQ(a.right, 370);
  EXPECT_EQ(a.bottom, 180);
  const GraphLayout b = ComputeLayout(1000, 300);
  EXPECT_EQ(b.left, 75);
  EXPECT_EQ(b.top, 30);
  EXPECT_EQ(b.plotW, 850);
  EXPECT_EQ(b.plotH, 240);
}

TEST(GraphModel, ThinningOfSetData) {
  struct Case {
    int count, step, stored;
  };
  // Up to 16384 samples are stored as they are. Beyond that the step is count / 16384 rounded up,
  // and the stored count is count / step rounded down: 1843200 / 16384 = 112.5 gives step 113 and
  // 16311 values.
  for (const Case &c : {Case{0, 1, 0}, Case{3840, 1, 3840}, Case{16384, 1, 16384},
                        Case{16385, 2, 8192}, Case{38400, 3, 12800}, Case{1843200, 113, 16311}}) {
    SCOPED_TRACE(c.count);
    std::vector<float> data(static_cast<size_t>(c.count));
    // Each sample holds its own index, so a stored value tells which source sample was kept. Float
    // represents all these integers exactly.
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<float>(i);
    CGraph graph;
    graph.SetData(data.data(), c.count);
    ASSERT_EQ(graph.DataCount(), c.stored);
    // Probes a handful of positions across the stored data; the lower bound of 1 keeps the loop
    // advancing when fewer than seven values are stored.
    for (int i = 0; i < c.stored; i += std::max(1, c.stored / 7))
      EXPECT_EQ(graph.Data()[i], static_cast<double>(i) * c.step);
  }
}

TEST(GraphModel, ToPercent) {
  CGraph graph;
  graph.SetYMin(-200, 0);
  graph.SetYMax(200, 0);
  // Values map linearly from the y range to 0..100 and are clamped at both ends: 100 gives (100 +
  // 200) / 400 = 75 %, while 250 and -300 land on the edges. The no-data mark must survive the
  // conversion, or gaps would be drawn as values.
  const double src[] = {200, 250, -300, 0, 100, GRAPH_NO_DATA};
  double dst[6];
  graph.ToPercent(dst, src, 6);
  EXPECT_EQ(dst[0], 100);
  EXPECT_EQ(dst[1], 100);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[3], 50);
  EXPECT_EQ(dst[4], 75);
  EXPECT_TRUE(IsNoData(dst[5]));
}

TEST(GraphModel, ScaleValues) {
  CGraph graph;
  graph.SetYMin(-200, 0);
  graph.SetYMax(200, 0);
  graph.SetXMax(30, 0);
  graph.SetXDivisions(5, 0);
  // Y labels run from the top down, in quarters of the range: 400 / 4 = 100 per step.
  const double ys[] = {200, 100, 0, -100, -200};
  for (int i = 0; i < 5; ++i)
    EXPECT_DOUBLE_EQ(graph.ScaleValueY(i), ys[i]);
  // Five inner divisions make six intervals and so seven labels, 30 / 6 = 5 apart.
  for (int j = 0; j < 7; ++j)
    EXPECT_DOUBLE_EQ(graph.ScaleValueX(j), 5.0 * j);
  const GraphLayout l = ComputeLayout(1000, 300);
  EXPECT_EQ(graph.ZeroLineY(l), l.top + l.plotH / 2);
  // Zero is now below the range 10..50, so its line rests on the bottom edge of the plot.
  graph.SetYMin(10, 0);
  graph.SetYMax(50, 0);
  EXPECT_EQ(graph.ZeroLineY(l), l.bottom);
}

TEST(GraphModel, RedrawFlagAndEraseRequests) {
  CountingGraph graph;
  graph.SetTitle("a", 0);
  // Only a flag of 1 asks for a repaint in this test: 0 and 2 both store the value silently.
  graph.SetYMax(5, 2);
  EXPECT_EQ(graph.repaints, 0);
  EXPECT_EQ(graph.Title(), "a");
  EXPECT_EQ(graph.YMax(), 5);
  graph.SetMarkerPos(0.5, 1);
  EXPECT_EQ(graph.repaints, 1);
  EXPECT_EQ(graph.erases, 0);
  const float data[] = {1, 2};
  graph.SetData(data, 2);
  EXPECT_EQ(graph.erases, 1); // only SetData asks for the erase
  graph.ClearData();
  // SetData and ClearData take no flag and each request one repaint, which makes three together
  // with the marker.
  EXPECT_EQ(graph.repaints, 3);
  EXPECT_EQ(graph.erases, 1);
  EXPECT_EQ(graph.Data(), nullptr);
}

TEST(GraphRender, StepOrderAndColours) {
  CGraph graph;
  const float data[] = {0, 1};
  graph.SetData(data, 2);
  const auto dc = Render(graph, 400, 200);
  // Reduces the log to pens, fills and fonts, leaving the order of the drawing steps without their
  // coordinates.
  const std::vector<QString> pens = [&] {
    std::vector<QString> p;
    for (const QString &entry : dc.log)
      if (entry.startsWith("pen") || entry.startsWith("fill") || entry.startsWith("font"))
        p.push_back(entry);
    return p;
  }();
  // The order decides what covers what: background, dotted grid, red zero line, black marker,
  // green frame, then the black series on top of them.
  const std::vector<QString> expected = {"fill 0 0 400 200 fff0f0f0",
                                         "pen dot ff006400",
                                         "font 6",
                                         "font 12",
                                         "pen solid ffff0000",
                                         "pen solid ff000000",
                                         "pen solid ff006400",
                                         "pen solid ff000000",
                                         "font 12"};
  EXPECT_EQ(pens, expected);
}

TEST(GraphRender, WorkedExample1000x300) {
  CGraph graph;
  graph.SetXDivisions(5, 0);
  graph.SetXMax(30, 0);
  graph.SetTitle("ABCDE", 0);
  const auto dc = Render(graph, 1000, 300);
  std::vector<int> leftY, bottomX;
  for (const auto &t : dc.texts) {
    // The left labels are picked by position, font height and their length of five characters. The
    // title is five characters long too, so it is excluded by name.
    if (t.x == 20 && t.fontHeight == 18 && t.text.size() == 5 && t.text != "ABCDE")
      leftY.push_back(t.y);
    if (t.y == 279) {
      bottomX.push_back(t.x);
      EXPECT_EQ(t.fontHeight, 18);
      EXPECT_EQ(t.color, qRgb(0, 100, 0));
    }
  }
  // Labels are centred on their grid rows: half the font height, 9, is taken from 30, 90, 150, 210
  // and 270.
  EXPECT_EQ(leftY, (std::vector<int>{21, 81, 141, 201, 261}));
  // Columns lie 850 / 6 = 141.67 apart from x 75 and are truncated before 9 is subtracted: 75 +
  // 141.67 becomes 216, and the label starts at 207.
  EXPECT_EQ(bottomX, (std::vector<int>{66, 207, 349, 491, 632, 774, 916}));
  const auto find = [&](const QString &text) {
    return *std::find_if(dc.texts.begin(), dc.texts.end(),
                         [&](const auto &t) { return t.text == text; });
  };
  const auto yUnit = find("[y]"), xUnit = find("[x]"), title = find("ABCDE");
  EXPECT_EQ(std::tie(yUnit.x, yUnit.y, yUnit.fontHeight), std::make_tuple(75, 12, 18));
  EXPECT_EQ(std::tie(xUnit.x, xUnit.y), std::make_tuple(925, 252));
  EXPECT_EQ(std::tie(title.x, title.y, title.fontHeight), std::make_tuple(464, 6, 18));
  EXPECT_EQ(title.color, qRgb(100, 100, 100));

  // Grid: horizontal lines bottom first, vertical lines rightmost first.
  std::vector<int> gridY, gridX;
  for (const auto &line : dc.lines) {
    if (line.style != CDrawContext::PenStyle::Dot)
      continue;
    if (line.y0 == line.y1)
      gridY.push_back(line.y0);
    else
      gridX.push_back(line.x0);
  }
  // Only inner lines belong to the grid; the rows 30 and 270 and the columns 75 and 925 are left
  // to the frame.
  EXPECT_EQ(gridY, (std::vector<int>{210, 150, 90}));
  EXPECT_EQ(gridX, (std::vector<int>{783, 641, 500, 358, 216}));
  // Frame: from the top-left corner round and back.
  const auto frame = LinesOf(dc, qRgb(0, 100, 0));
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(std::tie(frame[0].x0, frame[0].y0, frame[0].x1, frame[0].y1),
            std::make_tuple(75, 30, 75, 270));
  EXPECT_EQ(std::tie(frame[3].x1, frame[3].y1), std::make_tuple(75, 30));
  const auto zero = LinesOf(dc, qRgb(255, 0, 0));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(std::tie(zero[0].x0, zero[0].y0, zero[0].x1), std::make_tuple(75, 150, 925));
}

TEST(GraphRender, SmallWindowsDropTexts) {
  CGraph graph;
  // The side margin is truncated, so one pixel of width decides: 107 * 0.075 gives 8 and 106 *
  // 0.075 gives 7, where the scale labels disappear but units and title may stay.
  EXPECT_EQ(Render(graph, 107, 300).texts.size() > 2, true); // left is 8: labels shown
  const auto narrow = Render(graph, 106, 300);               // left is 7: none
  for (const auto &t : narrow.texts)
    EXPECT_TRUE(t.text == "[x]" || t.text == "[y]" || t.text == graph.Title())
        << t.text.toStdString();
  EXPECT_TRUE(Render(graph, 400, 19).texts.empty()); // top is 1
}

TEST(GraphRender, SeriesWithGaps) {
  CGraph graph;
  const float n = GRAPH_NO_DATA;
  // A line needs two neighbouring values. Indices 2-3 give one segment and 5-6-7 give two, so with
  // the marker there are four black lines.
  const float data[] = {n, n, 0.5f, 0.5f, n, 0.0f, 0.0f, 0.0f, n, 1.0f};
  graph.SetData(data, 10);
  const auto series = LinesOf(Render(graph, 1000, 300), qRgb(0, 0, 0));
  // Marker first (x 75), then the pieces 2-3 and 5-6-7; the lone last value leaves no mark.
  ASSERT_EQ(series.size(), 4u);
  const GraphLayout l = ComputeLayout(1000, 300);
  EXPECT_EQ(series[1].x0, graph.SeriesX(l, 2, 10));
  EXPECT_EQ(series[1].x1, graph.SeriesX(l, 3, 10));
  EXPECT_EQ(series[1].y0, 90); // 75 % of 240 above the bottom at 270
  EXPECT_EQ(series[2].x0, graph.SeriesX(l, 5, 10));
  EXPECT_EQ(series[3].x1, graph.SeriesX(l, 7, 10));

  const float none[] = {n, n, n};
  graph.SetData(none, 3);
  const auto empty = Render(graph, 1000, 300);
  EXPECT_EQ(LinesOf(empty, qRgb(0, 0, 0)).size(), 1u); // the marker only
  EXPECT_EQ(LinesOf(empty, qRgb(255, 0, 0)).size(), 1u);
}

TEST(GraphRender, NoInnerXDivisions) {
  CGraph graph;
  // Without inner divisions only the labels at the two ends of the x axis remain; 279 is their row
  // at this window size.
  graph.SetXDivisions(0, 0);
  int bottomLabels = 0;
  for (const auto &t : Render(graph, 1000, 300).texts)
    bottomLabels += t.y == 279;
  EXPECT_EQ(bottomLabels, 2);
}

TEST(GraphRender, OpenCasesDoNotFail) {
  CGraph graph;
  graph.SetTitle("", 0);
  // Equal limits leave a range of zero, which a plain division by the range could not handle. The
  // empty title must not be recorded as an empty text either.
  graph.SetYMin(3, 0);
  graph.SetYMax(3, 0);
  const float one[] = {3.0f};
  graph.SetData(one, 1);
  const auto dc = Render(graph, 300, 200);
  for (const auto &t : dc.texts)
    EXPECT_FALSE(t.text.isEmpty());
  const float two[] = {1.0f, 5.0f};
  graph.SetData(two, 2); // a zero range puts values on the edge they passed
  const auto lines = LinesOf(Render(graph, 1000, 300), qRgb(0, 0, 0));
  // The last black line is the series: 1 is below the limit 3 and goes to the bottom edge, 5 is
  // above it and goes to the top.
  EXPECT_EQ(lines.back().y0, 270);
  EXPECT_EQ(lines.back().y1, 30);
}

TEST(GraphRender, RealPixels) {
  CGraph graph;
  graph.SetYMin(-1, 0);
  graph.SetYMax(1, 0);
  graph.SetMarkerPos(0.5, 0);
  std::vector<float> data(101, 0.5f);
  for (int i = 40; i < 60; ++i)
    data[static_cast<size_t>(i)] = GRAPH_NO_DATA;
  graph.SetData(data.data(), static_cast<int>(data.size()));
  QImage image(1000, 300, QImage::Format_RGB32);
  {
    // The inner scope destroys the drawing context before any pixel is read from the image.
    CImageDrawContext dc(image);
    graph.DrawGraph(dc, 1000, 300);
  }
  const GraphLayout l = ComputeLayout(1000, 300);
  // The value 0.5 in the range -1..1 is 75 %, which is row 90. An inner grid line runs there too,
  // so the gap is checked below as not black rather than as background.
  const int seriesY = CGraph::SeriesY(l, 75);
  EXPECT_EQ(image.pixel(5, 5), qRgb(240, 240, 240));
  EXPECT_EQ(image.pixel(l.left, 200), qRgb(0, 100, 0));              // frame
  EXPECT_EQ(image.pixel(300, l.top + l.plotH / 2), qRgb(255, 0, 0)); // 0 line
  EXPECT_EQ(image.pixel(200, seriesY), qRgb(0, 0, 0));               // series
  EXPECT_EQ(image.pixel(l.left + l.plotW / 2, 200), qRgb(0, 0, 0));  // marker
  // With 101 samples across 850 pixels, x 475 falls well inside the missing samples 40 to 59 and
  // clear of the marker at x 500.
  EXPECT_NE(image.pixel(475, seriesY), qRgb(0, 0, 0));               // the gap
  // A grid line is dotted: green and grey pixels alternate along it.
  int green = 0, grey = 0;
  // Row 210 is the lowest inner grid line. Counting both colours over 30 pixels keeps the check
  // independent of where the dots begin.
  for (int x = 100; x < 130; ++x) {
    green += image.pixel(x, 210) == qRgb(0, 100, 0);
    grey += image.pixel(x, 210) == qRgb(240, 240, 240);
  }
  EXPECT_GT(green, 5);
  EXPECT_GT(grey, 5);
}

} // namespace
