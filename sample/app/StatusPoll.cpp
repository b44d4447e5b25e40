/*
 * Polls the SDK's status until it settles, sleeping a millisecond between readings.
 */
#include "app/StatusPoll.h"

#include "QuelvoSerialSDK.h"

#include <chrono>
#include <thread>

int WaitWhileStatusPending() {
  int status;
  while ((status = QVW_GetStatusConnect()) == STATUS_CONNECT_PENDING)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return status;
}
