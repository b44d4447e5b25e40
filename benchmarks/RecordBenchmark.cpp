// quelvo-record over an hour of frames (or the seconds given), fast-forwarded
// through the simulated receiver at a rate the library takes without loss:
// the recorder's CPU time and resident memory, and whether the file holds
// exactly the stream.
//   record_benchmark [SECONDS [FRAMES_PER_SECOND]]
#include "../tests/recording/EdfReadBack.h"
#include "Recorder.h"
#include "simulator/ReceiverSimulator.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The number follows the six characters of "VmRSS:"; stol skips the blanks before it and stops at
// the unit. -1 means no such line was found, as for a process that has exited but is not yet
// reaped.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

// User and system time together, so the cost of the kernel's work for the process counts too.
double CpuSeconds(const rusage &usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The floor of a recording at the receiver's rate: once every 1/fps seconds,
// one EDF record written to the end of a file and made durable, as a child
// process whose CPU time is its own.
pid_t StartWriteFloor(const std::string &path, long records, double fps) {
  const pid_t child = fork();
  // The parent leaves here with the child's pid, which main later passes to wait4; the rest runs
  // in the child.
  if (child != 0)
    return child;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    _exit(1);
  const std::vector<char> record(quelvo::recording::RecordSize(quelvo::recording::FileKind::Edf),
                                 ' ');
  // Deadlines advance from one fixed start, so the time a write takes does not add up into a
  // slower rate. At 16 frames/s they lie 62500 us apart.
  auto next = Clock::now();
  for (long r = 0; r < records; ++r) {
    next += std::chrono::microseconds(static_cast<long>(1e6 / fps));
    std::this_thread::sleep_until(next);
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) ||
        fdatasync(fd) != 0)
      _exit(1);
  }
  close(fd);
  // _exit, not return: the child must not run the parent's destructors or flush its copied stdio
  // buffers.
  _exit(0);
}

} // namespace

int main(int argc, char **argv) {
  const long seconds = argc > 1 ? std::stol(argv[1]) : 3600;
  const double fps = argc > 2 ? std::stod(argv[2]) : 16.0;
  quelvo::receiver::SimulatorOptions options;
  options.version = "2.0.1.3";
  options.framesPerSecond = fps;
  // At the default 16 frames/s of 780 bytes each, 12480 B/s are needed, more than the real line's
  // 3840 B/s.
  options.lineBytesPerSecond = 0;
  options.log = [](const std::string &) {};
  quelvo::receiver::ReceiverSimulator sim(options);
  sim.Start();
  char pattern[] = "/tmp/quelvo-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/hour.edf";

  const auto started = Clock::now();
  // Started just before the recorder so that both work under the same conditions. 3600 records at
  // 16 frames/s take 225 s.
  const pid_t floor = StartWriteFloor(dir + "/floor.bin", seconds, fps);
  // The simulator goes on serving from the parent, since fork copies only the calling thread. The
  // child sets the port map in its own environment and then becomes the recorder.
  const pid_t child = fork();
  if (child == 0) {
    setenv("QUELVO_COM_DIR", sim.ComDir().c_str(), 1);
    const std::string duration = std::to_string(seconds);
    if (freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    execl(QUELVO_RECORD_PATH, QUELVO_RECORD_PATH, "--duration", duration.c_str(), file.c_str(),
          static_cast<char *>(nullptr));
    // Reached only when execl fails; 126 above tells a failed redirection apart from this.
    _exit(127);
  }
  std::vector<long> resident; // once a second
  int status = 0;
  rusage usage{};
  // With WNOHANG, wait4 returns 0 while the recorder runs; the call that reaps it fills in the
  // status and its CPU time. Because of the sleep between polls, the wall time may include up to
  // about a second after the recorder's end.
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    resident.push_back(ResidentKb(child));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = CpuSeconds(usage);
  rusage floorUsage{};
  int floorStatus = 0;
  wait4(floor, &floorStatus, 0, &floorUsage);
  const double floorCpu = CpuSeconds(floorUsage);

  const auto back = quelvo::test::ReadEdf(file);
  long differing = 0;
  // Record r is held against frame r of the simulator, so a recording shifted by one frame shows
  // up as differing. A frame the simulator cannot give back counts as differing too.
  for (long r = 0; r < back.records; ++r) {
    const auto sent = sim.Frame(static_cast<uint16_t>(r));
    if (!sent || !back.Holds(r, sent->content.eeg, sent->content.emg))
      ++differing;
  }
  const size_t n = resident.size();
  // The sample at a fraction of the run: of 225 samples, 0.1 gives index 22. The min keeps a
  // fraction of 1 inside the vector, and -1 stands for no samples.
  const auto at = [&](double part) {
    return n == 0 ? -1
                  : resident[std::min(n - 1, static_cast<size_t>(part * static_cast<double>(n)))];
  };
  std::printf("exit status %d, %lld data records (%ld asked) at %.0f frames/s\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, back.records, seconds, fps);
  std::printf("wall time %.1f s, CPU time %.2f s (%.1f ms per recorded minute)\n", wall, cpu,
              cpu * 1000 / (static_cast<double>(back.records) / 60));
  std::printf("floor, a record written and fdatasync'd every %.3f s in the same run: CPU time "
              "%.3f s (%.1f ms per minute of records): the recorder takes %.1f x\n",
              1 / fps, floorCpu, floorCpu * 1000 / (static_cast<double>(seconds) / 60),
              cpu / floorCpu);
  std::printf("resident memory: %ld kB at 10%%, %ld kB at 50%%, %ld kB at 90%%, peak %ld kB\n",
              at(0.1), at(0.5), at(0.9), usage.ru_maxrss);
  std::printf("file %.1f MiB; records differing from the stream: %ld; missing: %zu\n",
              static_cast<double>(fs::file_size(file)) / (1024 * 1024), differing,
              back.With(quelvo::MISSING_FRAMES_TEXT).size());
  fs::remove_all(dir);
  // Success needs each record to match and as many records as seconds asked; times and memory are
  // printed but do not decide it.
  return differing == 0 && back.records == seconds ? 0 : 1;
}
