#pragma once

// The timestamps of the samples on LSL's clock. Within a frame the samples
// are 1/128 s apart, and frame after frame the running sample clock goes on
// (128 samples = 1 s): a line anchored on the first frame's arrival minus
// one frame's duration and ARRIVAL_MARGIN. Arrivals come late by the line's
// transfer (about 0.2 s), the receive pass (0-50 ms) and the machine's load;
// the line follows the earliest arrivals of the last WINDOW frames,
// ARRIVAL_MARGIN below them, in steps of at most MAX_SLEW per frame, which
// tracks the drift of the receiver's crystal (up to 1000 ppm) without
// passing the jitter on. A frame whose last sample would lie after its
// arrival moves the line back at once: no sample is ever stamped later than
// the moment it is pushed. The margin keeps that rare: only a frame that
// comes more than the margin earlier than the earliest before it, as after
// a first frame delayed by load, moves the line back by more than MAX_SLEW.
// The samples' true moments lie earlier still, by the transfer at least.
#include <cstdint>
#include <deque>
#include <optional>

namespace quelvo::streaming {

inline constexpr int SAMPLE_RATE = 128;
inline constexpr double SAMPLE_PERIOD = 1.0 / SAMPLE_RATE;
// Two passes of the library's receive worker (50 ms each): how much earlier
// than the earliest arrival so far the line ends.
inline constexpr double ARRIVAL_MARGIN_SECONDS = 0.1;
inline constexpr double MAX_SLEW_SECONDS = 0.001;
inline constexpr size_t WINDOW = 32;
// Numbering that disagrees with the time passed by more than this is a
// renumbering, not lost frames (as recordings count): the line is anchored
// anew on the frame.
inline constexpr double RENUMBERED_SECONDS = 2.0;

struct Placement {
  double first = 0;        // timestamp of the frame's first sample
  long missing = 0;        // frames lost just before it
  double missingStart = 0; // where they would have begun
  bool anchored = false;   // the line was anchored on this frame (first or renumbered)
  double residual = 0;     // arrival minus the end of the frame on the line, before its step
  double step = 0;         // how far the line moved with this frame
};

class SampleClock {
public:
  // Places the frame numbered `msgId` that arrived at `arrival`; nothing for
  // a number not above the last one, whose samples were placed already.
  std::optional<Placement> Place(int32_t msgId, double arrival);
  // The end of the last frame placed on the line; nothing before a frame.
  std::optional<double> EndOfData() const;

private:
  bool m_started = false;
  int32_t m_lastMsgId = 0;
  int64_t m_frame = 0; // frames since the anchor
  double m_base = 0;   // the line's time of frame 0
  std::deque<double> m_residuals;
};

} // namespace quelvo::streaming
