// Paint and sweep costs of the graphs. Run: build/benchmarks/graph_benchmark
#include "graph/DrawContext.h"
#include "graph/RealTimeGraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<float> Wave(int count) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    v[static_cast<size_t>(i)] = static_cast<float>(40 * std::sin(i * 0.49));
  return v;
}

std::vector<float> Noise(int count) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    v[static_cast<size_t>(i)] =
        static_cast<float>((static_cast<unsigned>(i) * 2654435761u >> 20) % 91) - 45.0f;
  return v;
}

std::vector<float> Signal(int which) { return which == 0 ? Wave(16384) : Noise(16384); }

// The series' points as the graph places them in a 1000 x 300 image.
std::vector<QPoint> SeriesPoints(const std::vector<float> &data) {
  CGraph graph;
  graph.SetYMin(-50, 0);
  graph.SetYMax(50, 0);
  const GraphLayout l = ComputeLayout(1000, 300);
  const int n = static_cast<int>(data.size());
  std::vector<QPoint> points;
  for (int i = 0; i < n; ++i) {
    double percent = 0;
    const double value = data[static_cast<size_t>(i)];
    graph.ToPercent(&percent, &value, 1);
    points.emplace_back(graph.SeriesX(l, i, n), CGraph::SeriesY(l, percent));
  }
  return points;
}

QPen LinePen() {
  QPen pen{QColor(Qt::black)};
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// The whole graph: background, grid, labels, frame and the series.
void PaintGraph16384(benchmark::State &state) {
  CGraph graph;
  graph.SetYMin(-50, 0);
  graph.SetYMax(50, 0);
  const auto data = Signal(static_cast<int>(state.range(0)));
  graph.SetData(data.data(), 16384);
  QImage image(1000, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    CImageDrawContext dc(image);
    graph.DrawGraph(dc, 1000, 300);
  }
}
BENCHMARK(PaintGraph16384)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

// The series alone, as the graph draws it: its points through the drawing
// context, which thins each pixel column to the points that paint.
void SeriesThroughContext16384(benchmark::State &state) {
  const auto points = SeriesPoints(Signal(static_cast<int>(state.range(0))));
  QImage image(1000, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    CImageDrawContext dc(image);
    dc.SelectPen(CDrawContext::PenStyle::Solid, qRgb(0, 0, 0));
    dc.MoveTo(points[0].x(), points[0].y());
    for (size_t i = 1; i < points.size(); ++i)
      dc.LineTo(points[i].x(), points[i].y());
    dc.RestorePen();
  }
}
BENCHMARK(SeriesThroughContext16384)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("noise")
    ->Unit(benchmark::kMillisecond);

// A floor: one QPainter polyline of every point.
void PolylineFloor16384(benchmark::State &state) {
  const auto points = SeriesPoints(Signal(static_cast<int>(state.range(0))));
  QImage image(1000, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setPen(LinePen());
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
  }
}
BENCHMARK(PolylineFloor16384)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

// Each pixel column's lowest and highest point, in the order of the columns.
void ColumnExtremes(const std::vector<QPoint> &points, std::vector<QPoint> &out) {
  out.clear();
  for (size_t i = 0; i < points.size();) {
    int low = points[i].y(), high = low;
    size_t j = i;
    for (; j < points.size() && points[j].x() == points[i].x(); ++j) {
      low = std::min(low, points[j].y());
      high = std::max(high, points[j].y());
    }
    out.emplace_back(points[i].x(), low);
    out.emplace_back(points[i].x(), high);
    i = j;
  }
}

// The per-column floor: each pixel column's min..max as one vertical span,
// joined to the next column, as one polyline (a different picture: only the
// cost counts).
void ColumnFloor16384(benchmark::State &state) {
  const auto points = SeriesPoints(Signal(static_cast<int>(state.range(0))));
  QImage image(1000, 300, QImage::Format_RGB32);
  std::vector<QPoint> spans;
  for (auto _ : state) {
    ColumnExtremes(points, spans);
    QPainter painter(&image);
    painter.setPen(LinePen());
    painter.drawPolyline(spans.data(), static_cast<int>(spans.size()));
  }
}
BENCHMARK(ColumnFloor16384)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

// The same spans as one-pixel-wide rectangles: no stroker at all.
void ColumnRectsFloor16384(benchmark::State &state) {
  const auto points = SeriesPoints(Signal(static_cast<int>(state.range(0))));
  QImage image(1000, 300, QImage::Format_RGB32);
  std::vector<QPoint> spans;
  for (auto _ : state) {
    ColumnExtremes(points, spans);
    QPainter painter(&image);
    for (size_t k = 0; k < spans.size(); k += 2)
      painter.fillRect(spans[k].x(), spans[k].y(), 1, spans[k + 1].y() - spans[k].y() + 1,
                       Qt::black);
  }
}
BENCHMARK(ColumnRectsFloor16384)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

void RealTimeSetData128(benchmark::State &state) {
  CRealTimeGraph graph;
  graph.SetBufferSize(static_cast<int>(state.range(0)), 0);
  const auto frame = Wave(128);
  for (auto _ : state)
    graph.SetData(frame.data(), 128);
}
BENCHMARK(RealTimeSetData128)->Arg(3840)->Arg(15360)->Arg(1843200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
