#pragma once

#include "SampleCoding.h"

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

// An answer to a request, L bytes:
//
//    0     1       2            3 .......... L-3   L-2       L-1
//   STX  letter  ACK or NAK   payload              checksum  ETX
//
// The letter is the request's in upper case; the checksum is the XOR of
// bytes 1 to L-3. The payloads:
//
//   'E' 'B' 'S'   L = 6    one byte, not read
//   'W'           L = 8    0x00, the state at 4 (0x11: both fine), 0x00
//   'D'           L = 17   the total and the free space in MB, six ASCII
//                          digits each, at 3 and 9; after a NAK the error
//                          code at 3
//   'G'           L = 17   the clock, ASCII yymmddhhmmss, at 3
//   'V'           L = 20   ten bytes, the version's four digits at 13
//                          ("1360": 1.36; from "2..." on: 2.0.1.3), one byte
//   'N'           L = n+4  the serial number's n-1 bytes at 3; n = 5 up to
//                          version 1.36, else 21
inline constexpr size_t SHORT_ANSWER_SIZE = 6;    // 'E', 'B', 'S'
inline constexpr size_t STATE_ANSWER_SIZE = 8;    // 'W'
inline constexpr size_t DIGITS_ANSWER_SIZE = 17;  // 'D', 'G'
inline constexpr size_t VERSION_ANSWER_SIZE = 20; // 'V'
inline constexpr size_t ANSWER_STATUS = 2;        // ACK or NAK
inline constexpr size_t ANSWER_PAYLOAD = 3;
inline constexpr size_t STATE_AT = 4;
inline constexpr uint8_t SENDER_RECEIVER_OK = 0x11; // the 'W' state
inline constexpr size_t SD_TOTAL_AT = 3;
inline constexpr size_t SD_FREE_AT = 9;
inline constexpr size_t SD_CODE_AT = 3; // after a NAK
inline constexpr uint8_t SD_CODE_NOT_INSERTED = 0x11;
inline constexpr uint8_t SD_CODE_UNREADABLE = 0x12;
inline constexpr size_t CLOCK_AT = 3;
inline constexpr size_t VERSION_AT = 13;
inline constexpr size_t SERIAL_NUMBER_AT = 3;

// A measurement frame, 780 bytes:
//
//   0    1    2    3    4    5    6    7    8    9 ........ 392  393 ....... 776
//  'S' 0x00 0x00  's'  stA  stB  'm'  number(BE)  128 x ('b' hi lo)  128 x ('e' hi lo)
//
//   777  778  779
//  'E'  0x00  checksum: XOR of bytes 3 to 776
//
// Between frames a transmitter reset shows as the three bytes 'S' 0x01 0x00.
inline constexpr size_t MEASUREMENT_FRAME_SIZE = 780;
inline constexpr uint8_t FRAME_START = 'S';       // byte 0, then 0x00 0x00
inline constexpr uint8_t FRAME_STATUS_MARK = 's'; // byte 3
inline constexpr size_t FRAME_STATUS_MARK_AT = 3;
inline constexpr size_t FRAME_STATUS_A = 4;
inline constexpr size_t FRAME_STATUS_B = 5;
inline constexpr uint8_t FRAME_NUMBER_MARK = 'm'; // byte 6
inline constexpr size_t FRAME_NUMBER_MARK_AT = 6;
inline constexpr size_t FRAME_NUMBER = 7; // big-endian, 2 bytes
inline constexpr size_t FRAME_EEG = 9;
inline constexpr size_t FRAME_EMG = 393;
inline constexpr uint8_t EEG_TAG = 'b';
inline constexpr uint8_t EMG_TAG = 'e';
inline constexpr uint8_t FRAME_END_MARK = 'E'; // byte 777, then 0x00
inline constexpr size_t FRAME_END = 777;
inline constexpr size_t FRAME_CHECKSUM = 779;
inline constexpr size_t FRAME_CHECKED_FROM = FRAME_STATUS_MARK_AT; // checksum over [3, 777)
inline constexpr uint8_t RESET_MARKER[] = {FRAME_START, 0x01, 0x00};

// XOR of the bytes in [begin, end).
uint8_t Checksum(const uint8_t *begin, const uint8_t *end);

std::array<uint8_t, REQUEST_SIZE> BuildRequest(uint8_t letter);
// Nothing when a field cannot be formed: the year or month offset would leave
// the range of int.
std::optional<std::array<uint8_t, TIME_SET_REQUEST_SIZE>> BuildTimeSetRequest(const std::tm &time);

} // namespace quelvo
