#pragma once

// What a notified frame means on the measurement's time line, the one rule
// for every host that keeps one (a recording, an LSL outlet, the live
// graphs; Python's frames follow the same cases). Frame numbers count
// seconds: a frame whose number is not above the last was taken already; a
// gap that the time passed can explain is frames lost on the air; a gap
// further ahead of the time than RENUMBERED_SECONDS is the receiver
// renumbering, which no host should fill with a day of zeros. The time is
// counted from the line the frames' numbers and arrivals draw (the earliest
// arrival for its number over the last LINE_FRAMES frames), so that frames
// a stalled host takes late and then all together keep their count of
// frames lost among them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace quelvo {

// Seconds of numbering that may pass beyond the time that passed before a
// jump counts as a renumbering rather than lost frames.
inline constexpr double RENUMBERED_SECONDS = 2.0;
// Frames the line is drawn over: ten minutes, longer than any stall of a
// host, shorter than a receiver's crystal drifts by a second.
inline constexpr size_t LINE_FRAMES = 600;

struct FrameEvent {
  bool repeated = false;     // taken already: nothing else below is set
  bool first = false;        // the first frame since the measurement began
  long missing = 0;          // frames lost just before it, to be filled
  long jumped = 0;           // the numbering jumped this far instead: not filled
  double elapsed = 0;        // seconds since the frame before
  bool dataAgain = false;    // the first frame after a reported silence
  bool stateChanged = false; // its measuring state is new (always for the first)
  bool damaged = false;      // see DamagedFrame.h
};

class FrameSequence {
public:
  // The frame numbered `msgId` in `measuringState`, damaged or not, that
  // arrived at `arrivalSeconds` (any steady clock, in seconds).
  FrameEvent Take(int32_t msgId, int measuringState, bool damaged, double arrivalSeconds);
  // The receiver reported a silence; true when it is a new one.
  bool NoteSilence();
  // The receiver began measuring again: its numbers begin anew.
  void Restart() { m_started = false; }

  bool Started() const { return m_started; }
  int32_t LastMsgId() const { return m_started ? m_lastMsgId : -1; } // -1 before a frame
  double LastArrival() const { return m_lastArrival; }
  int MeasuringState() const { return m_state; } // of the last frame taken; -1 before one

private:
  // When frame 0 would have come, by the line.
  double LineStart() const { return m_line.front().second; }

  bool m_started = false;
  bool m_silent = false;
  int32_t m_lastMsgId = -1;
  double m_lastArrival = 0;
  int m_state = -1;
  // (number, arrival less number) of the frames that may still hold the
  // line's earliest, earliest first: a running minimum over LINE_FRAMES.
  std::deque<std::pair<int64_t, double>> m_line;
};

} // namespace quelvo
