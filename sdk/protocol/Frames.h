#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace quelvo {

inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;

// Request letters; the answer carries the same letter in upper case.
inline constexpr uint8_t LETTER_STOP = 'e';
inline constexpr uint8_t LETTER_SERIAL_NUMBER = 'n';
inline constexpr uint8_t LETTER_START = 'b';
inline constexpr uint8_t LETTER_SD_STATUS = 'd';
inline constexpr uint8_t LETTER_SENDER_RECEIVER_STATE = 'w';
inline constexpr uint8_t LETTER_VERSION = 'v';
inline constexpr uint8_t LETTER_TIME_INFO = 'g';
inline constexpr uint8_t LETTER_TIME_SET = 's';

inline constexpr size_t REQUEST_SIZE = 4;
inline constexpr size_t TIME_SET_REQUEST_SIZE = 16;

// Fixed answer lengths; 'N' depends on the receiver's version.
inline constexpr size_t SHORT_ANSWER_SIZE = 6;      // 'E', 'B', 'S'
inline constexpr size_t STATE_ANSWER_SIZE = 8;      // 'W'
inline constexpr size_t DIGITS_ANSWER_SIZE = 17;    // 'D', 'G'
inline constexpr size_t VERSION_ANSWER_SIZE = 20;   // 'V'
inline constexpr uint8_t SENDER_RECEIVER_OK = 0x11; // 'W' state byte
inline constexpr uint8_t SD_CODE_NOT_INSERTED = 0x11;
inline constexpr uint8_t SD_CODE_UNREADABLE = 0x12;

// Measurement frame layout.
inline constexpr size_t MEASUREMENT_FRAME_SIZE = 780;
inline constexpr size_t FRAME_STATUS_A = 4;
inline constexpr size_t FRAME_STATUS_B = 5;
inline constexpr size_t FRAME_NUMBER = 7;
inline constexpr size_t FRAME_EEG = 9;
inline constexpr size_t FRAME_EMG = 393;
inline constexpr size_t FRAME_END = 777;
inline constexpr size_t FRAME_CHECKSUM = 779;
inline constexpr uint8_t EEG_TAG = 'b';
inline constexpr uint8_t EMG_TAG = 'e';
inline constexpr uint16_t RAW_ZERO = 0x2000;

inline constexpr double EEG_GAIN = 2000.0;
inline constexpr double EMG_GAIN = 141.0;

// XOR of the bytes in [begin, end).
uint8_t Checksum(const uint8_t *begin, const uint8_t *end);

std::array<uint8_t, REQUEST_SIZE> BuildRequest(uint8_t letter);
// Nothing when a field cannot be formed: the year or month offset would leave
// the range of int.
std::optional<std::array<uint8_t, TIME_SET_REQUEST_SIZE>> BuildTimeSetRequest(const std::tm &time);

// Microvolts of a raw sample value for each channel.
float RawToEegMicrovolts(uint16_t raw);
float RawToEmgMicrovolts(uint16_t raw);

} // namespace quelvo
