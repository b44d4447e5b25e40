#pragma once

// A simulated receiver on a pseudo-terminal: answers every request of the
// protocol, streams measurement frames at the line rate, and injects faults.
#include "protocol/ReceiverFrames.h"
#include "simulator/Replay.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace quelvo::receiver {

enum class SdError { None, NotInserted, Unreadable, Other };

// The faults the receiver plays; one set, changed under the simulator's lock.
struct Faults {
  bool silent = false;                // requests go unanswered
  std::set<char> nak;                 // request letters answered with NAK
  bool startWithoutStream = false;    // the start is acknowledged, no frame follows
  int badChecksumEvery = 0;           // every n-th frame with a wrong checksum; 0: none
  std::set<uint16_t> drop;            // frame numbers never sent
  std::set<uint16_t> repeat;          // frame numbers sent twice
  std::optional<uint16_t> statusFrom; // from this frame on, status bytes statusA, statusB
  uint8_t statusA = 0;
  uint8_t statusB = 0;
  std::optional<uint16_t> resetAt; // a transmitter reset marker before this frame
  size_t noiseBytes = 0;           // bytes of noise between frames
  long vanishAfter = -1;           // the device vanishes after this many frames; -1: never
  SdError sdError = SdError::None; // the memory-card answer
};

// The made-up signal: alpha, drift and EMG bursts; or the bench case of a
// poorly attached electrode (an offset and strong mains hum on both
// channels); or a staged night (StagedNight.h) from lights off on.
enum class SimulatedSignal { Rhythms, Bench, Night };

struct SimulatorOptions {
  std::string comDir;        // empty: a new temporary directory, removed at the end
  std::string port = "COM3"; // link name in comDir
  // A receiver that our programs measure with; "1.36" plays the old kind.
  std::string version = "2.0.1.3";
  std::string model = "KRV30";
  int sdTotalMb = 7580;
  int sdFreeMb = 7400;
  Faults faults; // played from the start
  double framesPerSecond = 1.0;
  uint16_t firstFrame = 0;
  int lineBytesPerSecond = 3840; // 0: as fast as the pty takes them
  // Log sink for one line per request and per fault; empty: standard error.
  std::function<void(const std::string &)> log;
  // A file that gets one line per frame sent: its number, then its 128 raw
  // EEG codes and 128 raw EMG codes, for comparing what a host received.
  std::string frameLog;
  // Frames from a recording instead of the made-up signal, numbered from the
  // first frame; its missing seconds are not sent, and the stream ends with it.
  std::optional<Replay> replay;
  SimulatedSignal signal = SimulatedSignal::Rhythms;
};

// A frame as it went out, for comparing with what a host read.
struct SentFrame {
  FrameContent content;
  bool corrupted = false;
  // When it was queued for the line, at the end of the second it carries
  // (with one frame a second); its last byte leaves a transfer later.
  std::chrono::steady_clock::time_point queued;
};

class ReceiverSimulator {
public:
  explicit ReceiverSimulator(SimulatorOptions options = {});
  ~ReceiverSimulator();
  ReceiverSimulator(const ReceiverSimulator &) = delete;
  ReceiverSimulator &operator=(const ReceiverSimulator &) = delete;

  // Creates the pty, publishes it as the port and starts playing. Also brings
  // the device back after it vanished.
  void Start();
  // Stops playing, closes the pty and removes the link.
  void Stop();

  const std::string &ComDir() const { return m_comDir; }
  std::string PortPath() const { return m_comDir + "/" + m_options.port; }
  bool Running() const { return m_running.load(); }

  // Changes the faults as one set, between two steps of the receiver.
  void ChangeFaults(const std::function<void(Faults &)> &change);
  // The receiver's identity, as answered from the next request on.
  void SetVersion(const std::string &version);
  void SetModel(const std::string &model);

  // What happened.
  std::optional<SentFrame> Frame(uint16_t number) const;
  bool Streaming() const;
  std::tm ReceiverClock() const;
  // The latest request letters, oldest first (at most a few thousand).
  std::string RequestLetters() const;
  // Bytes waiting to go out or to be parsed.
  size_t QueuedBytes() const;

private:
  void Run();
  void Step(std::chrono::steady_clock::time_point now);
  void HandleInput(const uint8_t *bytes, size_t count);
  void Answer(uint8_t letter, const Bytes &request);
  void QueueFrame();
  void Flush(std::chrono::steady_clock::time_point now);
  void CloseDevice();
  void ReleaseExclusiveOfGoneHost(std::chrono::steady_clock::time_point now);
  void Log(const std::string &line) const;
  FrameContent MakeContent(long index, uint16_t number);
  std::string VersionCharacters() const;
  std::string SerialNumber() const;
  std::tm ClockLocked() const;

  SimulatorOptions m_options;
  std::string m_comDir;
  bool m_ownsComDir = false;
  int m_master = -1;
  int m_slave = -1; // held open so the pty stays up between host opens
  std::chrono::steady_clock::time_point m_nextHostCheck;
  std::thread m_thread;
  std::atomic<bool> m_running{false};

  mutable std::mutex m_mutex;
  Bytes m_input;
  Bytes m_output;
  double m_lineBudget = 0;
  // Frames due that found the line full, and when that was last told.
  long m_framesNotSent = 0;
  std::optional<std::chrono::steady_clock::time_point> m_toldNotSent;
  std::chrono::steady_clock::time_point m_lastFlush;
  std::chrono::steady_clock::time_point m_lastWrite;
  bool m_streaming = false;
  std::chrono::steady_clock::time_point m_nextFrame;
  long m_frameIndex = 0;
  long m_framesSent = 0;
  std::map<uint16_t, SentFrame> m_sent;
  std::string m_requests;
  time_t m_clockBase = 0; // civil time (as UTC) at m_clockSetAt
  std::chrono::steady_clock::time_point m_clockSetAt;

  Faults m_faults;
  std::ofstream m_frameLog;
  bool m_statusActive = false;
  uint32_t m_random = 12345;
  uint64_t m_nightRandom = 0x9e3779b97f4a7c15ULL; // the staged night's noise
};

} // namespace quelvo::receiver
