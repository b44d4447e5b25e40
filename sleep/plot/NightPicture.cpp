#include "NightPicture.h"

#include "NightEvents.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace quelvo::sleep {
namespace {

// Viridis, perceptually uniform, at 17 evenly spaced points.
constexpr std::array<QRgb, 17> VIRIDIS = {
    0x440154, 0x48186a, 0x472d7b, 0x424086, 0x3b528b, 0x33638d, 0x2c728e, 0x26828e, 0x21918c,
    0x1fa088, 0x28ae80, 0x3fbc73, 0x5ec962, 0x84d44b, 0xaddc30, 0xd8e219, 0xfde725};

QColor Viridis(double t) {
  t = std::clamp(t, 0.0, 1.0) * (VIRIDIS.size() - 1);
  const auto i = std::min(static_cast<size_t>(t), VIRIDIS.size() - 2);
  const double f = t - static_cast<double>(i);
  const QColor a(VIRIDIS[i]), b(VIRIDIS[i + 1]);
  return QColor::fromRgbF(static_cast<float>(a.redF() + f * (b.redF() - a.redF())),
                          static_cast<float>(a.greenF() + f * (b.greenF() - a.greenF())),
                          static_cast<float>(a.blueF() + f * (b.blueF() - a.blueF())));
}

// The value below which the given share of the finite values lie.
double Quantile(std::vector<double> values, double share) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty())
    return 0;
  const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// The other scorers' colours, told apart from the blue and red of the first.
constexpr std::array<QRgb, 6> OTHER_COLOURS = {0xff8c00, 0x2ca02c, 0x9467bd,
                                               0x8c564b, 0xe377c2, 0x17becf};

// Where the other scorer's epoch k lies in the first's epochs: k + shift.
double ShiftOf(const Scoring &first, const Scoring &other) {
  return first.start && other.start ? SecondsBetween(*first.start, *other.start) / EPOCH_SECONDS
                                    : 0;
}

// Whether the scorers gave different stages to the first scoring's epoch `e`
// (epochs one of them left unscored do not count).
bool Disagree(const Scoring &first, const std::vector<OtherScorer> &others, size_t e) {
  const Stage mine = first.stages[e];
  std::optional<Stage> seen;
  if (mine != Stage::Unscored)
    seen = mine;
  for (const OtherScorer &other : others) {
    const double k = static_cast<double>(e) - ShiftOf(first, other.scoring);
    if (k < 0 || k >= static_cast<double>(other.scoring.stages.size()) || k != std::floor(k))
      continue;
    const Stage theirs = other.scoring.stages[static_cast<size_t>(k)];
    if (theirs == Stage::Unscored)
      continue;
    if (seen && *seen != theirs)
      return true;
    seen = theirs;
  }
  return false;
}

constexpr double LOW_HZ = 0.5, HIGH_HZ = 30;
// The right margin holds the spectrogram's colour scale.
constexpr int LEFT = 70, RIGHT = 84;

// Where the scoring's first epoch lies among the night's: by the clock when
// both have a start.
double ScoringShift(const NightSpectrogram &night, const std::optional<Scoring> &scoring) {
  return night.start && scoring && scoring->start
             ? SecondsBetween(*night.start, *scoring->start) / EPOCH_SECONDS
             : 0;
}

double EpochsDrawn(const NightSpectrogram &night, const std::optional<Scoring> &scoring) {
  const double scored =
      scoring ? static_cast<double>(scoring->stages.size()) + ScoringShift(night, scoring) : 0;
  return std::max({static_cast<double>(night.Epochs()), scored, 1.0});
}

} // namespace

double NightXOf(double epoch, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                int width) {
  return LEFT + epoch / EpochsDrawn(night, scoring) * (width - LEFT - RIGHT);
}

double NightEpochAt(double x, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                    int width) {
  return (x - LEFT) / (width - LEFT - RIGHT) * EpochsDrawn(night, scoring);
}

namespace {

void Paint(QPainter &p, QSize size, const NightSpectrogram &night,
           const std::optional<Scoring> &scoring, const QString &title,
           const std::vector<OtherScorer> &others, bool scoringAlone) {
  p.save();
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::Antialiasing, false);
  // The title and the scorers' legend share a row above the strips.
  const bool headed = !title.isEmpty() || !others.empty();
  const int left = LEFT, right = RIGHT, top = headed ? 34 : 8, gap = 12, axis = 36;
  const int width = size.width() - left - right;
  // Five rows of labels need 80 pixels however small the picture; a
  // scoring alone has the whole height.
  const int emgHeight = scoringAlone ? 0 : std::max(36, size.height() * 9 / 64);
  // The share of each epoch that slow waves cover, once the scoring keeps
  // events of the detectors' kinds: N3 is 20 % or more.
  const bool slowWaves = !scoringAlone && scoring && HoldsSleepEvents(scoring->events);
  const int slowHeight = slowWaves ? std::max(28, size.height() * 5 / 64) : 0;
  const int hypnoHeight = scoringAlone ? size.height() - top - axis - gap
                          : scoring    ? std::max(80, size.height() * 13 / 64)
                                       : 0;
  const int specHeight = scoringAlone
                             ? 0
                             : size.height() - top - axis - emgHeight - hypnoHeight -
                                   gap * (scoring ? 2 : 1) - (slowWaves ? slowHeight + gap : 0);
  const QRect hypno(left, top, width, hypnoHeight);
  const QRect spec(left, top + hypnoHeight + (scoring ? gap : 0), width, specHeight);
  const QRect slow(left, spec.bottom() + 1 + gap, width, slowHeight);
  const QRect emg(left, (slowWaves ? slow.bottom() : spec.bottom()) + 1 + gap, width, emgHeight);
  const double epochs = EpochsDrawn(night, scoring);
  const auto xOf = [&](double epoch) { return left + epoch / epochs * width; };

  QFont font = p.font();
  font.setPixelSize(13);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(left, 4, width, 24), Qt::AlignLeft | Qt::AlignVCenter, title);

  // Nothing to draw before a spectrogram is there (a recording too short, or
  // one still being worked out): the strip stays grey.
  if (scoringAlone) {
    // Neither spectrogram nor EMG.
  } else if (night.bins == 0 || !(night.binHz > 0)) {
    p.fillRect(spec, QColor(0xe8, 0xe8, 0xe8));
  } else {
    // The spectrogram: log10 of the density, scaled between the 2nd and 98th
    // percentiles of the night's valid bins in the band shown.
    const auto firstBin = static_cast<size_t>(std::ceil(LOW_HZ / night.binHz));
    const auto lastBin = std::min(night.bins - 1, static_cast<size_t>(HIGH_HZ / night.binHz));
    std::vector<double> logs;
    for (size_t e = 0; e < night.Epochs(); ++e)
      if (night.valid[e])
        for (size_t b = firstBin; b <= lastBin; ++b)
          logs.push_back(std::log10(std::max(night.density[e * night.bins + b], 1e-12)));
    const double low = Quantile(logs, 0.02), high = std::max(Quantile(logs, 0.98), low + 1e-9);
    const double binsShown = static_cast<double>(lastBin - firstBin + 1);
    // One pixel an epoch and a bin, drawn stretched over the strip: a
    // picture inside a PDF, not a rectangle a bin.
    QImage heat(static_cast<int>(night.Epochs()), static_cast<int>(binsShown),
                QImage::Format_RGB32);
    for (size_t e = 0; e < night.Epochs(); ++e)
      for (size_t b = firstBin; b <= lastBin; ++b) {
        const int y = static_cast<int>(lastBin - b);
        if (!night.valid[e]) {
          heat.setPixel(static_cast<int>(e), y, qRgb(0xb0, 0xb0, 0xb0));
          continue;
        }
        const double v = std::log10(std::max(night.density[e * night.bins + b], 1e-12));
        heat.setPixel(static_cast<int>(e), y, Viridis((v - low) / (high - low)).rgb());
      }
    if (!heat.isNull())
      p.drawImage(QRectF(xOf(0), spec.top(), xOf(static_cast<double>(night.Epochs())) - xOf(0),
                         spec.height()),
                  heat);
    // The colour scale, in uV^2/Hz at its ends and each power of ten between.
    const QRect bar(spec.right() + 14, spec.top(), 12, spec.height());
    QImage scale(1, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
      scale.setPixel(0, y, Viridis(1 - y / 255.0).rgb());
    p.drawImage(bar, scale);
    p.setPen(Qt::black);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    const auto barY = [&](double v) {
      return bar.bottom() + 1 - (v - low) / (high - low) * bar.height();
    };
    QFont small = p.font();
    small.setPixelSize(11);
    p.save();
    p.setFont(small);
    for (double decade = std::ceil(low); decade <= high; ++decade) {
      const double y = barY(decade);
      p.drawLine(QPointF(bar.right() + 1, y), QPointF(bar.right() + 4, y));
      p.drawText(QRectF(bar.right() + 6, y - 8, RIGHT - 32, 16), Qt::AlignLeft | Qt::AlignVCenter,
                 QString("1e%1").arg(static_cast<int>(decade)));
    }
    p.restore();
    p.save();
    p.translate(bar.right() + 44, bar.center().y());
    p.rotate(-90);
    p.drawText(QRect(-80, -10, 160, 20), Qt::AlignCenter, QString::fromUtf8("µV²/Hz"));
    p.restore();
    p.setPen(Qt::black);
    for (const double hz : {1.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0}) {
      const double k = (hz - static_cast<double>(firstBin) * night.binHz) / night.binHz;
      const int y = spec.bottom() + 1 - static_cast<int>(std::round(k / binsShown * spec.height()));
      p.drawLine(left - 4, y, left, y);
      p.drawText(QRect(0, y - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(hz, 'g', 3));
    }
  }
  if (!scoringAlone) {
    p.save();
    p.translate(12, spec.center().y());
    p.rotate(-90);
    p.drawText(QRect(-60, -10, 120, 20), Qt::AlignCenter, "EEG Hz");
    p.restore();
    p.drawRect(spec.adjusted(0, 0, -1, -1));
  }

  // The EMG's RMS, up to its 99th percentile.
  if (!scoringAlone) {
    const double emgTop = std::max(Quantile(night.emgRms, 0.99), 1e-9);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    for (size_t e = 0; e < night.emgRms.size(); ++e) {
      const double v = night.emgRms[e];
      if (!std::isfinite(v))
        continue;
      const int x0 = static_cast<int>(std::floor(xOf(static_cast<double>(e))));
      const int x1 =
          std::max(x0 + 1, static_cast<int>(std::floor(xOf(static_cast<double>(e + 1)))));
      const int h = static_cast<int>(std::round(std::min(v / emgTop, 1.0) * (emg.height() - 2)));
      p.fillRect(QRect(x0, emg.bottom() - h, x1 - x0, h + 1), QColor(0x55, 0x55, 0x55));
    }
    p.setPen(Qt::black);
    p.drawRect(emg.adjusted(0, 0, -1, -1));
    p.drawText(QRect(0, emg.top(), left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(emgTop, 'f', 0));
    p.drawText(QRect(0, emg.bottom() - 16, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter, "0");
    p.drawText(QRect(0, emg.center().y() - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8("EMG µV"));
  }

  if (slowWaves) {
    const std::vector<double> percent =
        CountPerEpoch(scoring->events, scoring->stages.size()).slowWavePercent;
    const double most = percent.empty() ? 0 : *std::max_element(percent.begin(), percent.end());
    const double topPercent = std::min(100.0, std::max(50.0, std::ceil(most / 10) * 10));
    const double base = ScoringShift(night, scoring);
    const auto yOfPercent = [&](double v) {
      return slow.bottom() - v / topPercent * (slow.height() - 2);
    };
    for (size_t e = 0; e < percent.size(); ++e) {
      if (percent[e] <= 0 || static_cast<double>(e) + base < 0)
        continue;
      const double at = static_cast<double>(e) + base;
      const int x0 = static_cast<int>(std::floor(xOf(at)));
      const int x1 = std::max(x0 + 1, static_cast<int>(std::floor(xOf(at + 1))));
      const int y = static_cast<int>(std::round(yOfPercent(percent[e])));
      p.fillRect(QRect(x0, y, x1 - x0, slow.bottom() - y + 1),
                 percent[e] >= 20 ? QColor(42, 157, 143) : QColor(140, 200, 192));
    }
    p.setPen(QPen(QColor(0xd6, 0x27, 0x28), 1, Qt::DashLine));
    p.drawLine(QPointF(slow.left(), yOfPercent(20)), QPointF(slow.right(), yOfPercent(20)));
    p.setPen(Qt::black);
    p.drawRect(slow.adjusted(0, 0, -1, -1));
    p.drawText(QRectF(0, yOfPercent(20) - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
               "20");
    p.drawText(QRect(0, slow.top() - 4, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(topPercent, 'f', 0));
    // Its name inside, at the top left, where the bars of N3 seldom reach.
    QFont small = p.font();
    small.setPixelSize(11);
    p.save();
    p.setFont(small);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(QRect(slow.left() + 4, slow.top() + 1, 120, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("徐波 %"));
    p.restore();
  }

  // The hypnogram: a step line through the rows, REM drawn thick in red.
  if (scoring) {
    const auto yOf = [&](int row) { return hypno.top() + 10 + row * (hypno.height() - 20) / 4; };
    p.setPen(QColor(0xe0, 0xe0, 0xe0));
    for (int row = 0; row < 5; ++row) {
      p.drawLine(hypno.left(), yOf(row), hypno.right(), yOf(row));
      p.save();
      p.setPen(Qt::black);
      p.drawText(QRect(0, yOf(row) - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                 StageName(HYPNOGRAM_ROWS[static_cast<size_t>(row)]));
      p.restore();
    }
    // A step line through the rows, from `shift` epochs on; REM thick.
    const auto drawSteps = [&](const Scoring &steps, double shift, const QPen &pen,
                               const QPen &remPen) {
      p.setPen(pen);
      std::optional<QPointF> previous;
      for (size_t e = 0; e < steps.stages.size(); ++e) {
        const int row = HypnogramRow(steps.stages[e]);
        if (row < 0 || static_cast<double>(e) + shift < 0) { // before the night: not drawn
          previous.reset();
          continue;
        }
        const QPointF from(xOf(static_cast<double>(e) + shift), yOf(row));
        const QPointF to(xOf(static_cast<double>(e + 1) + shift), yOf(row));
        if (previous && previous->y() != from.y())
          p.drawLine(*previous, from);
        if (row == 1) {
          p.save();
          p.setPen(remPen);
          p.drawLine(from, to);
          p.restore();
        } else {
          p.drawLine(from, to);
        }
        previous = to;
      }
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    const double base = ScoringShift(night, scoring);
    drawSteps(*scoring, base, QPen(QColor(0x1f, 0x3a, 0x93), 1.5),
              QPen(QColor(0xd6, 0x27, 0x28), 4));
    for (size_t k = 0; k < others.size(); ++k) {
      const QColor colour(OTHER_COLOURS[k % OTHER_COLOURS.size()]);
      drawSteps(others[k].scoring, base + ShiftOf(*scoring, others[k].scoring), QPen(colour, 1),
                QPen(colour, 2));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (others.size() >= 2) {
      const QColor mark(0xd6, 0x27, 0x28, 170);
      for (size_t e = 0; e < scoring->stages.size(); ++e)
        if (static_cast<double>(e) + base >= 0 && Disagree(*scoring, others, e)) {
          const double at = static_cast<double>(e) + base;
          const int x0 = static_cast<int>(std::floor(xOf(at)));
          const int x1 = std::max(x0 + 1, static_cast<int>(std::floor(xOf(at + 1))));
          p.fillRect(QRect(x0, hypno.bottom() - 4, x1 - x0, 4), mark);
        }
    }
    // The legend: each other scorer's name in its colour, right of the
    // title in the row above the strips, where it hides no line; names
    // are shortened to share the room the title leaves.
    const int titleRight = left + p.fontMetrics().horizontalAdvance(title) + 16;
    const int room =
        (hypno.right() - titleRight) / std::max<int>(1, static_cast<int>(others.size()));
    int legendRight = hypno.right();
    for (size_t k = others.size(); k-- > 0;) {
      const QString name =
          p.fontMetrics().elidedText(others[k].name, Qt::ElideLeft, std::clamp(room - 30, 16, 220));
      const int w = p.fontMetrics().horizontalAdvance(name) + 22;
      const QRect box(legendRight - w, top - 24, w, 16);
      p.fillRect(QRect(box.left() + 3, box.center().y() - 1, 14, 3),
                 QColor(OTHER_COLOURS[k % OTHER_COLOURS.size()]));
      p.setPen(Qt::black);
      p.drawText(box.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
      legendRight = box.left() - 8;
    }
    p.setPen(Qt::black);
    p.drawRect(hypno.adjusted(0, 0, -1, -1));
    // Lights off and on, as dashed lines across the hypnogram.
    p.setPen(QPen(QColor(0xe6, 0x9f, 0x00), 2, Qt::DashLine));
    for (const auto &lights : {scoring->lightsOff, scoring->lightsOn})
      if (lights) {
        const double x = xOf(*lights / EPOCH_SECONDS + base);
        p.drawLine(QPointF(x, hypno.top()), QPointF(x, hypno.bottom()));
      }
  }

  // The time axis: clock time when the start is known, else hours.
  p.setPen(Qt::black);
  const int axisTop = scoringAlone ? hypno.bottom() : emg.bottom();
  const double hours = epochs * EPOCH_SECONDS / 3600;
  const int step = hours > 16 ? 2 : 1;
  const std::optional<CivilTime> start = night.start ? night.start
                                         : scoring   ? scoring->start
                                                     : std::nullopt;
  const double firstHour = start ? 3600.0 - (start->minute * 60.0 + start->second) : 0;
  for (double t = std::fmod(firstHour, 3600.0); t <= hours * 3600; t += 3600.0 * step) {
    const double x = xOf(t / EPOCH_SECONDS);
    p.drawLine(QPointF(x, axisTop + 1), QPointF(x, axisTop + 5));
    const QString label = start ? QString::fromStdString(ClockText(*start, t)).left(5)
                                : QString("%1 h").arg(t / 3600, 0, 'f', 0);
    p.drawText(QRectF(x - 40, axisTop + 6, 80, 18), Qt::AlignCenter, label);
  }
  p.restore();
}

} // namespace

void PaintNight(QPainter &p, QSize size, const NightSpectrogram &night,
                const std::optional<Scoring> &scoring, const QString &title,
                const std::vector<OtherScorer> &others) {
  Paint(p, size, night, scoring, title, others, false);
}

void PaintScoring(QPainter &p, QSize size, const Scoring &scoring, const QString &title) {
  Paint(p, size, NightSpectrogram{}, scoring, title, {}, true);
}

QImage DrawNight(const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                 const QString &title, QSize size, const std::vector<OtherScorer> &others) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  PaintNight(p, size, night, scoring, title, others);
  return image;
}

} // namespace quelvo::sleep
