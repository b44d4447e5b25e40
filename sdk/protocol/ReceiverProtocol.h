#pragma once

#include "QuelvoSerialSDK.h"
#include "SampleCoding.h"
#include "protocol/PublishedText.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quelvo {

inline constexpr int SERIAL_NUMBER_SIZE = 24;
// An awaited answer, or the stream, is given up after this much silence.
inline constexpr int SILENCE_LIMIT_MS = 5000;
inline constexpr int VERSION_INFO_SIZE = 9;
inline constexpr int TIME_INFO_SIZE = 20;

// One stored sample as it came off the line: tag byte, raw value high, low.
using Sample = std::array<uint8_t, 3>;
using SampleStore = std::array<Sample, SAMPLES_PER_FRAME>;

// Where the protocol's notifications go. Post is called on the receive
// worker, never under the protocol's lock, and must not wait for the host.
class CNotifier {
public:
  virtual void Post(unsigned int message) const = 0;

protected:
  CNotifier() = default;
  CNotifier(const CNotifier &) = default;
  CNotifier &operator=(const CNotifier &) = default;
  ~CNotifier() = default;
};

// The receiver protocol of one connection, on bytes alone: the answer parsers
// of the request in progress, the measurement-stream parser, the sample store
// with its read-out, the silence reports and the receiver state they keep.
//
// The 32-bit state words are read and written without the lock by the host's
// thread and the receive worker (one word each), so they are atomics; the
// receive buffer, the sample stores, the texts and the frame numbering are
// guarded by m_lock while a parser or the sample read-out runs. Getters read
// a word with acquire, which pairs with the parsers' release of status
// connect, so a host that polled it also sees what was stored before.
class CReceiverProtocol {
public:
  explicit CReceiverProtocol(const CNotifier &notifier);
  CReceiverProtocol(const CReceiverProtocol &) = delete;
  CReceiverProtocol &operator=(const CReceiverProtocol &) = delete;

  // The receive worker's sink. A new run of the worker starts with no
  // silence and an empty buffer; each batch then goes to the answer parser
  // while an answer is awaited, else to the stream parser.
  void OnReceiveStart();
  void Receive(const uint8_t *bytes, size_t count);
  // A pass that brought no bytes: the stream parser still takes a whole
  // frame that waits (frames that came together leave one a pass), so that
  // none is left for the silence to throw away.
  void ReceiveNothing();

  void DispatchHandshake(const uint8_t *bytes, size_t count);
  void ParseStream(const uint8_t *bytes, size_t count);
  // Reports a silence past the limit according to what was awaited, and
  // empties the buffer but for the start of a frame that may yet come whole.
  void OnSilence();
  // Copies count (0 to 128) samples of each channel, converted to
  // microvolts, into out: EEG at 0..count-1, EMG at count..2*count-1.
  int ReadWaveData(int count, float *out);

  // A conforming receiver fills at most 3840 bytes a second and silence
  // empties the buffer after 5 s, so beyond this only a peer faster than the
  // line can push; its oldest bytes are dropped so memory stays bounded.
  static constexpr size_t RECEIVE_BUFFER_LIMIT = size_t{32} * 1024;

  // The state words and texts, as the getters of both interfaces hand them out.
  int IsHandshakeMode() const { return Load(m_isHandshakeMode); }
  int RequestKind() const { return Load(m_requestKind); }
  int MeasuringState() const { return Load(m_measuringState); }
  int StatusConnect() const { return Load(m_statusConnect); }
  int SdStatusError() const { return Load(m_sdStatusError); }
  int SdTotalSpace() const { return Load(m_sdTotalSpace); }
  int SdFreeSpace() const { return Load(m_sdFreeSpace); }
  int SerialNumberLength() const { return Load(m_serialNumberLength); }
  int DeviceKind() const { return Load(m_deviceKind); }
  int MsgId() const { return Load(m_msgId); }
  int SilenceMs() const { return Load(m_silenceMs); }
  const char *ReceiverSerialNumber() const { return m_receiverSerialNumber.Get(); }
  const char *ReceiverVersionInfo() const { return m_receiverVersionInfo.Get(); }
  const char *ReceiverTimeInfo() const { return m_receiverTimeInfo.Get(); }

  // A request of `kind` goes out: its answer is awaited, and for the
  // requests answered through status connect that turns pending.
  void ExpectAnswer(int kind);
  // Nothing is awaited any more: the request did not go out.
  void AbandonAnswer();
  // The host stopped: nothing is awaited and no data comes.
  void MarkNoData();
  // The raw interface's setters, one word each.
  void SetHandshakeMode(int value) { Store(m_isHandshakeMode, value); }
  void SetMeasuringState(int value) { Store(m_measuringState, value); }
  void SetRequestKind(int value) { Store(m_requestKind, value); }
  void SetStatusConnect(int value) { Store(m_statusConnect, value); }
  // The raw interface's serial number: exactly as many characters as the
  // version's serial-number length allows; nothing before a version answer.
  void SetSerialNumber(const char *text);

  // The receive worker's clock: a request restarts the silence count, and
  // each pass adds its time, reporting silence past SILENCE_LIMIT_MS.
  void RestartSilence() { m_silenceMs.store(0, std::memory_order_relaxed); }
  void SilenceTick(int elapsedMs);

private:
  friend struct ProtocolProbe; // the tests' view of the inside

  static int Load(const std::atomic<int32_t> &word) { return word.load(std::memory_order_acquire); }
  static void Store(std::atomic<int32_t> &word, int value) {
    word.store(value, std::memory_order_relaxed);
  }
  // Appends received bytes to m_receiveBuffer, within RECEIVE_BUFFER_LIMIT.
  void AppendReceived(const uint8_t *bytes, size_t count);
  // The buffer without what can never become a frame.
  void KeepFrameStart();
  // The extended number of a frame numbered `number`; moves the wrap count.
  // Caller holds m_lock.
  int32_t NextMsgId(int32_t number, bool intact);
  // Finds the answer envelope of (letter, length) in the receive buffer; on
  // success copies it to `answer` and consumes it. Caller holds m_lock.
  bool ParseAnswer(uint8_t letter, size_t length, const uint8_t *bytes, size_t count,
                   std::vector<uint8_t> &answer);
  // What a judged answer to the request `kind` stores, and the
  // notification it brings (0: none). Caller holds m_lock.
  unsigned int TakeAnswer(int kind, bool good, const std::vector<uint8_t> &answer);
  // The decoders of the answers that carry something (see Frames.h).
  void StoreSerialNumber(const std::vector<uint8_t> &answer);
  unsigned int StoreSdStatus(bool good, const std::vector<uint8_t> &answer);
  void StoreVersion(const std::vector<uint8_t> &answer);
  void StoreTimeInfo(const std::vector<uint8_t> &answer);

  std::atomic<int32_t> m_isHandshakeMode{0};
  std::atomic<int32_t> m_measuringState{0};
  std::atomic<int32_t> m_requestKind{0};
  std::atomic<int32_t> m_sdStatusError{0};
  std::atomic<int32_t> m_statusConnect{0};
  std::atomic<int32_t> m_sdTotalSpace{0};
  std::atomic<int32_t> m_sdFreeSpace{0};
  std::atomic<int32_t> m_serialNumberLength{0};
  PublishedText<SERIAL_NUMBER_SIZE> m_receiverSerialNumber;
  std::atomic<int32_t> m_deviceKind{DEVICE_KIND_OTHER};
  PublishedText<VERSION_INFO_SIZE> m_receiverVersionInfo;
  PublishedText<TIME_INFO_SIZE> m_receiverTimeInfo;
  std::atomic<int32_t> m_silenceMs{0};
  std::atomic<int32_t> m_msgId{-1};

  std::mutex m_lock;
  std::vector<uint8_t> m_receiveBuffer;
  SampleStore m_eegSamples{};
  SampleStore m_emgSamples{};
  int32_t m_maxMsgId = -1;
  int32_t m_msgIdWraps = 0;
  double m_statusErrorCount = 0.0;

  const CNotifier &m_notifier;
};

} // namespace quelvo
