#pragma once

// The night in one picture: the hypnogram (when scored) over the EEG's
// spectrogram (0.5-30 Hz, log power) and the EMG's RMS, against clock time.
#include "NightPower.h"
#include "Scoring.h"

#include <QImage>

#include <optional>

namespace quelvo::sleep {

// Needs a QGuiApplication for its texts.
QImage DrawNight(const NightSpectrogram &night, const std::optional<Scoring> &scoring,
                 const QString &title, QSize size = {1400, 640});

} // namespace quelvo::sleep
