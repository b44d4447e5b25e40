// Figures of the SDK: stream parser throughput, frame latency, CPU time of an
// idle and of a streaming connection, and memory under a peer that streams
// faster than the line rate. Run: build/benchmarks/sdk_benchmark [--quick]
#include "../tests/support/ProtocolProbe.h"
#include "api/WaveIo.h"
#include "protocol/Frames.h"
#include "protocol/ReceiverFrames.h"
#include "serial/SerialIo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace quelvo;
using namespace std::chrono;
using Clock = steady_clock;

namespace {

// Set by main before the first StartSimulator, whose child executes it.
std::string SimulatorPath;

// The clock covers all threads of this process, so the SDK's worker counts, while the simulator, a
// process of its own, does not.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The second field of statm is the resident size in pages; with 4096-byte pages, 1000 pages give
// 4000 kB. 0 when the file cannot be read.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Notifications counted on the worker, with the time of the last 1046.
struct Counter {
  // Atomic because the worker writes both fields while the benchmark's thread polls them.
  std::atomic<long> waveData{0};
  std::atomic<int64_t> lastWaveDataNs{0};
  // Holds this object's address, so a Counter must outlive the connection that posts to it;
  // callers declare it before their CSerialIo.
  QV_WINDOW window{&Counter::Post, this};
  static void Post(void *context, unsigned int message, uintptr_t, intptr_t) {
    auto *self = static_cast<Counter *>(context);
    if (message == QVW_MSG_WAVE_DATA) {
      // The time is stored before the count rises, so a reader that sees the new count finds a
      // time at least as recent.
      self->lastWaveDataNs = duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count();
      ++self->waveData;
    }
  }
};

// The two channels are ramps running apart from 0x2000: EEG up to 0x207F, EMG down to 0x1F81.
receiver::Bytes Frame(uint16_t number) {
  receiver::FrameContent content;
  content.number = number;
  for (size_t i = 0; i < 128; ++i) {
    content.eeg[i] = static_cast<uint16_t>(0x2000 + i);
    content.emg[i] = static_cast<uint16_t>(0x2000 - i);
  }
  return receiver::BuildMeasurementFrame(content);
}

// Keeps the compiler from dropping a copy nobody reads.
void KeepCopy(const void *p) { asm volatile("" : : "g"(p) : "memory"); }

// Builds the stream before the clock starts, so only parsing is timed. A 780-byte frame is four
// batches of 192 bytes and 12 bytes more, so the batches cut the frames at shifting places and the
// parser has to join the pieces.
void ParserThroughput() {
  std::vector<uint8_t> stream;
  for (uint16_t n = 0; n < 2000; ++n) {
    const auto frame = Frame(n);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Drops the notifications, which keeps the cost of a receiver out of the parser's figure.
  struct : CNotifier {
    void Post(unsigned int) const override {}
  } quiet;
  CReceiverProtocol protocol(quiet);
  constexpr int ROUNDS = 20;
  const auto start = Clock::now();
  size_t fed = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (size_t at = 0; at < stream.size(); at += 192) {
      const size_t n = std::min<size_t>(192, stream.size() - at);
      protocol.ParseStream(stream.data() + at, n);
      fed += n;
    }
  }
  const double seconds = duration<double>(Clock::now() - start).count();
  // The floor: the same batches copied, as a receive buffer takes them.
  std::vector<uint8_t> copy(stream.size());
  const auto copyStart = Clock::now();
  for (int round = 0; round < ROUNDS; ++round) {
    for (size_t at = 0; at < stream.size(); at += 192) {
      const size_t n = std::min<size_t>(192, stream.size() - at);
      std::memcpy(copy.data() + at, stream.data() + at, n);
    }
    KeepCopy(copy.data());
  }
  const double copySeconds = duration<double>(Clock::now() - copyStart).count();
  // 780 is the frame's size in bytes: 20 rounds of 2000 frames feed 31.2 MB, or 40000 frames.
  const double frames = static_cast<double>(fed) / 780;
  std::printf("stream parser: %.1f MB/s in 192-byte batches (%.0f x the line rate of 3840 B/s), "
              "%.3f us per frame; memcpy of the same batches %.3f us per frame: %.1f x\n",
              static_cast<double>(fed) / seconds / 1e6, static_cast<double>(fed) / seconds / 3840,
              seconds / frames * 1e6, copySeconds / frames * 1e6, seconds / copySeconds);
}

// A pty whose slave is published as COM3 in a temporary port map.
struct Pty {
  int master = -1;
  std::string dir;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    // The slave can be opened only after grantpt and unlockpt.
    unlockpt(master);
    termios t{};
    tcgetattr(master, &t);
    // Raw mode keeps the terminal layer from echoing or translating the binary frames.
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/quelvo-bench-XXXXXX";
    dir = mkdtemp(pattern);
    char name[64] = {};
    ptsname_r(master, name, sizeof name);
    std::filesystem::create_symlink(name, dir + "/COM3");
    // Must be set before a CSerialIo opens COM3, which is looked up in this directory.
    setenv("QUELVO_COM_DIR", dir.c_str(), 1);
  }
  ~Pty() {
    close(master);
    std::filesystem::remove_all(dir);
  }
};

// Sends one frame at a time and waits for its notification before the next. The pauses run 20, 27,
// 34 ms and so on; as 7 and 50 share no factor, 50 successive frames meet each pause from 20 to 69
// ms once.
void FrameLatency(int frames) {
  Pty pty;
  Counter counter;
  CSerialIo io;
  io.Open("COM3");
  io.StartReceive(&counter.window);
  std::vector<double> latencies;
  for (int k = 0; k < frames; ++k) {
    const auto frame = Frame(static_cast<uint16_t>(k));
    // Read before the write, or a quick notification could already be in the count and the wait
    // would miss it.
    const long before = counter.waveData;
    // Spread the writes over the pass so that the phase to the worker varies.
    std::this_thread::sleep_for(milliseconds(20 + (k * 7) % 50));
    if (write(pty.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
      break;
    const auto written = Clock::now();
    // Polling every 200 us does not blur the result, as the end time is the worker's own stamp.
    // The wait gives up after 2 s.
    while (counter.waveData == before && Clock::now() - written < seconds(2))
      std::this_thread::sleep_for(microseconds(200));
    const auto posted = Clock::time_point(nanoseconds(counter.lastWaveDataNs.load()));
    latencies.push_back(duration<double, std::milli>(posted - written).count());
  }
  io.Close();
  std::sort(latencies.begin(), latencies.end());
  // With 200 sorted latencies the median is index 100 and p99 index 198; with the 40 of a quick
  // run, p99 is index 39, the slowest.
  std::printf("frame latency (last byte written -> 1046 posted) over %zu frames: median %.1f ms, "
              "p99 %.1f ms (floor: one 50 ms pass)\n",
              latencies.size(), latencies[latencies.size() / 2],
              latencies[latencies.size() * 99 / 100]);
}

pid_t StartSimulator(const std::string &dir, const std::vector<std::string> &extra) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> args{SimulatorPath, "--com-dir", dir, "--version", "2.0.1.3"};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of args, which must not change from here to execv.
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The link's appearance shows that the simulator has published its port. The wait lasts at most
  // about 2 s, and the pid is returned either way.
  for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/COM3"); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  return pid;
}

void StopSimulator(pid_t pid) {
  kill(pid, SIGTERM);
  // Waiting for the exit also reaps the child, and lets the callers remove the port directory
  // after the simulator is gone.
  waitpid(pid, nullptr, 0);
}

// Opens COM3 of the simulator and starts its stream.
void StartStream(CSerialIo &io, Counter &counter) {
  io.Open("COM3");
  io.StartReceive(&counter.window);
  const auto start = BuildRequest(LETTER_START);
  SendRequest(io, REQUEST_KIND_START, start.data(), start.size());
}

// Measures the same simulator twice, idle and then streaming. Each connection has its own block,
// so the first is closed before the second opens the port.
void CpuPerMinute(int seconds) {
  char pattern[] = "/tmp/quelvo-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  setenv("QUELVO_COM_DIR", dir.c_str(), 1);
  const pid_t sim = StartSimulator(dir, {});
  {
    Counter counter;
    CSerialIo io;
    io.Open("COM3");
    io.StartReceive(&counter.window);
    // Taken after opening, so the set-up is left out. The difference is scaled to a minute: 30 ms
    // used in 20 s print as 90 ms.
    const double cpu = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("CPU time of an idle open connection: %.1f ms per minute\n",
                (CpuSeconds() - cpu) * 1000 * 60 / seconds);
    io.Close();
  }
  {
    Counter counter;
    CSerialIo io;
    StartStream(io, counter);
    // Lets the start of the stream pass before CPU time and frames are counted.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = CpuSeconds();
    const long frames = counter.waveData;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("CPU time of a streaming connection (1 frame/s): %.1f ms per minute (%ld frames)\n",
                (CpuSeconds() - cpu) * 1000 * 60 / seconds, counter.waveData - frames);
    io.Close();
  }
  StopSimulator(sim);
  std::filesystem::remove_all(dir);
}

// 50 frames/s of 780 bytes are 39000 B/s, about ten times the line rate; a parser that fell behind
// would show as a growing buffer or resident size.
void FastPeer(int seconds) {
  char pattern[] = "/tmp/quelvo-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  setenv("QUELVO_COM_DIR", dir.c_str(), 1);
  const pid_t sim = StartSimulator(dir, {"--frames-per-second", "50", "--line-rate", "0"});
  Counter counter;
  CSerialIo io;
  StartStream(io, counter);
  // The baseline is taken with the stream already started, so the printed change leaves out the
  // cost of opening.
  const long rssBefore = ResidentKb();
  size_t largest = 0;
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t buffered;
    { buffered = ProtocolProbe::LockedReceiveBufferSize(io.Protocol()); }
    // The buffer is looked at once a second, so this is the largest of those samples; a peak
    // between two of them goes unseen.
    largest = std::max(largest, buffered);
    if (s % 10 == 0 || s == seconds)
      std::printf("  fast peer, %2d s: receive buffer %zu bytes, resident %ld kB, %ld frames\n", s,
                  buffered, ResidentKb(), counter.waveData.load());
  }
  std::printf("peer at 50 frames/s without line pacing for %d s: largest receive buffer %zu bytes, "
              "resident memory %+ld kB\n",
              seconds, largest, ResidentKb() - rssBefore);
  io.Close();
  StopSimulator(sim);
  std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // Found relative to the program: build/benchmarks/sdk_benchmark leads to
  // build/tools/quelvo-receiver-sim, with the ".." resolved in the text of the path alone.
  SimulatorPath =
      (std::filesystem::path(argv[0]).parent_path() / ".." / "tools" / "quelvo-receiver-sim")
          .lexically_normal();
  ParserThroughput();
  FrameLatency(quick ? 40 : 200);
  CpuPerMinute(quick ? 3 : 20);
  FastPeer(quick ? 5 : 60);
  return 0;
}
