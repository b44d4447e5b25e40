#pragma once

// The timestamps of the samples on LSL's clock. Within a frame the samples
// are 1/128 s apart, and frame after frame the running sample clock goes on
// (128 samples = 1 s): a line anchored on the first frame's arrival minus
// one frame's duration and ARRIVAL_MARGIN. Arrivals come late by the line's
// transfer (about 0.2 s), the receive pass (0-50 ms) and the machine's load;
// the line follows the earliest arrivals of the last WINDOW frames,
// ARRIVAL_MARGIN below them, in steps of at most MAX_SLEW per frame, which
// tracks the drift of the receiver's crystal (up to 1000 ppm) without
// passing the jitter on.
//
// Two rules hold for every stamp: it is later than the one before, and it
// is not later than the moment its frame arrived (it is pushed then). A
// frame that comes earlier than the line allows (after a first frame that
// a stalled host took late) is fitted between the last stamp and its
// arrival, its samples a little closer together: the line moves back
// within that frame instead of stepping back. Frames that a stalled host
// takes late, and then together, keep their sample clock: lateness alone
// is no renumbering.
#include "FrameSequence.h"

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
// Which frames were lost and which numbering jumped is the host's one rule
// (FrameSequence.h), as for a recording: the line leaves a lost frame's
// second empty and begins anew at a renumbering. Time ahead of the numbers
// (seconds the numbering did not count) anchors the line anew when the
// receiver reported a silence before, or when LATE_RUN frames in a row come
// more than RENUMBERED_SECONDS late without catching up (a stalled host's
// frames come together, each about a second less late than the one before).
inline constexpr int LATE_RUN = 3;

struct Placement {
  double first = 0;               // timestamp of the frame's first sample
  double spacing = SAMPLE_PERIOD; // between its samples
  long missing = 0;               // frames lost just before it
  double missingStart = 0;        // where they would have begun
  bool anchored = false;          // the line was anchored on this frame (first or renumbered)
  double residual = 0;            // arrival minus the end of the frame on the line, before its step
  double step = 0;                // how far the line moved with this frame
  double Last() const { return first + 127 * spacing; }
};

class SampleClock {
public:
  // Places a frame that arrived at `arrival`, as the host's rule saw it
  // (`event`, not a repeated one): after the frames it says were lost, or
  // on a new line at the first frame and at a renumbering.
  Placement Place(const FrameEvent &event, double arrival);
  // The receiver reported no data: a frame that comes late after it begins
  // a new line rather than continuing the old one.
  void NoteSilence() { m_silent = true; }
  // The end of the last frame placed on the line; nothing before a frame.
  std::optional<double> EndOfData() const;

private:
  bool m_started = false;
  bool m_silent = false;
  int64_t m_frame = 0; // frames since the anchor
  double m_base = 0;   // the line's time of frame 0
  std::optional<double> m_lastStamp;
  int m_lateRun = 0;      // frames in a row more than RENUMBERED_SECONDS late
  double m_lateFirst = 0; // the residual of the first of them
  std::deque<double> m_residuals;
};

} // namespace quelvo::streaming
