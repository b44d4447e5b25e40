// A host of QuelvoSerialSDK.dll written from its public header and its .def
// alone: it binds every function by ordinal and measures with window
// messages against the simulated receiver, which the test's script publishes
// as COM3 and whose frame log it names in QUELVO_FRAME_LOG.
#include "ExportTable.h"
#include "QuelvoSerialSDK.h"
#include "SampleCoding.h"
#include "win32/MessageWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Frame = std::array<float, 256>;

int Ordinal(const char *name) {
  for (const auto &e : quelvo::test::EXPORTS)
    if (std::strcmp(e.name, name) == 0)
      return e.ordinal;
  return 0;
}

// The library loaded at run time, its functions bound by ordinal only.
struct Sdk {
  HMODULE module = LoadLibraryW(L"QuelvoSerialSDK.dll");
  template <class Function> Function Bind(const char *name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(Ordinal(name)))));
  }
#define QV_BIND(f) decltype(&::f) f = Bind<decltype(&::f)>(#f)
  QV_BIND(QVS_Open);
  QV_BIND(QVS_Close);
  QV_BIND(QVW_Initialize);
  QV_BIND(QVW_GetSerialPortList);
  QV_BIND(QVW_SetSerialPortName);
  QV_BIND(QVW_StopRequestAtFirst);
  QV_BIND(QVW_ReceiverVersionInfoRequest);
  QV_BIND(QVW_GetReceiverVersionInfo);
  QV_BIND(QVW_GetStatusConnect);
  QV_BIND(QVW_SerialNumberRequest);
  QV_BIND(QVW_GetReceiverSerialNumber);
  QV_BIND(QVW_StartRequest);
  QV_BIND(QVW_GetWaveData);
  QV_BIND(QVW_StopRequest);
  QV_BIND(QVW_Stop);
#undef QV_BIND
};

// The host's window: every notification counted, and each frame's samples
// read out on the window's thread when its message arrives.
class Host {
public:
  explicit Host(Sdk &sdk) : m_sdk(sdk), m_window([this](unsigned int m) { OnMessage(m); }) {}
  HWND Window() const { return m_window.Handle(); }

  bool WaitFor(unsigned int message, std::chrono::seconds timeout, size_t times = 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_count[message - WM_USER] >= times; });
  }
  std::vector<Frame> Frames() {
    m_window.Sync();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }

private:
  void OnMessage(unsigned int message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (message == QVW_MSG_WAVE_DATA) {
      Frame frame{};
      m_sdk.QVW_GetWaveData(128, frame.data());
      m_frames.push_back(frame);
    }
    ++m_count[message - WM_USER];
    m_changed.notify_all();
  }

  Sdk &m_sdk;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::array<size_t, 64> m_count{};
  std::vector<Frame> m_frames;
  quelvo::session::MessageWindow m_window;
};

// The simulator's frame log: per frame its codes as the library hands them out.
std::vector<Frame> LoggedFrames() {
  std::vector<Frame> frames;
  const char *path = std::getenv("QUELVO_FRAME_LOG");
  std::ifstream log(path != nullptr ? path : "");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    int number = 0;
    fields >> number;
    Frame frame{};
    for (int i = 0; i < 256; ++i) {
      int code = 0;
      fields >> code;
      frame[i] = i < 128 ? quelvo::RawToEegMicrovolts(static_cast<uint16_t>(code))
                         : quelvo::RawToEmgMicrovolts(static_cast<uint16_t>(code));
    }
    if (fields)
      frames.push_back(frame);
  }
  return frames;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(OrdinalHost, EveryExportSitsAtItsOrdinal) {
  Sdk sdk;
  ASSERT_NE(sdk.module, nullptr);
  ASSERT_EQ(std::size(quelvo::test::EXPORTS), 49u);
  for (const auto &e : quelvo::test::EXPORTS) {
    const FARPROC byOrdinal = GetProcAddress(sdk.module, MAKEINTRESOURCEA(e.ordinal));
    ASSERT_NE(byOrdinal, nullptr) << e.name;
    EXPECT_EQ(byOrdinal, GetProcAddress(sdk.module, e.name)) << e.name << " @" << e.ordinal;
  }
  EXPECT_EQ(GetProcAddress(sdk.module, MAKEINTRESOURCEA(50)), nullptr);
}

class Measurement : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(sdk.module, nullptr);
    // Initialize picks the first port listed; the receiver is on COM3.
    sdk.QVW_Initialize(host.Window());
    sdk.QVW_SetSerialPortName("COM3");
  }
  void TearDown() override { sdk.QVW_Stop(); }

  // The start sequence, for the `round`-th time with this host.
  void StartSequence(size_t round = 1) {
    ASSERT_EQ(sdk.QVW_StopRequestAtFirst(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_STOP_AT_FIRST_DONE, 10s, round));
    ASSERT_EQ(sdk.QVW_ReceiverVersionInfoRequest(), 1);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sdk.QVW_GetStatusConnect() == STATUS_CONNECT_PENDING &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sdk.QVW_GetStatusConnect(), STATUS_CONNECT_DONE);
    ASSERT_EQ(sdk.QVW_SerialNumberRequest(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_SERIAL_NUMBER_OK, 10s, round));
    ASSERT_EQ(sdk.QVW_StartRequest(), 1);
    ASSERT_TRUE(host.WaitFor(QVW_MSG_MEASUREMENT_STARTED, 10s, round));
  }

  Sdk sdk;
  Host host{sdk};
};

TEST_F(Measurement, ListsTheSimulatedPort) {
  QV_PORT_NAME ports[PORT_LIST_SIZE] = {};
  sdk.QVW_GetSerialPortList(ports);
  bool listed = false;
  for (const auto &port : ports)
    listed = listed || std::strcmp(port, "COM3") == 0;
  EXPECT_TRUE(listed);
}

TEST_F(Measurement, FramesArriveExactlyAsSent) {
  StartSequence();
  EXPECT_STREQ(sdk.QVW_GetReceiverVersionInfo(), "2.0.1.3");
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 20s, 5));

  // The port is this program's alone while it measures.
  if (UnderWine()) {
    std::printf("[ SKIPPED  ] exclusive open: Wine lets a second handle open a port\n");
  } else {
    EXPECT_EQ(sdk.QVS_Open("COM3"), 0);
  }

  ASSERT_EQ(sdk.QVW_StopRequest(), 1);
  EXPECT_TRUE(host.WaitFor(QVW_MSG_STOP_OK, 10s));
  EXPECT_EQ(sdk.QVW_Stop(), 1);
  const std::vector<Frame> received = host.Frames();
  const std::vector<Frame> logged = LoggedFrames();
  ASSERT_GE(received.size(), 5u);
  ASSERT_GE(logged.size(), received.size());
  for (size_t k = 0; k < received.size(); ++k)
    EXPECT_EQ(received[k], logged[k]) << "frame " << k;
}

// Run with a receiver that vanishes after three frames and is back on COM3
// a moment later.
TEST_F(Measurement, VanishesAndReturns) {
  StartSequence();
  ASSERT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 20s, 3));
  ASSERT_TRUE(host.WaitFor(QVW_MSG_NO_DATA, 20s));
  const auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(sdk.QVW_Stop(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 2s);

  StartSequence(2);
  EXPECT_TRUE(host.WaitFor(QVW_MSG_WAVE_DATA, 20s, 5));
}

} // namespace
