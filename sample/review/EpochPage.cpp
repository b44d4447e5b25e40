#include "review/EpochPage.h"

#include "EdfAnnotation.h"
#include "ZeroPhase.h"

#include <QFontMetricsF>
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

constexpr int LEFT = 84, RIGHT = 36, TOP = 28, GAP = 10, AXIS = 26;

// The frame around the epoch being scored on a longer page.
const QColor SCORED_FRAME(30, 90, 200);
// The detected events, as the README's picture shows them.
const QColor SPINDLE_SHADE(244, 162, 97, 90);
const QColor SLOW_WAVE_MARK(42, 157, 143);

QString ClockLabel(const NightRecording &night, double seconds) {
  if (night.start)
    return QString::fromStdString(sleep::ClockText(*night.start, seconds));
  const auto s = static_cast<long>(std::floor(seconds));
  return QString::asprintf("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

EpochPage::EpochPage(const NightRecording &night, QWidget *parent)
    : QWidget(parent), m_night(night) {
  setMinimumSize(640, 360);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

void EpochPage::Show(double fromSeconds, double seconds) {
  m_from = fromSeconds;
  m_seconds = seconds;
  update();
}

void EpochPage::SetScoredEpoch(double fromSeconds) {
  m_scored = fromSeconds;
  update();
}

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

void EpochPage::SetEvents(std::vector<sleep::Spindle> spindles,
                          std::vector<sleep::SlowWave> slowWaves) {
  m_spindles = std::move(spindles);
  m_slowWaves = std::move(slowWaves);
  update();
}

void EpochPage::SetRanges(int eegMicrovolts, int emgMicrovolts) {
  m_eegRange = eegMicrovolts;
  m_emgRange = emgMicrovolts;
  update();
}

void EpochPage::SetTitle(const QString &title) {
  m_title = title;
  update();
}

void EpochPage::Grew() {
  for (Trace &trace : m_traces)
    trace.valid = false;
  update();
}

QRect EpochPage::EegArea() const {
  const int height = (this->height() - TOP - AXIS - GAP) / 2;
  return {LEFT, TOP, width() - LEFT - RIGHT, height};
}

QRect EpochPage::EmgArea() const {
  const QRect eeg = EegArea();
  return {LEFT, eeg.bottom() + 1 + GAP, eeg.width(), eeg.height()};
}

double EpochPage::XOf(double seconds, const QRect &area) const {
  return area.left() + (seconds - m_from) / m_seconds * area.width();
}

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
    const double end = a.onset + std::max(a.duration, 0.0);
    if (end < m_from || a.onset > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(a.onset, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(end, eeg), double(eeg.right()));
    const bool bad = edf::IsBadAnnotation(a.text);
    if (bad && x1 > x0) {
      const QRectF shade(x0, eeg.top(), x1 - x0, emg.bottom() - eeg.top());
      p.fillRect(shade, QColor(255, 200, 200, 120));
    } else if (a.onset >= m_from) {
      p.setPen(QPen(QColor(0, 110, 0), 1, Qt::DashLine));
      p.drawLine(QPointF(x0, eeg.top()), QPointF(x0, emg.bottom()));
      const QString text = QString::fromStdString(a.text);
      QRectF box(x0 + 3, eeg.top() + 2, metrics.horizontalAdvance(text), metrics.height());
      while (std::any_of(texts.begin(), texts.end(),
                         [&](const QRectF &t) { return t.intersects(box); }))
        box.translate(0, metrics.height());
      texts.push_back(box);
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }

  // A line each second, a stronger one each whole 5 s of the clock, the
  // clock under them on its whole 5, 10 or 60 s.
  const std::vector<long> fives = ClockMarks(5);
  const auto lastSecond = static_cast<long>(std::floor(m_from + m_seconds));
  for (auto s = static_cast<long>(std::ceil(m_from)); s <= lastSecond; ++s) {
    const bool major = std::binary_search(fives.begin(), fives.end(), s);
    if (!major && m_seconds > 60)
      continue;
    const double x = XOf(static_cast<double>(s), eeg);
    p.setPen(major ? QColor(190, 190, 190) : QColor(232, 232, 232));
    p.drawLine(QPointF(x, eeg.top()), QPointF(x, eeg.bottom()));
    p.drawLine(QPointF(x, emg.top()), QPointF(x, emg.bottom()));
  }
  p.setPen(Qt::black);
  for (const long s : ClockMarks(m_seconds > 120 ? 60 : m_seconds > 30 ? 10 : 5)) {
    const double x = XOf(static_cast<double>(s), eeg);
    p.drawText(QRectF(x - 40, emg.bottom() + 4, 80, AXIS - 6), Qt::AlignCenter,
               ClockLabel(m_night, static_cast<double>(s)));
  }
  // A page longer than an epoch: the epochs' edges, and the one being scored
  // framed.
  if (m_seconds > sleep::EPOCH_SECONDS) {
    p.setPen(QPen(QColor(120, 120, 170), 1));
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
  // Detected events on the EEG, under its trace.
  for (const sleep::Spindle &spindle : m_spindles) {
    if (spindle.onset + spindle.duration < m_from || spindle.onset > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(spindle.onset, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(spindle.onset + spindle.duration, eeg), double(eeg.right()));
    p.fillRect(QRectF(x0, eeg.top(), x1 - x0, eeg.height()), SPINDLE_SHADE);
  }
  for (const sleep::SlowWave &wave : m_slowWaves) {
    if (wave.onset + wave.duration < m_from || wave.onset > m_from + m_seconds)
      continue;
    const double x0 = std::max(XOf(wave.onset, eeg), double(eeg.left()));
    const double x1 = std::min(XOf(wave.onset + wave.duration, eeg), double(eeg.right()));
    p.fillRect(QRectF(x0, eeg.bottom() - 6, x1 - x0, 5), SLOW_WAVE_MARK);
    const double trough = XOf(wave.negativePeak, eeg);
    if (trough >= eeg.left() && trough <= eeg.right()) {
      p.setPen(Qt::NoPen);
      p.setBrush(SLOW_WAVE_MARK);
      p.drawEllipse(QPointF(trough, eeg.bottom() - 3.5), 4, 4);
      p.setBrush(Qt::NoBrush);
    }
  }
  DrawTrace(p, eeg, 0, m_eegRange, QString::fromStdString(m_night.eegLabel));
  DrawTrace(p, emg, 1, m_emgRange,
            m_night.emg.empty() ? QString("EMG (なし)") : QString::fromStdString(m_night.emgLabel));
}

std::pair<long, long> EpochPage::Samples() const {
  const double rate = m_night.rateHz;
  const auto first = static_cast<long>(std::max(0.0, std::floor(m_from * rate)));
  const auto last = std::min(static_cast<long>(m_night.eeg.size()) - 1,
                             static_cast<long>(std::ceil((m_from + m_seconds) * rate)));
  return {first, last};
}

const std::vector<float> &EpochPage::Shown(int channel) const {
  const auto [first, last] = Samples();
  Trace &trace = m_traces[static_cast<size_t>(channel)];
  const std::vector<float> &signal = channel == 0 ? m_night.eeg : m_night.emg;
  const dsp::FilterSettings &settings = m_filters[static_cast<size_t>(channel)];
  if (trace.valid && trace.first == first && trace.last == last && trace.settings == settings)
    return trace.samples;
  trace = {first, last, settings, {}, true};
  if (signal.empty() || last < first)
    return trace.samples;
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

void EpochPage::SetFilters(const dsp::FilterSettings &eeg, const dsp::FilterSettings &emg) {
  m_filters = {eeg, emg};
  update();
}

void EpochPage::DrawTrace(QPainter &p, const QRect &area, int channel, int range,
                          const QString &name) const {
  p.setPen(QColor(120, 120, 120));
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
  const double scale = area.height() / 2.0 / range;
  const auto yOf = [&](double v) {
    return std::clamp(mid - v * scale, double(area.top()), double(area.bottom()));
  };
  const auto [first, last] = Samples();
  const auto sample = [&, first = first](long i) { return shown[static_cast<size_t>(i - first)]; };
  p.setClipRect(area);
  p.setPen(QPen(QColor(0, 0, 160), 1));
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
      if (lo > hi) {
        penDown = false;
        continue;
      }
      const double px = area.left() + x + 0.5;
      draw({px, yOf(hi)});
      path.lineTo(px, yOf(lo));
    }
  }
  p.drawPath(path);
  p.setClipping(false);
}

} // namespace quelvo::review
