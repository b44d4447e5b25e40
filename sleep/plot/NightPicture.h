#pragma once

// The night in one picture: the hypnogram (when scored) over the EEG's
// spectrogram (0.5-30 Hz, log power, with its colour scale), the share of
// each epoch in slow waves (when the scoring keeps detected events, with
// the 20 % of N3 as a line) and the EMG's RMS, against clock time; or a
// scoring's hypnogram alone.
#include "NightPower.h"
#include "Scoring.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <optional>
#include <vector>

namespace quelvo::sleep {

// Another scorer's scoring of the night, named in the picture's legend.
struct OtherScorer {
  Scoring scoring;
  QString name;
};

// Needs a QGuiApplication for its texts. The strips share the picture's
// height as at the default size; without a title the top margin is small.
// Other scorers' hypnograms are drawn over the first, thin, each in a colour
// of its own with its name in the legend, placed by clock time when both have
// a start; with two or more, the epochs where the scorers' stages differ are
// marked along the hypnogram's foot.
QImage DrawNight(const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                 const QString &title, QSize size = {1400, 640},
                 const std::vector<OtherScorer> &others = {});
// The same on any painter `size` large (a PDF page among them); the
// spectrogram is a picture of its own inside, the rest lines and text.
void PaintNight(QPainter &p, QSize size, const NightSpectrogram &night,
                const std::optional<Scoring> &scoring, const QString &title,
                const std::vector<OtherScorer> &others = {});
// A scoring's hypnogram alone, over the whole height, for a scoring without
// its recording.
void PaintScoring(QPainter &p, QSize size, const Scoring &scoring, const QString &title);

// Where epoch `epoch` (fractions allowed) begins in a picture `width` wide
// of this night and scoring, and the epoch at `x`.
double NightXOf(double epoch, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                int width);
double NightEpochAt(double x, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                    int width);

} // namespace quelvo::sleep
