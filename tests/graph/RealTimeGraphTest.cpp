// CRealTimeGraph: the sweep buffer, its gap and its resizing.
#include "graph/RealTimeGraph.h"
#include "RecordingDrawContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Consecutive values let a sample name its own place: in Ramp(600, 0) element i holds i, so a
// value read back from the buffer tells which sample was written there.
std::vector<float> Ramp(int count, float first = 1.0f) {
  std::vector<float> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Indices of the shown series that hold no data.
std::vector<int> Blank(const CRealTimeGraph &graph) {
  std::vector<int> result;
  // Walks upwards, so the result is in ascending order and can be compared directly with a sorted
  // list.
  for (int i = 0; i < graph.DataCount(); ++i)
    if (IsNoData(graph.Data()[i]))
      result.push_back(i);
  return result;
}

// Both ends are included: Range(10, 47) has 38 entries. A start above the end gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i)
    v.push_back(i);
  return v;
}

TEST(RealTimeGraph, NewGraph) {
  CRealTimeGraph graph;
  EXPECT_EQ(graph.BufferSize(), 3840);
  EXPECT_EQ(graph.WritePos(), 0);
  ASSERT_EQ(graph.Buffer().size(), 3840u);
  EXPECT_TRUE(std::all_of(graph.Buffer().begin(), graph.Buffer().end(),
                          [](float v) { return v == GRAPH_NO_DATA; }));
  // The buffer exists from the start, but the shown series is null until something builds it.
  EXPECT_EQ(graph.Data(), nullptr);
}

// The gap widths expected here fit one hundredth of the buffer size, rounded down: 38 slots of
// 3840, 2 of 256 and none of 99.
TEST(RealTimeGraph, GapRightOfTheNewestSample) {
  struct Case {
    int bufferSize, startPos, samples;
    std::vector<int> gap;
  };
  // With 3830 samples written, 10 slots are left before the end, so the other 28 of the 38 fall at
  // the start, 0 to 27.
  std::vector<int> wrapGap = Range(3830, 3839);
  const std::vector<int> head = Range(0, 27);
  wrapGap.insert(wrapGap.end(), head.begin(), head.end());
  // The third case fills the buffer exactly: the write position is back at 0 and the gap hides the
  // oldest samples, 0 to 37.
  const Case cases[] = {
      {3840, 0, 10, Range(10, 47)},   {3840, 0, 3830, wrapGap}, {3840, 0, 3840, Range(0, 37)},
      {256, 0, 100, Range(100, 101)}, {99, 0, 50, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bufferSize);
    CRealTimeGraph graph;
    graph.SetBufferSize(c.bufferSize, 0);
    const auto samples = Ramp(c.samples);
    graph.SetData(samples.data(), c.samples);
    ASSERT_EQ(graph.DataCount(), c.bufferSize);
    EXPECT_EQ(graph.WritePos(), c.samples % c.bufferSize);
    // Blank: the gap, plus whatever was never written.
    std::vector<int> expected = c.gap;
    // Slots of the gap that were never written are in the list already and must not be added
    // twice: after 3830 samples the slots 3830 to 3839 are both.
    for (int i = c.samples; i < c.bufferSize; ++i)
      if (std::find(expected.begin(), expected.end(), i) == expected.end())
        expected.push_back(i);
    // The wrapped gap lists 3830 before 0, while Blank returns ascending indices.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Blank(graph), expected);
    // The gap is in the shown series only.
    for (int i = 0; i < std::min(c.samples, c.bufferSize); ++i)
      ASSERT_NE(graph.Buffer()[static_cast<size_t>(i)], GRAPH_NO_DATA);
  }
}

TEST(RealTimeGraph, AppendWrapsMoreThanOnce) {
  CRealTimeGraph graph;
  graph.SetBufferSize(256, 0);
  const auto samples = Ramp(600, 0);
  graph.AppendSamples(samples.data(), 600);
  EXPECT_EQ(graph.WritePos(), 600 % 256);
  // 600 samples make two full passes of 256 and 88 slots of a third, which starts with sample 512
  // and ends with 599 in slot 87.
  EXPECT_EQ(graph.Buffer()[0], 512.0f);
  EXPECT_EQ(graph.Buffer()[87], 599.0f);
  // Slot 88 is the next to be written, so it still holds the second pass: 256 + 88 = 344.
  EXPECT_EQ(graph.Buffer()[88], 344.0f);
}

TEST(RealTimeGraph, Resize) {
  struct Case {
    int from, pos, to;
    int posAfter;
    int keptFrom; // buffer index that lands at 0
  };
  // The sweep goes on as if the buffer had always had the new size. At position 5000 a cut to 3840
  // gives 5000 - 3840 = 1160, and what was at 3840 moves to 0. A position that fits the new size
  // stays where it is.
  for (const Case &c : {Case{3840, 1000, 7680, 1000, 0}, Case{7680, 5000, 3840, 1160, 3840},
                        Case{7680, 1000, 3840, 1000, 0}, Case{3840, 1000, 3840, 1000, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " at " << c.pos);
    CRealTimeGraph graph;
    graph.SetBufferSize(c.from, 0);
    const auto all = Ramp(c.from, 0);
    // Exactly one buffer length brings the write position back to 0 and leaves data in every slot.
    // Without it the slots beyond the position would be blank anyway, and the last check would
    // prove nothing.
    graph.AppendSamples(all.data(), c.from); // a full older sweep
    const auto current = Ramp(c.pos, 0);
    graph.AppendSamples(current.data(), c.pos);
    graph.SetBufferSize(c.to, 0);
    EXPECT_EQ(graph.WritePos(), c.posAfter);
    ASSERT_EQ(graph.Buffer().size(), static_cast<size_t>(c.to));
    for (int i = 0; i < c.posAfter; ++i)
      ASSERT_EQ(graph.Buffer()[static_cast<size_t>(i)], static_cast<float>(c.keptFrom + i));
    // The older sweep is dropped from the write position on, even when the size stays the same, as
    // in the last case.
    for (int i = c.posAfter; i < c.to; ++i)
      ASSERT_EQ(graph.Buffer()[static_cast<size_t>(i)], GRAPH_NO_DATA) << i;
  }
}

TEST(RealTimeGraph, RedrawFlagOfSetBufferSize) {
  CRealTimeGraph graph;
  graph.SetBufferSize(256, 0);
  // With 0 as second argument the size changes but no shown series is built; with 1, as below, it
  // is built at once and is blank throughout.
  EXPECT_EQ(graph.Data(), nullptr);
  graph.SetBufferSize(512, 1);
  EXPECT_EQ(graph.DataCount(), 512);
  EXPECT_EQ(Blank(graph).size(), 512u);
}

TEST(RealTimeGraph, LargeBuffersAreThinned) {
  struct Case {
    int size, shown;
  };
  // Both counts fit a whole thinning step with the remainder dropped: 38400 / 3 = 12800, and
  // 1843200 / 113 = 16311 with 57 samples over.
  for (const Case &c : {Case{38400, 12800}, Case{14400 * 128, 16311}}) {
    CRealTimeGraph graph;
    graph.SetBufferSize(c.size, 1);
    EXPECT_EQ(graph.DataCount(), c.shown);
  }
}

TEST(RealTimeGraph, ClearData) {
  CRealTimeGraph graph;
  // A scale set by the caller has to outlive the clear, which the last line of the test checks.
  graph.SetYMax(200, 0);
  const auto samples = Ramp(500);
  graph.SetData(samples.data(), 500);
  graph.ClearData();
  EXPECT_EQ(graph.WritePos(), 0);
  // Clearing takes the shown series away altogether instead of leaving one that is all blank, so
  // readers must expect null here as on a new graph.
  EXPECT_EQ(graph.Data(), nullptr);
  EXPECT_EQ(graph.Buffer().size(), 3840u);
  EXPECT_TRUE(std::all_of(graph.Buffer().begin(), graph.Buffer().end(),
                          [](float v) { return v == GRAPH_NO_DATA; }));
  EXPECT_EQ(graph.YMax(), 200);
}

TEST(RealTimeGraph, BufferSizeBelowOne) {
  CRealTimeGraph graph;
  // A buffer of size 0 has no slot to write to: the samples are dropped and the write position
  // stays 0.
  graph.SetBufferSize(0, 1);
  const auto samples = Ramp(10);
  graph.SetData(samples.data(), 10);
  EXPECT_TRUE(graph.Buffer().empty());
  EXPECT_EQ(graph.WritePos(), 0);
  // A negative size must leave the graph usable, so that the next valid size takes samples from
  // position 0 again.
  graph.SetBufferSize(-5, 1);
  graph.SetBufferSize(256, 1);
  graph.SetData(samples.data(), 10);
  EXPECT_EQ(graph.WritePos(), 10);
}

TEST(RealTimeGraph, PaintsLikeAGraph) {
  CRealTimeGraph graph;
  graph.SetBufferSize(256, 0);
  const std::vector<float> samples(20, 0.0f);
  graph.SetData(samples.data(), 20);
  CRecordingDrawContext dc;
  graph.DrawGraph(dc, 1000, 300);
  // Twenty samples are joined by 19 segments. All values are equal, so the segments run
  // horizontally, and the test on x keeps vertical black lines out of the count.
  int seriesLines = 0;
  for (const auto &line : dc.lines)
    seriesLines += line.color == qRgb(0, 0, 0) && line.x0 != line.x1;
  EXPECT_EQ(seriesLines, 19);
}

// Markers a few samples apart: every line is drawn before any label, and
// no label's box overlaps another's or has a marker's line through it.
TEST(RealTimeGraph, MarkerLabelsCloseTogetherAreNeitherCutNorOverlaid) {
  CRealTimeGraph graph;
  graph.SetBufferSize(256, 0);
  const std::vector<float> samples(200, 0.0f);
  graph.SetData(samples.data(), 200);
  // The first two markers are 4 samples apart, at most about 16 pixels on a graph 1000 wide with
  // 256 slots, far less than a label's width. They cannot share a row, while the third is far
  // enough away to do so.
  graph.AddMarker(150, "Lights off");
  graph.AddMarker(146, "Arousal");
  graph.AddMarker(40, "Stimulus");
  CRecordingDrawContext dc;
  graph.DrawGraph(dc, 1000, 300);
  std::vector<CRecordingDrawContext::Text> labels;
  for (const auto &t : dc.texts)
    if (t.text == "Lights off" || t.text == "Arousal" || t.text == "Stimulus")
      labels.push_back(t);
  // The checks below index three labels, so a missing one has to end the test here.
  ASSERT_EQ(labels.size(), 3u);
  size_t lastMarkerLine = 0;
  for (size_t i = 0; i < dc.lines.size(); ++i)
    if (dc.lines[i].x0 == dc.lines[i].x1 && dc.lines[i].y0 != dc.lines[i].y1 &&
        dc.lines[i].color == labels[0].color)
      lastMarkerLine = i;
  for (size_t a = 0; a < labels.size(); ++a) {
    const auto &t = labels[a];
    EXPECT_GT(t.linesBefore, lastMarkerLine) << t.text.toStdString() << " under a line";
    // The same width rule as the recording context's TextWidth, so the box is the one the graph
    // was told of: 7 characters at height 12 are 42 wide.
    const int right = t.x + static_cast<int>(t.text.size()) * t.fontHeight / 2;
    for (size_t b = a + 1; b < labels.size(); ++b) {
      const auto &u = labels[b];
      const int uRight = u.x + static_cast<int>(u.text.size()) * u.fontHeight / 2;
      // Two boxes are apart when one ends before the other begins, in either direction on either
      // axis; touching edges count as apart.
      const bool apart =
          right <= u.x || uRight <= t.x || t.y + t.fontHeight <= u.y || u.y + u.fontHeight <= t.y;
      EXPECT_TRUE(apart) << t.text.toStdString() << " over " << u.text.toStdString();
    }
  }
  // Left to right: the two close ones on two rows, the far one on the first.
  EXPECT_EQ(labels[0].text, "Lights off");
  EXPECT_EQ(labels[1].text, "Arousal");
  EXPECT_GT(labels[1].y, labels[0].y);
  EXPECT_EQ(labels[2].y, labels[0].y);
}

} // namespace

// A frame changes only the points of its samples and gaps: the graph's points
// must be those that the whole buffer, rebuilt, gives after every frame, at
// every time range, through wraps, odd frame sizes, resizes and clears.
TEST(RealTimeGraph, FramesChangeThePointsAsAWholeRebuildWould) {
  struct Case {
    int size;
    std::vector<int> frames; // samples per SetData; 0: resize to size / 2; -1: clear
  };
  // In the second case 70 frames of 128 make 8960 samples, which is two and a third turns of 3840.
  const Case cases[] = {
      {256, {128, 128, 128, 5, 300, 128}},                 // 2 s, wraps, a frame past the size
      {3840, std::vector<int>(70, 128)},                   // 30 s, wrapping
      {15360, {128, 1, 127, 3000, 128, 0, 128, 128}},      // 2 min, odd sizes, a resize
      {1843200, {128, 128, -1, 128, 9000, 128, 128, 128}}, // 4 h, thinned, a clear
  };
  for (const Case &c : cases) {
    // Both graphs get the same samples: one through SetData, the other through a plain append
    // followed by a refresh of the whole series.
    CRealTimeGraph graph, rebuilt;
    for (CRealTimeGraph *g : {&graph, &rebuilt})
      g->SetBufferSize(c.size, 1);
    float next = 0;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const int n = c.frames[f];
      // Nothing is compared right after a resize or a clear; the next frame does that, once
      // SetData has brought the series up to date.
      if (n == 0) {
        for (CRealTimeGraph *g : {&graph, &rebuilt})
          g->SetBufferSize(c.size / 2, 0);
        continue;
      }
      if (n < 0) {
        graph.ClearData();
        rebuilt.ClearData();
        continue;
      }
      // The phase runs on from frame to frame, so a point left over from an older sample differs
      // from the value that belongs there.
      std::vector<float> values(static_cast<size_t>(n));
      for (float &v : values)
        v = std::sin(next += 0.37f) * 100;
      graph.SetData(values.data(), n);
      rebuilt.AppendSamples(values.data(), n);
      rebuilt.RefreshShownSeries();
      // The counts come first because the comparison below reads that many points from both
      // series.
      ASSERT_EQ(graph.DataCount(), rebuilt.DataCount()) << c.size << ", frame " << f;
      ASSERT_TRUE(std::equal(graph.Data(), graph.Data() + graph.DataCount(), rebuilt.Data()))
          << c.size << ", frame " << f;
    }
  }
}
