#pragma once

#include "PublishedText.h"
#include "QuelvoSerialSDK.h"

#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quelvo {

inline constexpr int SEND_BUFFER_SIZE = 2048;
inline constexpr int RECEIVE_POLL_MS = 50;
inline constexpr int SILENCE_LIMIT_MS = 5000;
inline constexpr int SAMPLES_PER_FRAME = 128;
inline constexpr int SERIAL_NUMBER_SIZE = 24;
inline constexpr int VERSION_INFO_SIZE = 9;
inline constexpr int TIME_INFO_SIZE = 20;

// One stored sample as it came off the line: tag byte, raw value high, low.
using Sample = std::array<uint8_t, 3>;
using SampleStore = std::array<Sample, SAMPLES_PER_FRAME>;

// One connection to one serial port: the port, its send and receive workers,
// its lock and the receiver state that the protocol keeps for it.
//
// The 32-bit state fields are read and written without the lock by the host's
// thread and the workers (one word each), so they are relaxed atomics; the
// receive buffer, the sample stores, the texts and the frame numbering are
// guarded by m_lock while a parser or the sample read-out runs.
class CSerialIo {
public:
  CSerialIo();
  virtual ~CSerialIo();
  CSerialIo(const CSerialIo &) = delete;
  CSerialIo &operator=(const CSerialIo &) = delete;

  virtual int Open(const char *portName);
  virtual int Close();
  virtual int Send(const uint8_t *data, int length);
  virtual int StartReceive(QV_HWND window);

  bool IsOpen();
  int StartReceiveThread();
  // The line settings last read from or written to the port.
  const termios &LineSettings() const { return m_dcb; }

  // Protocol, run on the receive worker (or directly by tests with batches).
  void DispatchHandshake(const uint8_t *bytes, size_t count);
  void ParseStream(const uint8_t *bytes, size_t count);
  void OnSilence();
  int ReadWaveData(int count, float *out);
  // The extended number of a frame numbered `number`; moves the wrap count.
  // Caller holds m_lock.
  int32_t NextMsgId(int32_t number, bool intact);

  // Appends received bytes to m_receiveBuffer. A conforming receiver fills at
  // most 3840 bytes a second and silence empties the buffer after 5 s, so
  // beyond RECEIVE_BUFFER_LIMIT only a peer faster than the line can push; its
  // oldest bytes are dropped so memory stays bounded.
  void AppendReceived(const uint8_t *bytes, size_t count);
  static constexpr size_t RECEIVE_BUFFER_LIMIT = 32 * 1024;

  // Posts a notification to m_hWnd; never waits for the host.
  void Post(unsigned int message) const;

  // Whether the calling thread is a send or receive worker of any connection:
  // the host's post function runs there, and a call that waits for a worker
  // must not be made from it.
  static bool OnWorkerThread();

  // Receiver state (see the class comment).
  std::atomic<QV_HWND> m_hWnd{nullptr};
  std::atomic<int32_t> m_isReceiving{0};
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
  // Serialises the host's calls on this connection (open, close, send,
  // receive, enumeration), which may come from several threads.
  std::mutex m_callLock;
  std::vector<uint8_t> m_receiveBuffer;
  SampleStore m_eegSamples{};
  SampleStore m_emgSamples{};
  int32_t m_maxMsgId = -1;
  int32_t m_msgIdWraps = 0;
  double m_statusErrorCount = 0.0;

private:
  int StartSendThread();
  static void SetOnWorkerThread();
  void SendThreadProc();
  void ReceiveThreadProc();
  bool ReapSendThread(bool wait);
  bool SetupLine();
  // Lets what was accepted for the line go out, bounded by its write time-out.
  void DrainOutput();
  // Finds the answer envelope of (letter, length) in the receive buffer; on
  // success copies it to `answer` and consumes it. Caller holds m_lock.
  bool ParseAnswer(uint8_t letter, size_t length, const uint8_t *bytes, size_t count,
                   std::vector<uint8_t> &answer);

  int m_hComm = -1;
  bool m_exclusiveSet = false; // TIOCEXCL is ours to clear at close
  termios m_dcb{};
  std::thread m_sendThread;
  std::atomic<bool> m_sendFinished{true};
  std::thread m_receiveThread;
  std::vector<uint8_t> m_sendQueue;
  // Line-error counters seen by the previous receive pass.
  std::array<int, 4> m_lineErrors{};
};

} // namespace quelvo
