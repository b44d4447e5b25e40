#pragma once

// One headless recording: the receiver's start sequence on the SDK's wave
// interface, the recording of every frame, and the stop.
#include "QuelvoRecording.h"
#include "recording/RecordingTee.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace quelvo::record {

// Exit statuses of quelvo-record.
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
  EXIT_SILENT = 9, // no data for the silence limit, or less than the duration recorded
};

// How long the receiver may send nothing before a recording ends with
// EXIT_SILENT: a port that vanished looks the same.
inline constexpr double DEFAULT_MAX_SILENCE_SECONDS = 60;

struct SessionOptions {
  std::string port;           // empty: the SDK's default port
  double durationSeconds = 0; // data records; 0: until interrupted
  double maxSilenceSeconds = DEFAULT_MAX_SILENCE_SECONDS;
  std::string output;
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
  QREC_STATS stats{};
  double elapsed = 0;   // seconds since the measurement started
  double silentFor = 0; // seconds without a frame once the receiver reported silence; else 0
};

class RecordSession {
public:
  explicit RecordSession(SessionOptions options);
  // Runs until the duration ends, `interrupted` turns true or the receiver
  // fails or stays silent too long; `progress` is called about every 250 ms
  // while recording.
  int Run(const std::atomic<bool> &interrupted,
          const std::function<void(const SessionProgress &)> &progress);
  // A marker at this moment (QREC_Mark), from any thread; false when no
  // recording is open or the recording refused it.
  bool Mark(const std::string &text) { return m_tee.Mark(text); }
  // The reason behind a non-zero exit status.
  const std::string &Message() const { return m_message; }

private:
  static void Post(void *context, unsigned int message, uintptr_t, intptr_t);
  bool NextMessage(unsigned int &message, int timeoutMs);
  int Fail(int code, const std::string &message);
  int StartSequence(unsigned int message);
  bool OpenRecording();
  // Stops the measurement and closes the port and the file; false after a
  // write error, whose reason then is the message unless one was set.
  bool StopMeasurement();
  int EndSilent(const QREC_STATS &stats, const std::string &why);

  SessionOptions m_options;
  std::string m_message;
  QREC_RECORDING *m_recording = nullptr; // opened and closed on the main thread only
  recording::RecordingTee m_tee;         // the recording as the SDK's worker sees it
  std::mutex m_lock;                     // the queue
  std::condition_variable m_arrived;
  std::deque<unsigned int> m_queue;
};

} // namespace quelvo::record
