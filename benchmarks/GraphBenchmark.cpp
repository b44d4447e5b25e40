// Paint and sweep costs of the graphs. Run: build/benchmarks/graph_benchmark
#include "graph/DrawContext.h"
#include "graph/RealTimeGraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

std::vector<float> Wave(int count) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    v[static_cast<size_t>(i)] = static_cast<float>(40 * std::sin(i * 0.49));
  return v;
}

void PaintGraph16384(benchmark::State &state) {
  CGraph graph;
  graph.SetYMin(-50, 0);
  graph.SetYMax(50, 0);
  const auto data = Wave(16384);
  graph.SetData(data.data(), 16384);
  QImage image(1000, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    CImageDrawContext dc(image);
    graph.DrawGraph(dc, 1000, 300);
  }
}
BENCHMARK(PaintGraph16384)->Unit(benchmark::kMillisecond);

// The floor: one polyline of the same points into the same image.
void PolylineFloor16384(benchmark::State &state) {
  const auto data = Wave(16384);
  const GraphLayout l = ComputeLayout(1000, 300);
  std::vector<QPoint> points;
  points.reserve(16384);
  for (int i = 0; i < 16384; ++i)
    points.emplace_back(
        l.left + static_cast<int>(850.0 / 16383 * i),
        static_cast<int>(static_cast<float>(l.bottom) -
                         static_cast<float>(l.plotH) * (data[static_cast<size_t>(i)] + 50) / 100));
  QImage image(1000, 300, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
  }
}
BENCHMARK(PolylineFloor16384)->Unit(benchmark::kMillisecond);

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
