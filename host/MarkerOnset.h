#pragma once

// Where a marker made now lands in a recording or on the graphs. A frame is
// sent when the second it carries has ended, and its last byte arrives one
// transfer on the line later (780 bytes at 38400 baud); so the moment now
// lies the newest frame's age plus that transfer after the end of the
// newest frame: in the second that is being measured, which no frame has
// brought yet. The receive pass (up to 50 ms) makes frames arrive later
// still, which bounds the precision.
#include <algorithm>
#include <optional>

namespace quelvo {

// A frame may be this much later than a second after the one before it
// (receive pass, line pacing); a marker later than that falls into a second
// that has not arrived and may never arrive.
inline constexpr double MARKER_LATE_TOLERANCE_SECONDS = 0.5;

// A frame's time on the line: 780 bytes of 10 bits at 38400 baud.
inline constexpr double FRAME_TRANSFER_SECONDS = 780 * 10 / 38400.0;

// The onset in seconds from the first sample, given the seconds of data
// received so far and the age of the newest frame; nothing before the first
// frame or while data is missing. It lies past the data received.
inline std::optional<double> MarkerOnset(long secondsReceived, double newestFrameAgeSeconds) {
  if (secondsReceived <= 0 || newestFrameAgeSeconds > 1 + MARKER_LATE_TOLERANCE_SECONDS)
    return std::nullopt;
  return static_cast<double>(secondsReceived) + std::max(newestFrameAgeSeconds, 0.0) +
         FRAME_TRANSFER_SECONDS;
}

} // namespace quelvo
