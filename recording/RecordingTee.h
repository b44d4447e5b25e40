#pragma once

// The first step of every host's post function while it records: each
// notification goes to the recording on the SDK's worker, where a notified
// frame is still the library's current one, before the host queues it.
// Header only, on the recording library's C interface.
#include "QuelvoRecording.h"

#include <mutex>
#include <string>
#include <utility>

namespace quelvo::recording {

class RecordingTee {
public:
  // Hands `message` to the recording, if one is set, then runs `queue` with it.
  template <class Queue> void Post(unsigned int message, Queue &&queue) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_recording != nullptr)
      QREC_OnNotification(m_recording, message);
    std::forward<Queue>(queue)(message);
  }
  // A marker at this moment, from any thread; false without a recording or
  // when it refuses the marker.
  bool Mark(const std::string &text) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_recording != nullptr && QREC_Mark(m_recording, text.c_str()) == 1;
  }
  // Sets the recording (null: none) and returns the one before; once this
  // returns, no notification is being handed to that one.
  QREC_RECORDING *Exchange(QREC_RECORDING *recording) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(recording, m_recording);
    return recording;
  }

private:
  std::mutex m_lock;
  QREC_RECORDING *m_recording = nullptr;
};

} // namespace quelvo::recording
