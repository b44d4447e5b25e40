/*
 * Runs one measurement against the receiver SDK, from the first request to the closed outputs.
 * Notifications enter through Deliver, pass the tees of the recording and the stream, and land in
 * m_queue; Run takes them out one at a time and StartSequence answers each with the next request.
 * m_lock guards the queue, and m_arrived wakes Run for a message or an interruption. The sinks
 * open once the device kind is known and stay open while a vanished port is reopened. Each return
 * of Run has gone through StopMeasurement.
 */
#include "MeasurementSession.h"

#include "HostWindow.h"
#include "MarkerOnset.h"
#include "QuelvoSerialSDK.h"
#include "StartSequence.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace quelvo::session {
namespace {

using Clock = std::chrono::steady_clock;

// While a stop is awaited, how often its deadline is looked at.
constexpr int POLL_MS = 250;
// Between notifications the loop wakes once a second: progress, silence and
// the duration's grace need no finer step; an interruption wakes it at once.
constexpr auto TICK = std::chrono::seconds(1);
// How long past the duration a measurement without frames is waited for.
constexpr double SILENCE_GRACE_SECONDS = 10.0;
// While silent, how often a port that vanished is looked for.
constexpr double PORT_LOOK_SECONDS = 2.0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// The result borrows the memory of this object's strings, so it holds only while the object lives
// and they stay unchanged.
QREC_OPTIONS SessionOptions::RecordingOptions() const {
  QREC_OPTIONS options = recording;
  // Takes the string by reference, because the pointer into a copy would dangle after the call.
  // Empty text becomes null.
  const auto text = [](const std::string &t) { return t.empty() ? nullptr : t.c_str(); };
  options.patient = text(patient);
  options.patientCode = text(patientCode);
  options.patientSex = text(patientSex);
  options.patientBirthdate = text(patientBirthdate);
  options.technician = text(technician);
  options.recording = text(remark);
  options.eegSite = text(eegSite);
  options.emgSite = text(emgSite);
  return options;
}

MeasurementSession::MeasurementSession(SessionOptions options) : m_options(std::move(options)) {}

// The flag is set under the lock so that it cannot slip in between NextMessage's look at it and
// its sleep, where the wake-up would be lost. As it takes a mutex, it must be called from a thread
// and not from a signal handler.
void MeasurementSession::Interrupt() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_interrupted.store(true);
  m_arrived.notify_all();
}

// Runs on whichever thread the host window delivers on, so what it shares with Run is atomic or
// under m_lock. The queue comes last, after both tees.
void MeasurementSession::Deliver(unsigned int message) {
  if (message == QVW_MSG_WAVE_DATA)
    m_lastFrame.store(Clock::now().time_since_epoch().count());
  m_tee.Post(message, [this](unsigned int recorded) {
    m_outletTee.Post(recorded, [this](unsigned int notified) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_queue.push_back(notified);
      m_arrived.notify_one();
    });
  });
}

// Infers the reason from the age of the last frame, not from the refusal itself. m_lastFrame holds
// steady-clock ticks, with 0 for no frame yet; a recent frame leaves the full second as the
// explanation.
std::string MeasurementSession::WhyNotRecorded() const {
  const long long last = m_lastFrame.load();
  if (last == 0)
    return "no data has arrived yet";
  const double age = SecondsSince(Clock::time_point(Clock::duration(last)));
  if (age > 1 + MARKER_LATE_TOLERANCE_SECONDS) {
    char text[64];
    std::snprintf(text, sizeof text, "no data for %.1f s", age);
    return text;
  }
  return "this second's room for annotations (about 400 bytes) is full";
}

// Takes the oldest message, waiting up to `timeoutMs` for one. Queued messages come out first even
// after an interruption; with the queue empty, an interruptible call then returns false at once
// instead of waiting.
bool MeasurementSession::NextMessage(unsigned int &message, int timeoutMs, bool interruptible) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_arrived.wait_for(
          lock, std::chrono::milliseconds(timeoutMs),
          [&] { return !m_queue.empty() || (interruptible && m_interrupted.load()); }) ||
      m_queue.empty())
    return false;
  message = m_queue.front();
  m_queue.pop_front();
  return true;
}

// Returns 0 or the exit status from Fail. Each sink goes to its tee as soon as it is open, so if
// the file then fails, the stop inside Fail closes the stream that was already opened.
int MeasurementSession::OpenSinks() {
  // Copied into strings here, so that the option structures can point at them through both opens.
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  char error[QREC_ERROR_SIZE] = {};
  if (m_options.stream) {
    QLSL_OPTIONS options{m_options.streamName.c_str(), version.c_str(), serial.c_str(),
                         m_options.program.c_str(), m_options.programVersion.c_str()};
    m_outlet = QLSL_Open(&options, error, sizeof error);
    if (m_outlet == nullptr)
      return Fail(EXIT_NO_LSL, error);
    m_outletTee.Exchange(m_outlet);
  }
  if (!m_options.output.empty()) {
    QREC_OPTIONS options = m_options.RecordingOptions();
    options.receiverVersion = version.c_str();
    options.receiverSerial = serial.c_str();
    m_recording = QREC_Open(m_options.output.c_str(), &options, error, sizeof error);
    if (m_recording == nullptr)
      return Fail(EXIT_WRITE_ERROR, error);
    m_tee.Exchange(m_recording);
  }
  return 0;
}

// False only when closing the recording fails. The SDK is stopped first, then each tee gives up
// its sink before that sink is closed, so that no late message is posted to a closed one.
bool MeasurementSession::StopMeasurement() {
  if (QVW_StopRequest() == 1) {
    // The answer, or its time-out, ends the wait; frames still get recorded.
    const auto until = Clock::now() + std::chrono::seconds(6);
    unsigned int message = 0;
    // Not interruptible: after Ctrl-C the flag stays set, and an interruptible wait would return
    // at once and spin until the deadline.
    while (Clock::now() < until)
      if (NextMessage(message, POLL_MS, false) &&
          (message == QVW_MSG_STOP_OK || message == QVW_MSG_STOP_FAILED ||
           message == QVW_MSG_STOP_TIMEOUT))
        break;
  }
  QVW_Stop();
  QLSL_Close(m_outletTee.Exchange(nullptr));
  m_outlet = nullptr;
  QREC_RECORDING *recording = m_tee.Exchange(nullptr);
  m_recording = nullptr;
  if (recording == nullptr)
    return true;
  char error[QREC_ERROR_SIZE] = {};
  if (QREC_Close(recording, error, sizeof error) == 1)
    return true;
  if (m_message.empty())
    m_message = std::string("write error: ") + error;
  return false;
}

// Kept out of line: copied in place, the messages would be pieced together
// from fragments that a spelling check of the package reads as words
// ("withthe").
[[gnu::noinline]] int MeasurementSession::Fail(int code, std::string_view message) {
  // Set before the stop, which fills in a write error only when the message is still empty; the
  // first cause is the one reported.
  m_message = message;
  StopMeasurement();
  return code;
}

// In a first start the failure ends the run. During a restart it gives 0 instead, so that Run goes
// on with its sinks open and looks for the port again.
int MeasurementSession::SequenceFailed(int code, std::string_view message) {
  if (!m_restarting)
    return Fail(code, message);
  // The port is let go, to be found again at the next look.
  QVW_Stop();
  m_restarting = false;
  return 0;
}

bool MeasurementSession::PortCameBack(const char *port) {
  // The port held is opened for this program alone, so a second open of the
  // same device fails; one of a new device under the name succeeds.
  if (QVS_Open(port) != 1)
    return false;
  // Closed again at once, since the caller opens the port itself and this hold would stand in its
  // way.
  QVS_Close();
  return true;
}

// One step of the start sequence (the host kit's table); 0 to go on, else
// the exit status.
int MeasurementSession::StartSequence(unsigned int message) {
  // A case sends at most a request or two and returns; the answers come back as later messages and
  // lead here again.
  switch (StartStepOf(message)) {
  case StartStep::AskVersionAndSerial:
    // The version first: it fixes the length of the serial-number answer.
    if (QVW_ReceiverVersionInfoRequest() != 1)
      return SequenceFailed(EXIT_NO_ANSWER, "cannot send to the receiver");
    if (WaitForStatusConnect() == STATUS_CONNECT_FAILED)
      return SequenceFailed(EXIT_NO_ANSWER, "the receiver did not answer the version request");
    if (QVW_SerialNumberRequest() != 1)
      return SequenceFailed(EXIT_NO_ANSWER, "cannot send to the receiver");
    return 0;
  case StartStep::CheckDeviceKind: {
    // Checked before the sinks open, so that a receiver refused here at the first start leaves
    // neither a file nor a stream behind.
    const int kind = QVW_GetBleDeviceKind();
    if (kind != DEVICE_KIND_KRV30)
      return SequenceFailed(EXIT_REFUSED_DEVICE, kind == DEVICE_KIND_KRT30
                                                     ? "this receiver cannot measure online"
                                                     : "this receiver is not supported");
    // A reopened port measures into the streams and the file still open.
    if (!m_restarting)
      if (const int code = OpenSinks(); code != 0)
        return code;
    if (QVW_StartRequest() != 1)
      return SequenceFailed(EXIT_NO_ANSWER, "cannot send to the receiver");
    return 0;
  }
  case StartStep::ReceiverBusy:
  case StartStep::StateRefused:
    return SequenceFailed(EXIT_FAILED,
                          "the receiver refused; it may be measuring on its own already");
  case StartStep::NoAnswer:
    return SequenceFailed(EXIT_NO_ANSWER, "the receiver did not answer within 5 s");
  case StartStep::StopForNoData:
    return QVW_StopRequestForNoData() == 1
               ? 0
               : SequenceFailed(EXIT_NO_ANSWER, "cannot send to the receiver");
  case StartStep::AskTransmitterState:
    return QVW_SenderReceiverStateRequest() == 1
               ? 0
               : SequenceFailed(EXIT_NO_ANSWER, "cannot send to the receiver");
  case StartStep::TransmitterSilent:
    return SequenceFailed(EXIT_FAILED,
                          "the measurement did not start; is the transmitter switched on?");
  case StartStep::TransmitterReset:
    return SequenceFailed(EXIT_TRANSMITTER_RESET,
                          "the transmitter was reset; the measurement ended");
  case StartStep::Measuring:
  case StartStep::Other:
    break;
  }
  return 0;
}

// Ends a run that got frames and then too little or nothing more. The counts in the message date
// from before the stop, so frames that arrive while it is awaited are not in them. With both sinks
// in use the text speaks of the file.
int MeasurementSession::EndSilent(const SessionProgress &shown, const std::string &why) {
  if (!StopMeasurement()) // a write error outranks the silence
    return EXIT_WRITE_ERROR;
  m_message = why + (m_options.output.empty()
                         ? "; " + std::to_string(shown.frames) + " frames were streamed"
                         : "; the file holds " + std::to_string(shown.stats.records) +
                               " s up to the silence");
  return EXIT_SILENT;
}

// Each pass takes at most one message, then checks for write errors, a vanished port, silence and
// the duration. `progress` may be empty and is called only once measuring has begun.
int MeasurementSession::Run(const std::function<void(const SessionProgress &)> &progress) {
  const std::atomic<bool> &interrupted = m_interrupted;
  // Made before the SDK is initialised with it, and destroyed on return, after StopMeasurement has
  // stopped the SDK.
  HostWindow window([this](unsigned int message) { Deliver(message); });
  QVW_Initialize(window.Handle());
  if (!m_options.port.empty())
    QVW_SetSerialPortName(m_options.port.c_str());
  char port[QV_PORT_NAME_SIZE] = {};
  // Read back even when an option named the port, because the name serves the messages and the
  // later look for a vanished port.
  QVW_GetSerialPortName(port);
  if (port[0] == '\0')
    return Fail(EXIT_NO_PORT, "no serial port found; name one with --port");
  if (QVW_StopRequestAtFirst() != 1)
    return Fail(EXIT_NO_PORT, std::string("cannot open ") + port + ": it is missing or in use");

  // Stays true through reopenings, so the elapsed time and the duration count from the first
  // start.
  bool measuring = false;
  bool silent = false; // the receiver reported silence since the last frame
  long reopenings = 0;
  Clock::time_point started;
  Clock::time_point lastData;
  Clock::time_point lastLook;
  Clock::time_point nextTick = Clock::now() + TICK;
  for (;;) {
    unsigned int message = 0;
    const auto now = Clock::now();
    // Moved on only when due, so that a stream of messages cannot keep pushing the tick away.
    if (now >= nextTick)
      nextTick = now + TICK;
    // Rounded up: with 0.4 ms left, rounding down would wait 0 ms and spin until the tick.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - now);
    if (NextMessage(message, static_cast<int>(wait.count()), true)) {
      if (message == QVW_MSG_MEASUREMENT_STARTED) {
        m_restarting = false;
        if (!measuring) {
          measuring = true;
          // The start counts as data, so that the silence limit has a beginning even if no frame
          // ever comes.
          started = lastData = Clock::now();
        }
      } else if (message == QVW_MSG_WAVE_DATA || message == QVW_MSG_WAVE_DATA_REPEATED) {
        silent = false;
        lastData = Clock::now();
      } else if (message == QVW_MSG_NO_DATA && measuring) {
        silent = true;
      }
      if (const int code = StartSequence(message); code != 0)
        return code;
    }
    SessionProgress shown;
    QREC_STATS &stats = shown.stats;
    if (QREC_RECORDING *recording = m_recording) {
      QREC_GetStats(recording, &stats);
      if (stats.failed) {
        char error[QREC_ERROR_SIZE] = {};
        // Fetched before Fail, which closes the recording.
        QREC_GetError(recording, error, sizeof error);
        return Fail(EXIT_WRITE_ERROR, std::string("write error: ") + error);
      }
    }
    if (m_outlet != nullptr)
      QLSL_GetStats(m_outlet, &shown.streamStats);
    if (!measuring) {
      // Until measuring starts neither the duration nor the silence limit applies; a start that
      // fails ends through StartSequence.
      if (interrupted.load())
        return Fail(EXIT_INTERRUPTED, "interrupted before the first frame");
      continue;
    }
    // The seconds taken: the recording's records, or the frames streamed
    // with the holes between them.
    const bool recording = m_recording != nullptr;
    shown.frames = recording ? stats.frames : shown.streamStats.frames;
    // A streamed run of 58 frames with 2 missing covers 60, which meets a duration of 60. When a
    // file is written too, its records decide.
    const long long covered =
        recording ? stats.records : shown.streamStats.frames + shown.streamStats.missingFrames;
    shown.elapsed = SecondsSince(started);
    shown.silentFor = silent ? SecondsSince(lastData) : 0;
    if (m_options.reopenVanishedPort && silent && !m_restarting &&
        SecondsSince(lastLook) >= PORT_LOOK_SECONDS) {
      lastLook = Clock::now();
      if (PortCameBack(port)) {
        // Let the dead handle go and start on the new device as at first.
        QVW_Stop();
        // If this fails, m_restarting stays false and the port is looked for again after
        // PORT_LOOK_SECONDS. Setting the flag after the request is early enough, as the answers
        // wait in the queue for this same thread.
        if (QVW_StopRequestAtFirst() == 1) {
          m_restarting = true;
          ++reopenings;
        }
      }
    }
    shown.reopenings = reopenings;
    shown.restarting = m_restarting;
    if (progress)
      progress(shown);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.0f s", SecondsSince(lastData));
    // Measured from the last data whether or not the receiver reported silence; a limit of 0 turns
    // the check off.
    if (m_options.maxSilenceSeconds > 0 && SecondsSince(lastData) > m_options.maxSilenceSeconds)
      return shown.frames == 0
                 ? Fail(EXIT_SILENT, std::string("no frame arrived in ") + seconds)
                 : EndSilent(shown, std::string("no data from the receiver for ") + seconds +
                                        " (receiver unplugged or transmitter off?)");
    const bool durationReached =
        m_options.durationSeconds > 0 && static_cast<double>(covered) >= m_options.durationSeconds;
    // Goes by the clock, not by frames: with a duration of 60 and only 57 covered, the run ends
    // once 70 s have passed.
    const bool durationOver =
        m_options.durationSeconds > 0 &&
        SecondsSince(started) > m_options.durationSeconds + SILENCE_GRACE_SECONDS;
    if (interrupted.load() || durationReached || durationOver) {
      if (shown.frames == 0)
        return Fail(interrupted.load() ? EXIT_INTERRUPTED : EXIT_SILENT,
                    interrupted.load() ? "interrupted before the first frame" : "no frame arrived");
      // A duration that was reached is complete even if silence followed. An interruption while
      // data still flows is complete as well; during silence it ends as EXIT_SILENT.
      if (!durationReached && (durationOver || silent))
        return EndSilent(shown,
                         std::string(durationOver ? "less than the duration arrived"
                                                  : "interrupted while the receiver was silent") +
                             " (no data for " + seconds + ")");
      return StopMeasurement() ? EXIT_COMPLETE : EXIT_WRITE_ERROR;
    }
  }
}

} // namespace quelvo::session
