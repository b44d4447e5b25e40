#pragma once

// A simulated receiver on a pseudo-terminal: answers every request of the
// protocol, streams measurement frames at the line rate, and injects faults.
#include "receiver/ReceiverFrames.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace quelvo::receiver {

enum class SdError { None, NotInserted, Unreadable, Other };

struct SimulatorOptions {
  std::string comDir;        // empty: a new temporary directory, removed at the end
  std::string port = "COM3"; // link name in comDir
  std::string version = "1.36";
  std::string model = "KRV30";
  int sdTotalMb = 7580;
  int sdFreeMb = 7400;
  SdError sdError = SdError::None;
  double framesPerSecond = 1.0;
  uint16_t firstFrame = 0;
  int lineBytesPerSecond = 3840; // 0: as fast as the pty takes them
  // Log sink for one line per request and per fault; empty: standard error.
  std::function<void(const std::string &)> log;
};

// A frame as it went out, for comparing with what a host read.
struct SentFrame {
  FrameContent content;
  bool corrupted = false;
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

  // Faults.
  void SetSilent(bool silent);
  void SetNak(char letter, bool nak = true);
  void SetStartWithoutStream(bool on);
  void SetBadChecksumEvery(int frames);
  void DropFrame(uint16_t number);
  void RepeatFrame(uint16_t number);
  void SetStatusFrom(uint16_t number, uint8_t a, uint8_t b);
  void SetResetMarkerAt(uint16_t number);
  void SetNoiseBetweenFrames(size_t bytes);
  void SetVanishAfter(long frames);
  void SetSdError(SdError error);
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
  std::thread m_thread;
  std::atomic<bool> m_running{false};

  mutable std::mutex m_mutex;
  Bytes m_input;
  Bytes m_output;
  double m_lineBudget = 0;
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

  bool m_silent = false;
  std::set<char> m_nak;
  bool m_startWithoutStream = false;
  int m_badChecksumEvery = 0;
  std::set<uint16_t> m_drop;
  std::set<uint16_t> m_repeat;
  std::optional<uint16_t> m_statusFrom;
  uint8_t m_statusA = 0, m_statusB = 0;
  bool m_statusActive = false;
  std::optional<uint16_t> m_resetAt;
  size_t m_noiseBytes = 0;
  long m_vanishAfter = -1;
  uint32_t m_random = 12345;
};

} // namespace quelvo::receiver
