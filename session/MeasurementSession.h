#pragma once

// One headless measurement: the receiver's start sequence on the SDK's wave
// interface, every frame recorded and/or streamed to LSL, and the stop.
#include "OutletTee.h"
#include "QuelvoRecording.h"
#include "QuelvoStreaming.h"
#include "RecordingTee.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace quelvo::session {

// Exit statuses of quelvo-record and quelvo-stream.
enum ExitCode {
  EXIT_COMPLETE = 0,
  EXIT_FAILED = 1,    // the receiver refused the start or could not measure
  EXIT_USAGE = 2,     // bad options, or the output exists without --force
  EXIT_NO_PORT = 3,   // no port, or the port is busy
  EXIT_NO_ANSWER = 4, // the receiver did not answer
  EXIT_REFUSED_DEVICE = 5,
  EXIT_WRITE_ERROR = 6,
  EXIT_INTERRUPTED = 7, // interrupted before the first frame
  EXIT_TRANSMITTER_RESET = 8,
  EXIT_SILENT = 9,  // no data for the silence limit, or less than the duration recorded
  EXIT_NO_LSL = 10, // liblsl is missing or too old, or it could not open the streams
};

// How long the receiver may send nothing before a recording ends with
// EXIT_SILENT: a port that vanished looks the same.
inline constexpr double DEFAULT_MAX_SILENCE_SECONDS = 60;

struct SessionOptions {
  std::string port;                                       // empty: the SDK's default port
  double durationSeconds = 0;                             // data records; 0: until interrupted
  double maxSilenceSeconds = DEFAULT_MAX_SILENCE_SECONDS; // 0: silence never ends it
  // While silent, whether to look for the port back after it vanished and
  // then measure again on it, the streams and the file kept open.
  bool reopenVanishedPort = false;
  std::string output;  // the recording; empty for none
  bool stream = false; // streams to LSL under this name
  std::string streamName;
  std::string program; // the acquisition program and version, for the streams
  std::string programVersion;
  QREC_OPTIONS recording{}; // format and overwrite; the texts below fill the rest
  std::string patient;      // the patient's name
  std::string patientCode;
  std::string patientSex;
  std::string patientBirthdate;
  std::string technician;
  std::string remark;
  std::string eegSite;
  std::string emgSite;

  // The recording's options with the texts above; they point into this.
  QREC_OPTIONS RecordingOptions() const;
};

// What the progress display shows.
struct SessionProgress {
  QREC_STATS stats{};       // of the recording
  QLSL_STATS streamStats{}; // of the streams
  double elapsed = 0;       // seconds since the measurement started
  double silentFor = 0;     // seconds without a frame once the receiver reported silence; else 0
  long long frames = 0;     // frames taken, by the recording or else the streams
  long reopenings = 0;      // times the port vanished and was opened again
  bool restarting = false;  // the port is back and the start sequence runs again
};

class MeasurementSession {
public:
  explicit MeasurementSession(SessionOptions options);
  // Runs until the duration ends, Interrupt is called or the receiver fails
  // or stays silent too long; `progress` is called with each notification
  // and at least once a second while measuring.
  int Run(const std::function<void(const SessionProgress &)> &progress);
  // Ends Run as Ctrl-C does, from any thread (not from a signal handler: see
  // TerminationWaiter).
  void Interrupt();
  // A marker at this moment, from any thread, in the recording and the
  // markers stream; false when neither is open or one refused it.
  bool Mark(const std::string &text) {
    const std::optional<bool> streamed = m_outletTee.Mark(text);
    const std::optional<bool> recorded = m_tee.Mark(text);
    return (recorded || streamed) && recorded.value_or(true) && streamed.value_or(true);
  }
  // Why the recording refused a marker just now: no data yet, none for a
  // while, or no room left in the current second.
  std::string WhyNotRecorded() const;
  // The reason behind a non-zero exit status.
  const std::string &Message() const { return m_message; }

private:
  // Each notification of the SDK: to the recording, the streams, then the
  // queue that Run reads.
  void Deliver(unsigned int message);
  // The next notification, waiting up to `timeoutMs`; false when none came
  // in that time, or, if `interruptible`, once the session is interrupted.
  bool NextMessage(unsigned int &message, int timeoutMs, bool interruptible);
  int Fail(int code, std::string_view message);
  // A step of the start sequence that failed: the end of the session, or,
  // while measuring again on a reopened port, a wait for the next try.
  int SequenceFailed(int code, std::string_view message);
  int StartSequence(unsigned int message);
  // Whether a port by the session's name opens now, which the port held
  // would not: it vanished and came back (a new device under that name).
  bool PortCameBack(const char *port);
  // Opens the recording and the streams, once the receiver is known.
  int OpenSinks();
  // Stops the measurement and closes the port, the streams and the file;
  // false after a write error, whose reason then is the message unless one
  // was set.
  bool StopMeasurement();
  int EndSilent(const SessionProgress &shown, const std::string &why);

  SessionOptions m_options;
  std::string m_message;
  QREC_RECORDING *m_recording = nullptr; // opened and closed on the main thread only
  RecordingTee m_tee;                    // the recording as the SDK's worker sees it
  QLSL_OUTLET *m_outlet = nullptr;       // as m_recording
  OutletTee m_outletTee;
  std::mutex m_lock; // the queue
  std::condition_variable m_arrived;
  std::deque<unsigned int> m_queue;
  std::atomic<bool> m_interrupted{false};
  // When the newest frame was handed over, in steady-clock ticks; 0 before one.
  std::atomic<long long> m_lastFrame{0};
  bool m_restarting = false; // the start sequence runs again on a reopened port
};

} // namespace quelvo::session
