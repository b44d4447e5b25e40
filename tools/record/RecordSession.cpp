/*
 * Runs one recording from opening the port to closing the file, driven by the SDK's notifications.
 * Post receives them, hands them to the tee and queues them; Run takes them out on its own thread,
 * and StartSequence answers each with the next request. The file is opened once the serial number
 * has arrived and before the start request goes out. Run then watches duration, silence,
 * interruption and write errors, and its endings go through StopMeasurement, with the reason for a
 * failure left in m_message.
 */
#include "record/RecordSession.h"

#include "QuelvoSerialSDK.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace quelvo::record {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait for a message, so that Run and StopMeasurement get to check their clocks
// even when nothing arrives.
constexpr int POLL_MS = 250;
// How long past the duration a measurement without frames is waited for.
constexpr double SILENCE_GRACE_SECONDS = 10.0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

QREC_OPTIONS SessionOptions::RecordingOptions() const {
  QREC_OPTIONS options = recording;
  // An empty text becomes null, which also replaces any pointer `recording` held for that field.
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

RecordSession::RecordSession(SessionOptions options) : m_options(std::move(options)) {}

// The context is the `this` that Run put into its QV_WINDOW, so the session must exist as long as
// the SDK notifies. Queueing is passed to the tee as a callback, and m_lock is held just for the
// push.
void RecordSession::Post(void *context, unsigned int message, uintptr_t, intptr_t) {
  auto *session = static_cast<RecordSession *>(context);
  session->m_tee.Post(message, [session](unsigned int notified) {
    std::lock_guard<std::mutex> guard(session->m_lock);
    session->m_queue.push_back(notified);
    session->m_arrived.notify_one();
  });
}

bool RecordSession::NextMessage(unsigned int &message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate catches a message queued before the wait began and ignores spurious wake-ups. On
  // a time-out `message` keeps its old value.
  if (!m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !m_queue.empty(); }))
    return false;
  message = m_queue.front();
  m_queue.pop_front();
  return true;
}

bool RecordSession::OpenRecording() {
  QREC_OPTIONS options = m_options.RecordingOptions();
  // Local copies hold the texts in place while QREC_Open reads them through the options.
  const std::string version = QVW_GetReceiverVersionInfo();
  const std::string serial = QVW_GetReceiverSerialNumber();
  options.receiverVersion = version.c_str();
  options.receiverSerial = serial.c_str();
  char error[512] = {};
  QREC_RECORDING *recording = QREC_Open(m_options.output.c_str(), &options, error, sizeof error);
  if (recording == nullptr) {
    m_message = error;
    return false;
  }
  m_recording = recording;
  // From here on notifications and Mark reach the recording; m_recording is the same pointer for
  // Run's own thread.
  m_tee.Exchange(recording);
  return true;
}

bool RecordSession::StopMeasurement() {
  if (QVW_StopRequest() == 1) {
    // The answer, or its time-out, ends the wait; frames still get recorded.
    const auto until = Clock::now() + std::chrono::seconds(6);
    unsigned int message = 0;
    // Other messages taken out here are dropped, since the tee has already seen them. The wait
    // ends after about 6 s even without an answer.
    while (Clock::now() < until)
      if (NextMessage(message, POLL_MS) &&
          (message == QVW_MSG_STOP_OK || message == QVW_MSG_STOP_FAILED ||
           message == QVW_MSG_STOP_TIMEOUT))
        break;
  }
  QVW_Stop();
  // The tee must let go of the recording before QREC_Close, or a late Mark could still use it.
  QREC_RECORDING *recording = m_tee.Exchange(nullptr);
  m_recording = nullptr;
  if (recording == nullptr)
    return true;
  char error[512] = {};
  if (QREC_Close(recording, error, sizeof error) == 1)
    return true;
  // Keeps a reason that Fail has already set, so a write error while closing does not hide the
  // first cause.
  if (m_message.empty())
    m_message = std::string("write error: ") + error;
  return false;
}

// Sets the message before stopping, so that StopMeasurement keeps it. The exit status stays `code`
// even if closing the file fails as well.
int RecordSession::Fail(int code, const std::string &message) {
  m_message = message;
  StopMeasurement();
  return code;
}

// One step of the start sequence; 0 to go on, else the exit status.
int RecordSession::StartSequence(unsigned int message) {
  switch (message) {
  case QVW_MSG_STOP_AT_FIRST_DONE: {
    // The version first: it fixes the length of the serial-number answer.
    if (QVW_ReceiverVersionInfoRequest() != 1)
      return Fail(EXIT_NO_ANSWER, "cannot send to the receiver");
    int status;
    // Run's loop stands still meanwhile; notifications collect in m_queue and are handled
    // afterwards.
    while ((status = QVW_GetStatusConnect()) == STATUS_CONNECT_PENDING)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (status == STATUS_CONNECT_FAILED)
      return Fail(EXIT_NO_ANSWER, "the receiver did not answer the version request");
    if (QVW_SerialNumberRequest() != 1)
      return Fail(EXIT_NO_ANSWER, "cannot send to the receiver");
    return 0;
  }
  case QVW_MSG_SERIAL_NUMBER_OK: {
    // Checked before OpenRecording, so a refused device does not touch the output file.
    const int kind = QVW_GetBleDeviceKind();
    if (kind != DEVICE_KIND_KRV30)
      return Fail(EXIT_REFUSED_DEVICE, kind == DEVICE_KIND_KRT30
                                           ? "this receiver cannot measure online"
                                           : "this receiver is not supported");
    // The recording has to be in the tee before the start request, or the first frames could pass
    // it by.
    if (!OpenRecording())
      return Fail(EXIT_WRITE_ERROR, m_message);
    if (QVW_StartRequest() != 1)
      return Fail(EXIT_NO_ANSWER, "cannot send to the receiver");
    return 0;
  }
  case QVW_MSG_SERIAL_NUMBER_FAILED:
  case QVW_MSG_START_FAILED:
  case QVW_MSG_STOP_FOR_NO_DATA_FAILED:
  case QVW_MSG_SENDER_RECEIVER_STATE_FAILED:
    return Fail(EXIT_FAILED, "the receiver refused; it may be measuring on its own already");
  case QVW_MSG_RESPONSE_TIMEOUT:
    return Fail(EXIT_NO_ANSWER, "the receiver did not answer within 5 s");
  // Start of a chain for a measurement without data: stop it, ask for the state, then fail with a
  // hint about the transmitter. Each step returns 0 and the next notification carries it on.
  case QVW_MSG_START_NO_DATA:
    return QVW_StopRequestForNoData() == 1 ? 0
                                           : Fail(EXIT_NO_ANSWER, "cannot send to the receiver");
  case QVW_MSG_STOP_FOR_NO_DATA_OK:
    return QVW_SenderReceiverStateRequest() == 1
               ? 0
               : Fail(EXIT_NO_ANSWER, "cannot send to the receiver");
  case QVW_MSG_SENDER_RECEIVER_STATE_OK:
    return Fail(EXIT_FAILED, "the measurement did not start; is the transmitter switched on?");
  case QVW_MSG_TRANSMITTER_RESET:
    return Fail(EXIT_TRANSMITTER_RESET, "the transmitter was reset; the measurement ended");
  default:
    return 0;
  }
}

int RecordSession::EndSilent(const QREC_STATS &stats, const std::string &why) {
  if (!StopMeasurement()) // a write error outranks the silence
    return EXIT_WRITE_ERROR;
  // Written after the stop, because a message set earlier would suppress the text of a write
  // error. The count of seconds is the one the caller read before stopping.
  m_message = why + "; the file holds " + std::to_string(stats.records) + " s up to the silence";
  return EXIT_SILENT;
}

int RecordSession::Run(const std::atomic<bool> &interrupted,
                       const std::function<void(const SessionProgress &)> &progress) {
  QV_WINDOW window{&RecordSession::Post, this};
  QVW_Initialize(&window);
  // Must follow QVW_Initialize, which picks a port of its own.
  if (!m_options.port.empty())
    QVW_SetSerialPortName(m_options.port.c_str());
  char port[QV_PORT_NAME_SIZE] = {};
  QVW_GetSerialPortName(port);
  if (port[0] == '\0')
    return Fail(EXIT_NO_PORT, "no serial port found; name one with --port");
  if (QVW_StopRequestAtFirst() != 1)
    return Fail(EXIT_NO_PORT, std::string("cannot open ") + port + ": it is missing or in use");

  bool measuring = false;
  bool silent = false; // the receiver reported silence since the last frame
  Clock::time_point started;
  Clock::time_point lastData;
  for (;;) {
    unsigned int message = 0;
    if (NextMessage(message, POLL_MS)) {
      // A repeated start notification does not restart the clock. Setting lastData too lets the
      // silence limit count from the start when no frame ever comes.
      if (message == QVW_MSG_MEASUREMENT_STARTED && !measuring) {
        measuring = true;
        started = lastData = Clock::now();
      } else if (message == QVW_MSG_WAVE_DATA || message == QVW_MSG_WAVE_DATA_REPEATED) {
        silent = false;
        lastData = Clock::now();
      } else if (message == QVW_MSG_NO_DATA && measuring) {
        silent = true;
      }
      // Sees the messages handled above as well, and those during the measurement, so a
      // transmitter reset ends a running recording here.
      if (const int code = StartSequence(message); code != 0)
        return code;
    }
    SessionProgress shown;
    QREC_STATS &stats = shown.stats;
    // Null until OpenRecording succeeds; the stats then stay zero. Checking on each pass ends the
    // session soon after a failed write.
    if (QREC_RECORDING *recording = m_recording) {
      QREC_GetStats(recording, &stats);
      if (stats.failed) {
        char error[512] = {};
        QREC_GetError(recording, error, sizeof error);
        return Fail(EXIT_WRITE_ERROR, std::string("write error: ") + error);
      }
    }
    // The clocks below have no value yet, so only an interruption is looked at before the start is
    // confirmed.
    if (!measuring) {
      if (interrupted.load())
        return Fail(EXIT_INTERRUPTED, "interrupted before the first frame");
      continue;
    }
    shown.elapsed = SecondsSince(started);
    shown.silentFor = silent ? SecondsSince(lastData) : 0;
    if (progress)
      progress(shown);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.0f s", SecondsSince(lastData));
    // Counts from the last frame, not from the silence notification: with a limit of 60 s and the
    // last frame at 100 s, the recording ends just after 160 s.
    if (SecondsSince(lastData) > m_options.maxSilenceSeconds)
      return stats.frames == 0
                 ? Fail(EXIT_SILENT, std::string("no frame arrived in ") + seconds)
                 : EndSilent(stats, std::string("no data from the receiver for ") + seconds +
                                        " (receiver unplugged or transmitter off?)");
    // Records decide success, the clock only gives up. For 30 s, the 30th record completes the
    // recording; with fewer, it ends once more than 40 s have passed. A duration of 0 turns both
    // off.
    const bool durationReached = m_options.durationSeconds > 0 &&
                                 static_cast<double>(stats.records) >= m_options.durationSeconds;
    const bool durationOver =
        m_options.durationSeconds > 0 &&
        SecondsSince(started) > m_options.durationSeconds + SILENCE_GRACE_SECONDS;
    if (interrupted.load() || durationReached || durationOver) {
      if (stats.frames == 0)
        return Fail(interrupted.load() ? EXIT_INTERRUPTED : EXIT_SILENT,
                    interrupted.load() ? "interrupted before the first frame" : "no frame arrived");
      // Reaching the duration counts as complete even during a silence. An interruption is
      // complete too while frames still arrive, but ends as silent once the receiver has reported
      // no data.
      if (!durationReached && (durationOver || silent))
        return EndSilent(stats,
                         std::string(durationOver ? "less than the duration arrived"
                                                  : "interrupted while the receiver was silent") +
                             " (no data for " + seconds + ")");
      return StopMeasurement() ? EXIT_COMPLETE : EXIT_WRITE_ERROR;
    }
  }
}

} // namespace quelvo::record
