#pragma once

#include "QuelvoSerialSDK.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace quelvo::test {

// Polls a status-connect getter until it leaves STATUS_CONNECT_PENDING or the
// time is up, and returns the last status read.
inline int AwaitStatus(int (*status)(),
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (status() == STATUS_CONNECT_PENDING && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return status();
}

// A calendar time from its civil parts (month 1 to 12).
inline std::tm CalendarTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

} // namespace quelvo::test
