#pragma once

#include "graph/Graph.h"

#include <vector>

// A sweep display: a fixed number of samples spans the plot width; new
// samples are written left to right and the write position jumps back to the
// left end, with a short blank gap right of the newest sample.
class CRealTimeGraph : public CGraph {
public:
  static constexpr int DEFAULT_BUFFER_SIZE = 3840;

  explicit CRealTimeGraph(QWidget *parent = nullptr);
  ~CRealTimeGraph() override;

  void SetData(const float *values, int count) override;
  void ClearData() override;
  void SetBufferSize(int samples, int redraw);

  int BufferSize() const { return m_nBufferSize; }
  int WritePos() const { return m_nWritePos; }
  const std::vector<float> &Buffer() const { return m_buffer; }

  void ResetBuffer(int size);
  void AppendSamples(const float *values, int count);
  void ResizeBuffer();
  void BuildShownSeries(float *out, int count) const;
  // Hands the whole shown series (the buffer with its gap) to the graph.
  void RefreshShownSeries();

  // A marker line with a label, `samplesBeforeEnd` samples before the newest
  // one written; it sweeps away with the samples it stands at.
  struct SweepMarker {
    int position; // in the buffer
    QString label;
  };
  void AddMarker(int samplesBeforeEnd, const QString &label);
  const std::vector<SweepMarker> &Markers() const { return m_markers; }

protected:
  void DrawOverlay(CDrawContext &dc, int width, int height) const override;

private:
  // The shown value at buffer index `i`: the sample, or no data in the gap.
  float ShownAt(int i, int gap) const;
  // Renews the kept points that stand for buffer indices [from, from + n).
  void RefreshKeptPoints(int from, int n, int gap);

  int m_nBufferSize = DEFAULT_BUFFER_SIZE;
  // The graph's points are those of the buffer as it is; a frame then
  // changes only the points of its samples and of the gap.
  bool m_shownCurrent = false;
  int m_nWritePos = 0;
  std::vector<float> m_buffer;
  std::vector<SweepMarker> m_markers;
};
