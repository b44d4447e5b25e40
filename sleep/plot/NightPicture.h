#pragma once

// The night in one picture: the hypnogram (when scored) over the EEG's
// spectrogram (0.5-30 Hz, log power) and the EMG's RMS, against clock time.
#include "NightPower.h"
#include "Scoring.h"

#include <QImage>

#include <optional>

namespace quelvo::sleep {

// Needs a QGuiApplication for its texts. The strips share the picture's
// height as at the default size; without a title the top margin is small.
// A second scorer's hypnogram (`other`) is drawn over the first, thin and
// orange, placed by clock time when both have a start.
QImage DrawNight(const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                 const QString &title, QSize size = {1400, 640},
                 const std::optional<Scoring> &other = {});

// Where epoch `epoch` (fractions allowed) begins in a picture `width` wide
// of this night and scoring, and the epoch at `x`.
double NightXOf(double epoch, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                int width);
double NightEpochAt(double x, const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                    int width);

} // namespace quelvo::sleep
