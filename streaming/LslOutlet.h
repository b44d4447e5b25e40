#pragma once

// A measurement on the lab's network: the signals as an LSL stream of type
// EEG (EEG and EMG in uV, 128 Hz) and the events as a Markers stream, both
// stamped on LSL's clock (see SampleClock.h).
#include "FrameSequence.h"
#include "LslLibrary.h"
#include "SampleClock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quelvo::streaming {

inline constexpr const char *DEFAULT_STREAM_NAME = "Quelvo";
// The markers stream's name is the signals' name and this.
inline constexpr const char *MARKERS_NAME_SUFFIX = " Markers";
inline constexpr const char *MARKERS_SOURCE_SUFFIX = "-markers";
// Longest name accepted, in bytes.
inline constexpr size_t MAX_NAME_BYTES = 200;

// Texts of the markers stream that differ from a recording's annotations:
// the stream leaves lost seconds out rather than writing zeros.
inline constexpr const char *MISSING_FRAMES_MARKER = "BAD_Missing frames, not sent: ";
inline constexpr const char *DAMAGED_FRAME_MARKER =
    "BAD_Damaged frame (bad checksum), sent as 0 uV";
inline constexpr const char *CLOCK_ANCHORED_MARKER =
    "Frame numbering disagrees with the time passed; timestamps anchored anew";
inline constexpr const char *MEASURING_AGAIN_MARKER = "Measurement started again";

struct OutletOptions {
  std::string name = DEFAULT_STREAM_NAME;
  std::string receiverVersion;
  std::string receiverSerial; // the source id, so that consumers re-connect after a restart
  std::string program;        // the acquisition program and its version
  std::string programVersion;
};

struct OutletStats {
  long frames = 0; // frames pushed
  long missingFrames = 0;
  long repeatedFrames = 0;
  long markers = 0;
  bool connected = false;  // an inlet takes the signals
  double lastResidual = 0; // the last frame's arrival minus its end on the line
  double largestStep = 0;  // the largest move of the line, in either direction
  int measuringState = -1; // of the last frame
};

class LslOutlet {
public:
  // Why `name` cannot name a stream; nothing when it can.
  static std::optional<std::string> CheckName(const std::string &name);
  // Opens both streams; null with the reason.
  static std::unique_ptr<LslOutlet> Open(const LslApi &lsl, const OutletOptions &options,
                                         std::string &error);
  ~LslOutlet();
  LslOutlet(const LslOutlet &) = delete;
  LslOutlet &operator=(const LslOutlet &) = delete;

  // A frame as the SDK hands it out: its extended number, the measuring
  // state and 2 x 128 samples in microvolts (EEG, then EMG), which arrived now.
  void AppendFrame(int32_t msgId, int measuringState, const float *microvolts);
  // A marker at this moment; false for an empty text.
  bool Mark(const std::string &text);
  // The receiver reported 5 s of silence (once per silence).
  void NoteSilence();
  // The receiver began measuring (again, after its port was reopened): its
  // frame numbers begin anew.
  void NoteMeasurementStarted();
  void NoteTransmitterReset();
  OutletStats Stats() const;

private:
  LslOutlet(const LslApi &lsl) : m_lsl(lsl) {}
  void PushMarker(const std::string &text, double timestamp);

  const LslApi &m_lsl;
  LslApi::Handle m_signals = nullptr;
  LslApi::Handle m_markers = nullptr;
  mutable std::mutex m_lock;
  SampleClock m_clock;
  FrameSequence m_frames;
  bool m_startedAgain = false; // a start after frames: said with the next frame
  OutletStats m_stats;
};

} // namespace quelvo::streaming
