/*
 * Builds the byte sequences a receiver sends: answers of variable length and measurement frames of
 * fixed size. Both are laid out first and then sealed with the same Checksum the host side uses,
 * so the covered bytes must be final before it runs.
 */
#include "protocol/ReceiverFrames.h"

#include <algorithm>

namespace quelvo::receiver {

Bytes BuildAnswer(uint8_t letter, uint8_t status, const Bytes &payload) {
  Bytes answer(payload.size() + 5);
  answer[0] = STX;
  answer[1] = letter;
  answer[2] = status;
  std::copy(payload.begin(), payload.end(), answer.begin() + 3);
  // Trimmed to end at the payload, so that size() marks the checksum's end: one payload byte gives
  // bytes 1 to 3.
  answer.resize(payload.size() + 3);
  answer.push_back(Checksum(answer.data() + 1, answer.data() + answer.size()));
  answer.push_back(ETX);
  return answer;
}

Bytes BuildAnswer(uint8_t letter, uint8_t status, const std::string &payload) {
  return BuildAnswer(letter, status, Bytes(payload.begin(), payload.end()));
}

Bytes BuildMeasurementFrame(const FrameContent &content) {
  // The zero fill supplies bytes 1, 2 and 778, which are not written below.
  Bytes frame(MEASUREMENT_FRAME_SIZE, 0);
  frame[0] = FRAME_START;
  frame[FRAME_STATUS_MARK_AT] = FRAME_STATUS_MARK;
  frame[FRAME_STATUS_A] = content.statusA;
  frame[FRAME_STATUS_B] = content.statusB;
  frame[FRAME_NUMBER_MARK_AT] = FRAME_NUMBER_MARK;
  frame[FRAME_NUMBER] = static_cast<uint8_t>(content.number >> 8);
  frame[FRAME_NUMBER + 1] = static_cast<uint8_t>(content.number & 0xFF);
  // Each value takes three bytes, so 128 fill 384: 9 to 392, then 393 to 776, right up to
  // FRAME_END.
  const auto put = [&](size_t at, uint8_t tag, const ChannelRaw &values) {
    for (uint16_t value : values) {
      frame[at++] = tag;
      frame[at++] = static_cast<uint8_t>(value >> 8);
      frame[at++] = static_cast<uint8_t>(value & 0xFF);
    }
  };
  put(FRAME_EEG, EEG_TAG, content.eeg);
  put(FRAME_EMG, EMG_TAG, content.emg);
  frame[FRAME_END] = FRAME_END_MARK;
  frame[FRAME_CHECKSUM] = Checksum(frame.data() + FRAME_CHECKED_FROM, frame.data() + FRAME_END);
  return frame;
}

} // namespace quelvo::receiver
