/*
 * Paints one page of a night recording, EEG above EMG, with its gaps, annotations and scored
 * events, and turns mouse actions on the traces into clicks and dragged stretches in seconds of
 * the recording. The setters store state and request a repaint; paintEvent draws everything from
 * that state. XOf maps time to pixels and SecondsAt maps back, so drawing and mouse handling have
 * to share the same areas. Filtered samples are cached for each channel and recomputed when the
 * page's sample range or the filter settings differ, or after Grew has marked them stale.
 */
#include "review/EpochPage.h"

#include "EdfAnnotation.h"
#include "ZeroPhase.h"
#include "review/EventKinds.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quelvo::review {
namespace {

// Filtered pages reach this far on either side: many times the longest
// time constant of the display filters (a 0.1-Hz high-pass), so that the
// page does not change with it.
constexpr double FILTER_MARGIN_SECONDS = 60;

// Pixels around and between the traces: names and ranges go in the left margin, the title above,
// the clock below.
constexpr int LEFT = 84, RIGHT = 36, TOP = 28, GAP = 10, AXIS = 26;

// The frame around the epoch being scored on a longer page.
const QColor SCORED_FRAME(30, 90, 200);
// The events, as the README's picture shows them.
const QColor SPINDLE_SHADE(244, 162, 97, 90);
const QColor SLOW_WAVE_MARK(42, 157, 143);
const QColor ARTEFACT_SHADE(255, 200, 200, 120);
const QColor AROUSAL_SHADE(148, 103, 189, 45);
const QColor OTHER_EVENT(0, 110, 0);
const QColor SELECTED_FRAME(20, 20, 20);
// A press that moves less than this is a click, not a drag.
constexpr int DRAG_PIXELS = 4;

QString ClockLabel(const NightRecording &night, double seconds) {
  if (night.start)
    return QString::fromStdString(sleep::ClockText(*night.start, seconds));
  // Without a start time the label is the time elapsed since the recording began: 3725 s reads
  // 1:02:05.
  const auto s = static_cast<long>(std::floor(seconds));
  return QString::asprintf("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

// Where a label goes beside the line at `x`: right of it, or left of it
// where it would run past the trace's right edge; lower while it would
// overprint a label placed before.
QRectF LabelBox(double x, double top, QSizeF size, const QRect &area, std::vector<QRectF> &placed) {
  QRectF box(x + 3, top, size.width(), size.height());
  // The max stops a label wider than the room to its left from starting before the trace's left
  // edge.
  if (box.right() > area.right())
    box.moveRight(std::max(x - 3, area.left() + size.width()));
  // Moves down one text height at a time and starts over with the whole list, since the lower
  // place may meet another label.
  while (
      std::any_of(placed.begin(), placed.end(), [&](const QRectF &t) { return t.intersects(box); }))
    box.translate(0, size.height());
  placed.push_back(box);
  return box;
}

} // namespace

// The recording is held by reference and has to outlive the page.
EpochPage::EpochPage(const NightRecording &night, QWidget *parent)
    : QWidget(parent), m_night(night) {
  setMinimumSize(640, 360);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

// Filtering waits until the next painting. The length must be above zero, because XOf divides by
// it.
void EpochPage::Show(double fromSeconds, double seconds) {
  m_from = fromSeconds;
  m_seconds = seconds;
  update();
}

void EpochPage::SetScoredEpoch(double fromSeconds) {
  m_scored = fromSeconds;
  update();
}

// Lists, in ascending order, the page's whole seconds whose clock time is a multiple of `every`.
// Leaving out the hour is harmless as long as `every` divides 3600, as 5, 10 and 60 do. With a
// start at 22:13:07 the offset is 787, so second 3 is a mark for 5: 790, or 22:13:10.
std::vector<long> EpochPage::ClockMarks(int every) const {
  // The clock's seconds past the hour at the recording's start.
  const long offset = m_night.start ? m_night.start->minute * 60L + m_night.start->second : 0;
  std::vector<long> marks;
  const auto last = static_cast<long>(std::floor(m_from + m_seconds));
  for (auto s = static_cast<long>(std::ceil(m_from)); s <= last; ++s)
    if ((s + offset) % every == 0)
      marks.push_back(s);
  return marks;
}

// The list is replaced first, so that SetSelected checks the index against the new events; it also
// requests the repaint.
void EpochPage::SetEvents(std::vector<sleep::ScoredEvent> events, long selected) {
  m_events = std::move(events);
  SetSelected(selected);
}

// An index outside the list becomes -1, which lets paintEvent use any non-negative selection
// without a check of its own.
void EpochPage::SetSelected(long selected) {
  m_selected = selected >= 0 && static_cast<size_t>(selected) < m_events.size() ? selected : -1;
  update();
}

// Where events overlap the shortest one wins, so a spindle inside a long event can still be
// picked; of equal lengths the earlier in the list wins. Returns -1 where there is none.
long EpochPage::EventAt(double seconds) const {
  // A pixel's worth of slack, so that an instant can be hit too.
  const double slack = m_seconds / std::max(1, EegArea().width());
  long found = -1;
  for (size_t i = 0; i < m_events.size(); ++i) {
    const sleep::ScoredEvent &e = m_events[i];
    if (seconds >= e.onset - slack && seconds <= e.onset + e.duration + slack &&
        (found < 0 || e.duration < m_events[static_cast<size_t>(found)].duration))
      found = static_cast<long>(i);
  }
  return found;
}

// Inverse of XOf, valid for both traces because they share left edge and width. With a 520-pixel
// trace and a 30 s page, x = 344 is (344 - 84) * 30 / 520 = 15 s into the page.
double EpochPage::SecondsAt(int x) const {
  const QRect eeg = EegArea();
  return m_from + (x - eeg.left()) * m_seconds / eeg.width();
}

// A range is the microvolts from the midline to the trace's edge. It must not be zero, since
// DrawTrace divides by it.
void EpochPage::SetRanges(int eegMicrovolts, int emgMicrovolts) {
  m_eegRange = eegMicrovolts;
  m_emgRange = emgMicrovolts;
  update();
}

void EpochPage::SetTitle(const QString &title) {
  m_title = title;
  update();
}

// The cache is keyed by sample range and settings, neither of which need change when samples are
// added, yet new samples within the filter margin alter the result.
void EpochPage::Grew() {
  for (Trace &trace : m_traces)
    trace.valid = false;
  update();
}

// The traces split the remaining height evenly: a widget of 640 by 360 gives each 520 by 148
// pixels.
QRect EpochPage::EegArea() const {
  const int height = (this->height() - TOP - AXIS - GAP) / 2;
  return {LEFT, TOP, width() - LEFT - RIGHT, height};
}

QRect EpochPage::EmgArea() const {
  const QRect eeg = EegArea();
  // QRect's bottom() is the last row inside the rectangle, hence the extra 1 before the gap.
  return {LEFT, eeg.bottom() + 1 + GAP, eeg.width(), eeg.height()};
}

// Times off the page give positions outside the area; callers limit or clip them as they need.
double EpochPage::XOf(double seconds, const QRect &area) const {
  return area.left() + (seconds - m_from) / m_seconds * area.width();
}

// Later layers cover earlier ones: gaps, annotations, grid and epoch frame, events, traces,
// selection, drag. Event shading comes before the traces so that it does not hide them.
void EpochPage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect eeg = EegArea(), emg = EmgArea();
  p.setPen(Qt::black);
  p.drawText(QRect(LEFT, 4, eeg.width(), TOP - 6), Qt::AlignLeft | Qt::AlignVCenter, m_title);

  // Where an EDF+D file has no records: grey, and no trace.
  for (const auto &[gapFrom, gapTo] : m_night.gaps) {
    if (gapTo < m_from || gapFrom > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(gapFrom, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(gapTo, eeg), double(eeg.right()));
    p.fillRect(QRectF(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top()), QColor(215, 215, 215));
    p.setPen(QColor(90, 90, 90));
    for (const QRect &area : {eeg, emg})
      p.drawText(QRectF(x0, area.top(), x1 - x0, area.height()), Qt::AlignCenter, "記録なし");
  }

  // BAD_ seconds shaded, other annotations as a line with their text; texts
  // that would overprint one another are stacked.
  std::vector<QRectF> texts;
  const QFontMetricsF metrics(p.font());
  for (const edf::EdfAnnotation &a : m_night.annotations) {
    // A negative duration counts as none, making the annotation an instant.
    const double end = a.onset + std::max(a.duration, 0.0);
    if (end < m_from || a.onset > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(a.onset, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(end, eeg), double(eeg.right()));
    const bool bad = edf::IsBadAnnotation(a.text);
    if (bad && x1 > x0) {
      const QRectF shade(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top());
      p.fillRect(shade, ARTEFACT_SHADE);
    } else if (a.onset >= m_from) {
      // Reached for other annotations and for a BAD_ one with no width on screen. One that began
      // before the page gets no line, since its clamped position would show a false onset at the
      // left edge.
      p.setPen(QPen(QColor(0, 110, 0), 1, Qt::DashLine));
      p.drawLine(QPointF(x0, eeg.top()), QPointF(x0, emg.bottom()));
      const QString text = QString::fromStdString(a.text);
      const QRectF box = LabelBox(x0, eeg.top() + 2,
                                  {metrics.horizontalAdvance(text), metrics.height()}, eeg, texts);
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }

  // A line each second, a stronger one each whole 5 s of the clock, the
  // clock under them on its whole 5, 10 or 60 s.
  const std::vector<long> fives = ClockMarks(5);
  const auto lastSecond = static_cast<long>(std::floor(m_from + m_seconds));
  for (auto s = static_cast<long>(std::ceil(m_from)); s <= lastSecond; ++s) {
    // The binary search relies on ClockMarks returning its seconds in ascending order.
    const bool major = std::binary_search(fives.begin(), fives.end(), s);
    // Pages over a minute drop the one-second lines and keep those on whole 5 s.
    if (!major && m_seconds > 60)
      continue;
    const double x = XOf(static_cast<double>(s), eeg);
    p.setPen(major ? QColor(190, 190, 190) : QColor(232, 232, 232));
    p.drawLine(QPointF(x, eeg.top()), QPointF(x, eeg.bottom()));
    p.drawLine(QPointF(x, emg.top()), QPointF(x, emg.bottom()));
  }
  p.setPen(Qt::black);
  // The step grows with the page to keep labels apart: on a trace 520 pixels wide, a 30 s page has
  // one every 5 s, about 87 pixels, which clears the 80-pixel text box.
  for (const long s : ClockMarks(m_seconds > 120 ? 60 : m_seconds > 30 ? 10 : 5)) {
    const double x = XOf(static_cast<double>(s), eeg);
    p.drawText(QRectF(x - 40, emg.bottom() + 4, 80, AXIS - 6), Qt::AlignCenter,
               ClockLabel(m_night, static_cast<double>(s)));
  }
  // A page longer than an epoch: the epochs' edges, and the one being scored
  // framed.
  if (m_seconds > sleep::EPOCH_SECONDS) {
    p.setPen(QPen(QColor(120, 120, 170), 1));
    // Epochs are counted from second 0 of the recording, not from the page, so the first edge is
    // the page's start rounded up to a whole epoch.
    for (double edge = std::ceil(m_from / sleep::EPOCH_SECONDS) * sleep::EPOCH_SECONDS;
         edge <= m_from + m_seconds; edge += sleep::EPOCH_SECONDS) {
      const double x = XOf(edge, eeg);
      p.drawLine(QPointF(x, eeg.top()), QPointF(x, emg.bottom()));
    }
    const double x0 = std::max(XOf(m_scored, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(m_scored + sleep::EPOCH_SECONDS, eeg), double(eeg.right()));
    p.setPen(QPen(SCORED_FRAME, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top()));
  }
  DrawEvents(p, eeg, emg);
  DrawTrace(p, eeg, 0, m_eegRange, QString::fromStdString(m_night.eegLabel));
  DrawTrace(p, emg, 1, m_emgRange,
            m_night.emg.empty() ? QString("EMG (なし)") : QString::fromStdString(m_night.emgLabel));
  if (m_selected >= 0) {
    // Drawn after the traces so that they do not cover it. The frame reaches a pixel beyond either
    // end, which leaves an instant a visible box 2 pixels wide.
    const sleep::ScoredEvent &e = m_events[static_cast<size_t>(m_selected)];
    const double x0 = XOf(e.onset, eeg), x1 = XOf(e.onset + e.duration, eeg);
    if (x1 >= eeg.left() && x0 <= eeg.right()) {
      p.setPen(QPen(SELECTED_FRAME, 2, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(std::max(x0, double(eeg.left())) - 1, eeg.top() + 1,
                        std::min(x1, double(eeg.right())) - std::max(x0, double(eeg.left())) + 2,
                        emg.bottom() - eeg.top() - 2));
    }
  }
  if (m_dragStart && m_dragNow) {
    const int x0 = std::min(*m_dragStart, *m_dragNow), x1 = std::max(*m_dragStart, *m_dragNow);
    p.fillRect(QRect(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top()), QColor(30, 90, 200, 50));
  }
}

// Picks the look by the event's text: spindles shade the EEG alone, slow waves are marked along
// its lower edge, BAD_ events shade both traces, and whatever remains gets a name.
void EpochPage::DrawEvents(QPainter &p, const QRect &eeg, const QRect &emg) const {
  const double rate = m_night.rateHz;
  const QFontMetricsF metrics(p.font());
  std::vector<QRectF> labels;
  for (const sleep::ScoredEvent &e : m_events) {
    const double end = e.onset + e.duration;
    if (end < m_from || e.onset > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(e.onset, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(end, eeg), double(eeg.right()));
    if (e.text == sleep::SPINDLE_TEXT) {
      p.fillRect(QRectF(x0, eeg.top(), x1 - x0, eeg.height()), SPINDLE_SHADE);
    } else if (e.text == sleep::SLOW_WAVE_TEXT) {
      p.fillRect(QRectF(x0, eeg.bottom() - 4, x1 - x0, 3), SLOW_WAVE_MARK);
      // Thick from the wave's trough to the peak after it, as the trace has them.
      const auto first = static_cast<long>(std::ceil(e.onset * rate));
      // The search covers the whole event, not just its visible part, so the mark stays in place
      // when the page cuts through the wave.
      const auto last = std::min(static_cast<long>(std::floor(end * rate)),
                                 static_cast<long>(m_night.eeg.size()) - 1);
      // Finds the lowest finite sample, then the highest from there on; the first of equal values
      // is kept. Both read the recording's own samples, not the filtered ones from Shown.
      long trough = -1, peak = -1;
      for (long i = std::max(first, 0L); i <= last; ++i)
        if (std::isfinite(m_night.eeg[static_cast<size_t>(i)]) &&
            (trough < 0 ||
             m_night.eeg[static_cast<size_t>(i)] < m_night.eeg[static_cast<size_t>(trough)]))
          trough = i;
      for (long i = trough; trough >= 0 && i <= last; ++i)
        if (std::isfinite(m_night.eeg[static_cast<size_t>(i)]) &&
            (peak < 0 ||
             m_night.eeg[static_cast<size_t>(i)] > m_night.eeg[static_cast<size_t>(peak)]))
          peak = i;
      // No trough means no finite sample in the event, and the thin line stands alone. With a
      // trough there is a peak too, as the second search begins at that finite sample.
      if (trough >= 0) {
        const double t0 = std::max(XOf(static_cast<double>(trough) / rate, eeg), x0);
        const double t1 = std::min(XOf(static_cast<double>(peak) / rate, eeg), x1);
        p.fillRect(QRectF(t0, eeg.bottom() - 8, std::max(t1 - t0, 2.0), 7), SLOW_WAVE_MARK);
      }
    } else if (edf::IsBadAnnotation(e.text)) {
      p.fillRect(QRectF(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top()), ARTEFACT_SHADE);
    } else {
      // Arousals and texts of the scorer's own: a band over both traces, or a
      // line for an instant, with the name at the top.
      if (e.text == sleep::AROUSAL_TEXT && x1 > x0)
        p.fillRect(QRectF(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top()), AROUSAL_SHADE);
      else if (x1 <= x0 + 1) {
        // Anything at most a pixel wide on screen counts as an instant: 0.05 s on a 30 s page 520
        // pixels wide is 0.87 pixels.
        p.setPen(QPen(OTHER_EVENT, 1, Qt::DashDotLine));
        p.drawLine(QPointF(x0, eeg.top()), QPointF(x0, emg.bottom()));
      } else {
        p.fillRect(QRectF(x0, eeg.top(), x1 - x0, 3), OTHER_EVENT);
      }
      const QString name = EventName(e.text);
      const QRectF box = LabelBox(x0, eeg.top() + 4,
                                  {metrics.horizontalAdvance(name), metrics.height()}, eeg, labels);
      p.setPen(e.text == sleep::AROUSAL_TEXT ? QColor(100, 60, 150) : OTHER_EVENT);
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
    }
  }
}

// A left press inside either trace starts a possible drag; other presses go to the base class.
// Setting both ends here lets paintEvent draw a stretch of no width until the mouse moves.
void EpochPage::mousePressEvent(QMouseEvent *event) {
  const QRect eeg = EegArea(), emg = EmgArea();
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !(eeg.contains(at) || emg.contains(at))) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_dragStart = m_dragNow = at.x();
}

void EpochPage::mouseMoveEvent(QMouseEvent *event) {
  if (!m_dragStart)
    return;
  const QRect eeg = EegArea();
  // One past right() lets a drag reach the page's very end: with the trace on pixels 84 to 603, x
  // = 604 is exactly m_from + m_seconds.
  m_dragNow = std::clamp(event->position().toPoint().x(), eeg.left(), eeg.right() + 1);
  update();
}

void EpochPage::mouseReleaseEvent(QMouseEvent *event) {
  if (!m_dragStart || event->button() != Qt::LeftButton)
    return;
  const QRect eeg = EegArea();
  const int start = *m_dragStart;
  const int end = std::clamp(event->position().toPoint().x(), eeg.left(), eeg.right() + 1);
  // Movement of 3 pixels is still a click, 4 is a drag. The click is taken at the press position,
  // and the drag state is cleared before the signal goes out; Clicked carries -1 where no event
  // lies.
  if (std::abs(end - start) < DRAG_PIXELS) {
    m_dragStart.reset();
    m_dragNow.reset();
    update();
    emit Clicked(EventAt(SecondsAt(start)));
    return;
  }
  // The stretch stays shown while the kind is asked for.
  m_dragNow = end;
  // Paints at once, since update() would wait for the event loop and the signal below comes first.
  repaint();
  const double limit = static_cast<double>(m_night.eeg.size()) / m_night.rateHz;
  // The min and max let a drag run leftwards. Both ends are held within the recording, so a drag
  // wholly past its end collapses and sends nothing: 110 to 120 s in a 100 s recording becomes 100
  // to 100.
  const double from = std::clamp(SecondsAt(std::min(start, end)), 0.0, limit);
  const double to = std::clamp(SecondsAt(std::max(start, end)), 0.0, limit);
  if (to > from)
    emit Dragged(from, to, event->position().toPoint());
  // Cleared after the signal returns, so directly connected slots run while the stretch is still
  // shown.
  m_dragStart.reset();
  m_dragNow.reset();
  update();
}

// Gives the first and last sample index, both inclusive and rounded outwards so that the trace
// reaches the page's edges. At 200 Hz a page from 60 to 90 s is 12000 to 18000. An empty EEG, or a
// page past the end, gives last < first.
std::pair<long, long> EpochPage::Samples() const {
  const double rate = m_night.rateHz;
  const auto first = static_cast<long>(std::max(0.0, std::floor(m_from * rate)));
  const auto last = std::min(static_cast<long>(m_night.eeg.size()) - 1,
                             static_cast<long>(std::ceil((m_from + m_seconds) * rate)));
  return {first, last};
}

// Returns the page's samples for channel 0 (EEG) or 1 (EMG), element 0 being sample `first`. The
// reference points into the cache and its contents change when another page or filter is asked
// for. The range comes from the EEG's length, so an EMG that is not empty must be at least as
// long.
const std::vector<float> &EpochPage::Shown(int channel) const {
  const auto [first, last] = Samples();
  Trace &trace = m_traces[static_cast<size_t>(channel)];
  const std::vector<float> &signal = channel == 0 ? m_night.eeg : m_night.emg;
  const dsp::FilterSettings &settings = m_filters[static_cast<size_t>(channel)];
  if (trace.valid && trace.first == first && trace.last == last && trace.settings == settings)
    return trace.samples;
  // Marked valid before the samples are there, so that an empty result is remembered too and not
  // worked out on every painting.
  trace = {first, last, settings, {}, true};
  if (signal.empty() || last < first)
    return trace.samples;
  // At 200 Hz this is 12000 samples on either side of the page.
  const auto margin = static_cast<size_t>(FILTER_MARGIN_SECONDS * m_night.rateHz);
  try {
    trace.samples =
        dsp::ZeroPhaseWindow(settings, m_night.rateHz, signal, static_cast<size_t>(first),
                             static_cast<size_t>(last - first + 1), margin);
  } catch (const std::invalid_argument &) {
    // A cut-off this file's rate cannot carry: the samples as they are.
    trace.samples.assign(signal.begin() + first, signal.begin() + last + 1);
  }
  return trace.samples;
}

// Needs no invalidation, unlike Grew: Shown compares the settings with those its samples were made
// with.
void EpochPage::SetFilters(const dsp::FilterSettings &eeg, const dsp::FilterSettings &emg) {
  m_filters = {eeg, emg};
  update();
}

void EpochPage::DrawTrace(QPainter &p, const QRect &area, int channel, int range,
                          const QString &name) const {
  p.setPen(QColor(120, 120, 120));
  // With a one-pixel pen drawRect paints a row and column beyond the rectangle's size, so it is
  // shrunk to stay inside the area.
  p.drawRect(area.adjusted(0, 0, -1, -1));
  const double mid = area.center().y() + 0.5;
  p.setPen(QColor(220, 220, 220));
  p.drawLine(QPointF(area.left(), mid), QPointF(area.right(), mid));
  p.setPen(Qt::black);
  p.drawText(QRect(0, area.top(), LEFT - 8, 18), Qt::AlignRight | Qt::AlignVCenter, name);
  p.drawText(QRect(0, area.top() + 18, LEFT - 8, 18), Qt::AlignRight | Qt::AlignVCenter,
             QString("±%1μV").arg(range));
  const std::vector<float> &shown = Shown(channel);
  if (shown.empty())
    return;
  const double rate = m_night.rateHz;
  // Pixels per microvolt: a height of 148 and a range of 100 give 0.74, so 50 μV stands 37 pixels
  // above the midline. Values beyond the range are held flat at the edge.
  const double scale = area.height() / 2.0 / range;
  const auto yOf = [&](double v) {
    return std::clamp(mid - v * scale, double(area.top()), double(area.bottom()));
  };
  const auto [first, last] = Samples();
  // Takes an index into the recording and shifts it to the page's samples. `first` gets a capture
  // of its own because C++17 lambdas cannot capture a structured binding directly.
  const auto sample = [&, first = first](long i) { return shown[static_cast<size_t>(i - first)]; };
  // Set after the name and range are written, as those lie outside the area.
  p.setClipRect(area);
  p.setPen(QPen(QColor(0, 0, 160), 1));
  // Chooses the drawing method: at 200 Hz over 520 pixels a 5 s page has 1.9 samples per pixel and
  // draws each one, a 30 s page has 11.5 and draws columns.
  const double perPixel = m_seconds * rate / area.width();
  // Samples that are no number (a gap) lift the pen.
  QPainterPath path;
  bool penDown = false;
  const auto draw = [&](const QPointF &point) {
    if (penDown)
      path.lineTo(point);
    else
      path.moveTo(point);
    penDown = true;
  };
  if (perPixel <= 2) {
    // Every sample, joined.
    for (long i = first; i <= last; ++i) {
      if (std::isfinite(sample(i)))
        draw({XOf(static_cast<double>(i) / rate, area), yOf(sample(i))});
      else
        penDown = false;
    }
  } else {
    // Many samples a column: each column's extent, joined to the next.
    for (int x = 0; x < area.width(); ++x) {
      // A column takes samples from a up to but not including b, and b is the next column's a, so
      // no sample is counted twice or skipped. At 11.54 per pixel from sample 0, the first column
      // holds 0 to 10 and the second 11 to 22.
      const auto a = static_cast<long>(std::floor(m_from * rate + x * perPixel));
      const auto b = static_cast<long>(std::floor(m_from * rate + (x + 1) * perPixel));
      const long from = std::max(a, first), to = std::min(b, last + 1);
      if (from >= to)
        continue;
      float lo = INFINITY, hi = -INFINITY;
      for (long i = from; i < to; ++i)
        if (std::isfinite(sample(i))) {
          lo = std::min(lo, sample(i));
          hi = std::max(hi, sample(i));
        }
      // The limits are still crossed, so the column held no finite sample; the pen lifts and the
      // gap stays open.
      if (lo > hi) {
        penDown = false;
        continue;
      }
      const double px = area.left() + x + 0.5;
      // Joins the previous column's low to this one's high, then runs down to its low, so short
      // peaks survive at this scale.
      draw({px, yOf(hi)});
      path.lineTo(px, yOf(lo));
    }
  }
  p.drawPath(path);
  // The same painter goes on to draw the next trace's labels and the selection frame, which this
  // clip would cut off.
  p.setClipping(false);
}

} // namespace quelvo::review
