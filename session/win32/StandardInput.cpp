// Windows can neither poll standard input nor, under Wine, cancel a read of
// it: one reader thread of the process's own blocks on it and queues what
// comes, and the callers wait on that queue.
#include "StandardInput.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace quelvo::session {
namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable arrived;
  std::string bytes;
  bool ended = false;
};

void ReadAll(Queue &queue) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    const bool read = input != nullptr && input != INVALID_HANDLE_VALUE &&
                      ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0;
    std::lock_guard<std::mutex> guard(queue.lock);
    if (read)
      queue.bytes.append(buffer, n);
    else
      queue.ended = true;
    queue.arrived.notify_all();
    if (!read)
      return;
  }
}

Queue &StandardInputQueue() {
  // Never freed: the reader may stay blocked on the input until the process
  // ends.
  static Queue *const queue = [] {
    auto *created = new Queue;
    std::thread(ReadAll, std::ref(*created)).detach();
    return created;
  }();
  return *queue;
}

} // namespace

InputRead ReadStandardInput(char *buffer, size_t size, size_t &got) {
  Queue &queue = StandardInputQueue();
  std::unique_lock<std::mutex> lock(queue.lock);
  queue.arrived.wait_for(lock, std::chrono::milliseconds(100),
                         [&] { return !queue.bytes.empty() || queue.ended; });
  if (queue.bytes.empty())
    return queue.ended ? InputRead::End : InputRead::Nothing;
  got = std::min(size, queue.bytes.size());
  std::memcpy(buffer, queue.bytes.data(), got);
  queue.bytes.erase(0, got);
  return InputRead::Data;
}

} // namespace quelvo::session
