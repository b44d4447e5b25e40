// QuelvoSample's CPU while measuring at the receiver's real rate, with every
// display filter and the spectrum window, beside the same run without them.
// Run: build/benchmarks/sample_cpu_benchmark [seconds per run, default 20]
#include "QuelvoSerialSDK.h"
#include "dialog/QuelvoDlg.h"
#include "graph/DrawContext.h"
#include "res/Resources.h"
#include "simulator/ReceiverSimulator.h"

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// CPU seconds of the whole process (the SDK's workers and the simulator's
// thread included), or of the calling (GUI) thread, where the filters and the
// spectrum run.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop as the program does, sleeping between events.
void Pump(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Percent of one core over `seconds` of measuring.
enum class Setup { Plain, Filters, FiltersAndSpectrum };

double MeasureRun(Setup setup, int seconds) {
  const bool filtered = setup != Setup::Plain;
  CQuelvoDlg dialog;
  dialog.resize(1100, 800);
  dialog.OnInitDialog();
  dialog.SetFilterChoice(filtered ? FilterChoice{50, {1, 40}, {20, 0}} : FilterChoice{});
  dialog.show();
  if (setup == Setup::FiltersAndSpectrum)
    dialog.ShowSpectrum();
  dialog.SendCommand(IDC_BTN_START);
  Pump(4000); // the start sequence and the first frames
  const int firstId = dialog.LastMsgId();
  const double process = CpuSeconds(RUSAGE_SELF), gui = CpuSeconds(RUSAGE_THREAD);
  Pump(seconds * 1000);
  const double processUsed = CpuSeconds(RUSAGE_SELF) - process;
  const double guiUsed = CpuSeconds(RUSAGE_THREAD) - gui;
  const int frames = dialog.LastMsgId() - firstId;
  dialog.RequestStop();
  Pump(1500);
  QVW_Stop();
  const char *name = setup == Setup::Plain     ? "no filter"
                     : setup == Setup::Filters ? "all filters"
                                               : "all filters + spectrum window";
  std::printf("%-30s %2d frames  process %.3f %%, GUI thread %.3f %% of a core\n", name, frames,
              100 * processUsed / seconds, 100 * guiUsed / seconds);
  std::fflush(stdout);
  return 100 * guiUsed / seconds;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  QApplication application(argc, argv);
  InstallFontSubstitutions();
  QCoreApplication::setOrganizationName("QuelvoBenchmark");
  quelvo::receiver::SimulatorOptions options;
  options.version = "2.0.1.3";
  options.log = [](const std::string &) {};
  options.signal = quelvo::receiver::SimulatedSignal::Bench;
  quelvo::receiver::ReceiverSimulator sim(options);
  setenv("QUELVO_COM_DIR", sim.ComDir().c_str(), 1);
  sim.Start();
  double plain = 0, filters = 0, spectrum = 0;
  constexpr int ROUNDS = 2;
  for (int round = 0; round < ROUNDS; ++round) {
    plain += MeasureRun(Setup::Plain, seconds) / ROUNDS;
    filters += MeasureRun(Setup::Filters, seconds) / ROUNDS;
    spectrum += MeasureRun(Setup::FiltersAndSpectrum, seconds) / ROUNDS;
  }
  std::printf("added on the GUI thread, mean of %d rounds: filters %+.3f %%, "
              "filters + spectrum window %+.3f %% of a core\n",
              ROUNDS, filters - plain, spectrum - plain);
  QSettings().clear();
  return 0;
}
