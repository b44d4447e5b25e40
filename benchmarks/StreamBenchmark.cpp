// What streaming to LSL costs and how steady its timestamps are.
//  1. The outlet's own cost: process CPU time (liblsl's threads included) of
//     pushing frames as fast as it takes them, with no consumer and with an
//     inlet in another process taking every sample, as a share of a core
//     at the receiver's rate of one frame a second.
//  2. The timestamps against the arrivals: quelvo-stream's session on the
//     simulated receiver at its real rate for SECONDS, each frame's arrival
//     minus the end of its second on the timestamps' line, and the line's
//     moves from frame to frame.
//   stream_benchmark [SECONDS [FRAMES]]
// (It runs itself with --inlet NAME as the consumer.)
#include "../tests/streaming/LslInlet.h"
#include "LslOutlet.h"
#include "MeasurementSession.h"
#include "simulator/ReceiverSimulator.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace quelvo;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per frame pushed; with `consumer`, an inlet in a child process
// takes the samples.
double PushCost(const streaming::LslApi &lsl, long frames, bool consumer) {
  streaming::OutletOptions options;
  options.name = "QuelvoBench " + std::to_string(getpid()) + (consumer ? " read" : " alone");
  options.receiverSerial = "BENCH";
  std::string error;
  auto outlet = streaming::LslOutlet::Open(lsl, options, error);
  if (!outlet) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  pid_t child = -1;
  if (consumer) {
    // A process of its own, started afresh: liblsl's threads do not survive a fork.
    child = fork();
    if (child == 0) {
      execl("/proc/self/exe", "stream_benchmark", "--inlet", options.name.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    while (!outlet->Stats().connected)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<float> frame(size_t{2} * SAMPLES_PER_FRAME);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)) * 50);
  const double before = CpuSeconds();
  for (long n = 0; n < frames; ++n)
    outlet->AppendFrame(static_cast<int32_t>(n), 0, frame.data());
  // The sending threads finish their part.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cost = (CpuSeconds() - before) / static_cast<double>(frames);
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return cost;
}

// The consumer: takes every sample of the stream `name` until it is killed.
[[noreturn]] void TakeSamples(const std::string &name) {
  test::LslReader reader;
  test::LslInlet inlet(reader, "name", name);
  std::vector<float> values;
  std::vector<double> stamps;
  double taken = 0;
  for (;;) {
    values.clear();
    stamps.clear();
    inlet.Pull(values, stamps, 1.0, taken);
  }
}

double Quantile(std::vector<double> values, double part) {
  std::sort(values.begin(), values.end());
  return values.empty()
             ? 0
             : values[std::min(values.size() - 1,
                               static_cast<size_t>(part * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char **argv) try {
  if (argc == 3 && std::string(argv[1]) == "--inlet")
    TakeSamples(argv[2]);
  const double seconds = argc > 1 ? std::stod(argv[1]) : 120;
  const long frames = argc > 2 ? std::stol(argv[2]) : 20000;
  if (std::getenv("QUELVO_LSL_LIBRARY") == nullptr)
    setenv("QUELVO_LSL_LIBRARY", QUELVO_TEST_LSL_LIBRARY, 1);
  std::string error;
  const streaming::LslApi *lsl = streaming::LoadLsl(error);
  if (lsl == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const bool consumer : {false, true}) {
    const double cost = PushCost(*lsl, frames, consumer);
    std::printf("push, %s: %.1f us CPU per frame = %.4f %% of a core at 1 frame/s\n",
                consumer ? "one inlet taking every sample" : "no consumer", cost * 1e6, cost * 100);
  }

  receiver::SimulatorOptions options;
  options.version = "2.0.1.3";
  options.log = [](const std::string &) {};
  receiver::ReceiverSimulator sim(options);
  sim.Start();
  setenv("QUELVO_COM_DIR", sim.ComDir().c_str(), 1);
  session::SessionOptions settings;
  settings.stream = true;
  settings.streamName = "QuelvoBench " + std::to_string(getpid()) + " timing";
  settings.durationSeconds = seconds;
  settings.maxSilenceSeconds = 0;
  std::vector<double> residuals;
  std::vector<double> steps;
  long long seen = 0;
  const double cpuBefore = CpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  session::MeasurementSession session(settings);
  const int code = session.Run([&](const session::SessionProgress &shown) {
    if (shown.streamStats.frames > seen && shown.streamStats.frames > 1) {
      residuals.push_back(shown.streamStats.lastResidual);
      steps.push_back(std::fabs(shown.streamStats.largestStep));
    }
    seen = shown.streamStats.frames;
  });
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("measurement of %.0f s streamed (exit %d): %.3f %% of a core in all (SDK, "
              "simulator and outlet)\n",
              seconds, code, cpu / wall * 100);
  std::printf("arrival minus the end of the frame's second on the line, %zu frames:\n"
              "  min %.1f ms, median %.1f ms, 90 %% %.1f ms, max %.1f ms (the margin is %.0f ms)\n",
              residuals.size(), Quantile(residuals, 0) * 1e3, Quantile(residuals, 0.5) * 1e3,
              Quantile(residuals, 0.9) * 1e3, Quantile(residuals, 1) * 1e3,
              streaming::ARRIVAL_MARGIN_SECONDS * 1e3);
  std::printf("largest move of the line from one frame to the next: %.2f ms\n",
              steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()) * 1e3);
  return code == 0 ? 0 : 1;
} catch (const std::exception &error) {
  std::fprintf(stderr, "stream_benchmark: %s\n", error.what());
  return 1;
}
