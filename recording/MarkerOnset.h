#pragma once

// Where a marker made now lands in a recording or on the graphs: at the
// newest frame's first sample plus the time since that frame arrived, never
// past the data received. A frame carries the second before its arrival, so
// the age of the newest frame tells how far into the following second the
// moment lies; the receive pass (up to 50 ms) and the line make the frame
// arrive late, which bounds the precision.
#include <algorithm>
#include <optional>

namespace quelvo {

// A frame may be this much later than a second after the one before it
// (receive pass, line pacing); a marker later than that falls into a second
// that has not arrived and may never arrive.
inline constexpr double MARKER_LATE_TOLERANCE_SECONDS = 0.5;

// The onset in seconds from the first sample, given the seconds of data
// received so far and the age of the newest frame; nothing before the first
// frame or while data is missing.
inline std::optional<double> MarkerOnset(long secondsReceived, double newestFrameAgeSeconds) {
  if (secondsReceived <= 0 || newestFrameAgeSeconds > 1 + MARKER_LATE_TOLERANCE_SECONDS)
    return std::nullopt;
  return static_cast<double>(secondsReceived - 1) + std::clamp(newestFrameAgeSeconds, 0.0, 1.0);
}

} // namespace quelvo
