// The measurement stream: frames out of the receive buffer into the sample
// stores, the extended frame number, the measuring state, and the read-out.
#include "protocol/Frames.h"
#include "protocol/ReceiverProtocol.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace quelvo {
namespace {

constexpr int32_t FRAME_NUMBERS = 65536;
constexpr int32_t LATE_FRAME_WINDOW = 240;
// How far past the highest number a damaged frame's number is still believed.
constexpr int32_t DAMAGED_FRAME_REACH = 8;
constexpr double STATUS_CONFIRM_COUNT = 3.0;

bool IsFrameStart(const uint8_t *p) {
  return p[0] == FRAME_START && p[1] == 0x00 && p[2] == 0x00 &&
         p[FRAME_STATUS_MARK_AT] == FRAME_STATUS_MARK &&
         p[FRAME_NUMBER_MARK_AT] == FRAME_NUMBER_MARK && p[FRAME_END] == FRAME_END_MARK &&
         p[FRAME_END + 1] == 0x00;
}

bool IsResetMarker(const uint8_t *p) {
  return std::equal(std::begin(RESET_MARKER), std::end(RESET_MARKER), p);
}

// A channel's 128 samples lie in the frame as the store holds them: one copy.
static_assert(sizeof(SampleStore) == SAMPLES_PER_FRAME * sizeof(Sample) && sizeof(Sample) == 3,
              "the sample store must be the frame's bytes, packed");
void CopySamples(SampleStore &store, const uint8_t *from) {
  std::memcpy(store.data(), from, sizeof store);
}

int32_t Wrapped(int64_t value) { return static_cast<int32_t>(value); }

int MeasuringStateOf(uint8_t a, uint8_t b) {
  if (a == 0x01)
    return MEASURING_STATE_BATTERY_LOW;
  if (b == 0x01)
    return MEASURING_STATE_RADIO_ERROR;
  if (b == 0x02)
    return MEASURING_STATE_NOISE_ERROR;
  if (a == 0x11)
    return MEASURING_STATE_NO_TRANSMITTER_DATA;
  return MEASURING_STATE_NORMAL;
}

} // namespace

void CReceiverProtocol::ParseStream(const uint8_t *bytes, size_t count) {
  // Notifications in the order found, posted once the lock is released.
  std::vector<unsigned int> messages;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_requestKind.load(std::memory_order_relaxed) == REQUEST_KIND_START) {
      m_requestKind.store(REQUEST_KIND_NONE, std::memory_order_relaxed);
      messages.push_back(QVW_MSG_MEASUREMENT_STARTED);
    }
    AppendReceived(bytes, count);
    const size_t size = m_receiveBuffer.size();
    const uint8_t *buffer = m_receiveBuffer.data();
    size_t j = 0;
    bool found = false;
    for (; size >= MEASUREMENT_FRAME_SIZE && j <= size - MEASUREMENT_FRAME_SIZE; ++j) {
      if (IsFrameStart(buffer + j)) {
        found = true;
        break;
      }
      if (IsResetMarker(buffer + j))
        messages.push_back(QVW_MSG_TRANSMITTER_RESET);
    }
    if (found) {
      const uint8_t *frame = buffer + j;
      const bool intact =
          frame[FRAME_CHECKSUM] == Checksum(frame + FRAME_CHECKED_FROM, frame + FRAME_END);
      if (intact) {
        CopySamples(m_eegSamples, frame + FRAME_EEG);
        CopySamples(m_emgSamples, frame + FRAME_EMG);
      } else {
        // A damaged frame shows as a flat second, not as a gap.
        m_eegSamples.fill({EEG_TAG, RAW_ZERO >> 8, RAW_ZERO & 0xFF});
        m_emgSamples.fill({EMG_TAG, RAW_ZERO >> 8, RAW_ZERO & 0xFF});
      }

      const int32_t msgId = NextMsgId(frame[FRAME_NUMBER] * 256 + frame[FRAME_NUMBER + 1], intact);
      const bool isNew = msgId > m_maxMsgId;
      if (isNew)
        m_maxMsgId = msgId;
      m_msgId.store(msgId, std::memory_order_relaxed);

      const uint8_t a = frame[FRAME_STATUS_A];
      const uint8_t b = frame[FRAME_STATUS_B];
      int state = MEASURING_STATE_NORMAL;
      if (a == 0 && b == 0) {
        m_statusErrorCount = 0.0;
      } else {
        m_statusErrorCount += 1.0;
        if (m_statusErrorCount > STATUS_CONFIRM_COUNT)
          state = MeasuringStateOf(a, b);
      }
      m_measuringState.store(state, std::memory_order_relaxed);

      m_receiveBuffer.erase(m_receiveBuffer.begin(),
                            m_receiveBuffer.begin() +
                                static_cast<ptrdiff_t>(j + MEASUREMENT_FRAME_SIZE));
      m_silenceMs.store(0, std::memory_order_relaxed);
      messages.push_back(isNew ? QVW_MSG_WAVE_DATA : QVW_MSG_WAVE_DATA_REPEATED);
    }
  }
  for (unsigned int message : messages)
    m_notifier.Post(message);
}

void CReceiverProtocol::KeepFrameStart() {
  // Whole frames were taken pass by pass before the silence; what is left is
  // noise or the first part of one frame, which starts with the start byte
  // and two zeros.
  const size_t size = m_receiveBuffer.size();
  const size_t from = size >= MEASUREMENT_FRAME_SIZE ? size - MEASUREMENT_FRAME_SIZE + 1 : 0;
  for (size_t i = from; i < size; ++i) {
    const uint8_t *p = m_receiveBuffer.data() + i;
    const size_t left = size - i;
    if (p[0] == FRAME_START && (left < 2 || p[1] == 0x00) && (left < 3 || p[2] == 0x00)) {
      m_receiveBuffer.erase(m_receiveBuffer.begin(),
                            m_receiveBuffer.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
  m_receiveBuffer.clear();
}

int32_t CReceiverProtocol::NextMsgId(int32_t number, bool intact) {
  // A frame far ahead of the highest is a late frame of the previous wrap.
  // Before any frame of this measurement there is none to be late from,
  // except for wraps carried over from an earlier one, which the first
  // frames bring back into line.
  const bool taken = m_maxMsgId >= 0;
  if (number == 0 &&
      m_maxMsgId == Wrapped(int64_t{m_msgIdWraps} * FRAME_NUMBERS + FRAME_NUMBERS - 1))
    ++m_msgIdWraps;
  int32_t msgId = Wrapped(number + int64_t{m_msgIdWraps} * FRAME_NUMBERS);
  if ((taken || msgId >= FRAME_NUMBERS) &&
      int64_t{m_maxMsgId} - msgId + FRAME_NUMBERS <= LATE_FRAME_WINDOW)
    msgId = Wrapped(int64_t{msgId} - FRAME_NUMBERS);
  // The number of a damaged frame may be damaged too: unless it is plausibly
  // one of the next few, the frame counts as the next expected one.
  if (!intact && taken &&
      (msgId <= m_maxMsgId || int64_t{msgId} - m_maxMsgId > DAMAGED_FRAME_REACH)) {
    msgId = Wrapped(int64_t{m_maxMsgId} + 1);
    m_msgIdWraps = std::max(m_msgIdWraps, msgId / FRAME_NUMBERS);
  }
  return msgId;
}

int CReceiverProtocol::ReadWaveData(int count, float *out) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (int i = 0; i < count; ++i) {
    const Sample &eeg = m_eegSamples[static_cast<size_t>(i)];
    const Sample &emg = m_emgSamples[static_cast<size_t>(i)];
    out[i] =
        eeg[0] == EEG_TAG ? RawToEegMicrovolts(static_cast<uint16_t>(eeg[1] << 8 | eeg[2])) : 0.0f;
    out[count + i] =
        emg[0] == EMG_TAG ? RawToEmgMicrovolts(static_cast<uint16_t>(emg[1] << 8 | emg[2])) : 0.0f;
  }
  return 1;
}

} // namespace quelvo
