#include "graph/RealTimeGraph.h"

#include "graph/GraphModel.h"

#include <algorithm>
#include <limits>

namespace {

constexpr QRgb MARKER_COLOR = qRgb(190, 0, 150);

} // namespace

CRealTimeGraph::CRealTimeGraph(QWidget *parent) : CGraph(parent) { ResetBuffer(m_nBufferSize); }

CRealTimeGraph::~CRealTimeGraph() = default;

void CRealTimeGraph::ResetBuffer(int size) {
  m_buffer.assign(static_cast<size_t>(std::max(size, 0)), GRAPH_NO_DATA);
  m_nWritePos = 0;
  m_markers.clear();
  m_shownCurrent = false;
}

void CRealTimeGraph::AppendSamples(const float *values, int count) {
  m_shownCurrent = false;
  if (m_buffer.empty())
    return; // a buffer of no samples has no place to write to
  const int size = static_cast<int>(m_buffer.size());
  std::erase_if(m_markers, [&](const SweepMarker &marker) {
    return count >= size || (marker.position - m_nWritePos + size) % size < count;
  });
  for (int i = 0; i < count; ++i) {
    m_buffer[static_cast<size_t>(m_nWritePos)] = values[i];
    if (++m_nWritePos >= m_nBufferSize)
      m_nWritePos = 0;
  }
}

void CRealTimeGraph::SetData(const float *values, int count) {
  const bool current = m_shownCurrent;
  const int from = m_nWritePos;
  AppendSamples(values, count);
  const int size = m_nBufferSize;
  const int gap = static_cast<int>(size * 0.01);
  // A frame touches its own samples, the gap it fills and the gap after it:
  // only their points change, so a frame costs the same at any time range.
  if (current && count >= 0 && count + gap < size && static_cast<int>(m_buffer.size()) == size &&
      Data() != nullptr && DataCount() == ThinningOf(size).count) {
    RefreshKeptPoints(from, count + gap, gap);
    m_shownCurrent = true;
    Invalidate(true);
    return;
  }
  RefreshShownSeries();
}

float CRealTimeGraph::ShownAt(int i, int gap) const {
  const int size = m_nBufferSize;
  return (i - m_nWritePos + size) % size < gap ? GRAPH_NO_DATA : m_buffer[static_cast<size_t>(i)];
}

void CRealTimeGraph::RefreshKeptPoints(int from, int n, int gap) {
  const int size = m_nBufferSize;
  const Thinning thinning = ThinningOf(size);
  double *kept = MutableData();
  // The ring's stretch as at most two straight ones, visiting only the
  // indices whose points are kept (every step-th).
  const int spans[2][2] = {{from, std::min(from + n, size)}, {0, std::max(from + n - size, 0)}};
  for (const auto &span : spans) {
    const int first = (span[0] + thinning.step - 1) / thinning.step * thinning.step;
    for (int i = first; i < span[1]; i += thinning.step)
      if (i / thinning.step < thinning.count)
        kept[i / thinning.step] = static_cast<double>(ShownAt(i, gap));
  }
}

void CRealTimeGraph::RefreshShownSeries() {
  if (m_buffer.empty())
    return;
  std::vector<float> shown(static_cast<size_t>(m_nBufferSize));
  BuildShownSeries(shown.data(), m_nBufferSize);
  CGraph::SetData(shown.data(), m_nBufferSize);
  m_shownCurrent = true;
}

void CRealTimeGraph::BuildShownSeries(float *out, int count) const {
  std::copy_n(m_buffer.begin(), count, out);
  const int gap = static_cast<int>(count * 0.01);
  for (int k = 0, i = m_nWritePos; k < gap; ++k, i = (i + 1) % count)
    out[i] = GRAPH_NO_DATA;
}

void CRealTimeGraph::SetBufferSize(int samples, int redraw) {
  m_nBufferSize = samples;
  ResizeBuffer();
  if (redraw == 1)
    RefreshShownSeries();
}

void CRealTimeGraph::AddMarker(int samplesBeforeEnd, const QString &label) {
  const int size = static_cast<int>(m_buffer.size());
  if (size == 0 || samplesBeforeEnd < 0 || samplesBeforeEnd >= size)
    return;
  m_markers.push_back({(m_nWritePos - samplesBeforeEnd + size) % size, label});
  Invalidate(false);
}

void CRealTimeGraph::DrawOverlay(CDrawContext &dc, int width, int height) const {
  if (m_markers.empty())
    return;
  const GraphLayout l = ComputeLayout(width, height);
  const int th = std::clamp(l.top / 3, 8, 13);
  dc.SelectPen(CDrawContext::PenStyle::Solid, MARKER_COLOR);
  dc.SelectFont(th);
  dc.SetTextColor(MARKER_COLOR);
  // The lines first and the labels over them, so that no label is cut by
  // the next marker's line; from left to right, a label that would run
  // into one before it goes a row lower.
  std::vector<std::pair<int, const QString *>> placed;
  for (const SweepMarker &marker : m_markers) {
    const int x = SeriesX(l, marker.position, static_cast<int>(m_buffer.size()));
    dc.MoveTo(x, l.top);
    dc.LineTo(x, l.bottom);
    placed.emplace_back(x, &marker.label);
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  const int rowHeight = th + 2;
  const int rows = std::max(1, (l.bottom - l.top - 2) / rowHeight);
  std::vector<int> rowEnds(static_cast<size_t>(rows), std::numeric_limits<int>::min());
  for (const auto &[x, label] : placed) {
    const int left = x + 3;
    size_t row = 0;
    while (row + 1 < rowEnds.size() && rowEnds[row] > left)
      ++row;
    dc.TextOut(left, l.top + 2 + static_cast<int>(row) * rowHeight, *label);
    rowEnds[row] = left + dc.TextWidth(*label) + 2;
  }
  dc.RestoreFont();
  dc.RestorePen();
}

void CRealTimeGraph::ResizeBuffer() {
  m_markers.clear(); // their places change with the size
  m_shownCurrent = false;
  if (m_nBufferSize < 1) {
    // No samples fit: the sweep is empty until a usable size comes.
    m_buffer.clear();
    m_nWritePos = 0;
    return;
  }
  const std::vector<float> old = m_buffer;
  const int size = static_cast<int>(old.size());
  int first = 0;
  if (m_nBufferSize < size) {
    const int b = m_nWritePos / m_nBufferSize;
    m_nWritePos -= b * m_nBufferSize;
    first = b * m_nBufferSize;
  }
  m_buffer.assign(old.begin() + first, old.begin() + first + m_nWritePos);
  m_buffer.resize(static_cast<size_t>(m_nBufferSize), GRAPH_NO_DATA);
}

void CRealTimeGraph::ClearData() {
  ResetBuffer(m_nBufferSize);
  CGraph::ClearData();
}
