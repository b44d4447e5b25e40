// The review window on a day-long recording: opening it to the first page
// with the whole night's overview, a page turn with the display filters on
// (and with 200 events on each page), drawn, and keys while the night's
// events are detected. Memory: the window's share over the samples' own
// size.
// Run: build/benchmarks/review_benchmark [FILE.edf] (without a file, a
// 24-hour recording is written first, as the recorder writes one). Scoring
// keys and detection write FILE's scoring beside it; the pages of events
// are only put in the benchmark's own recording.
#include "Recorder.h"
#include "ScoringFiles.h"
#include "review/EpochPage.h"
#include "review/NightOverview.h"
#include "review/ReviewWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace quelvo;

namespace {

std::string recordingPath;
bool ownRecording = false;

void WriteDay(const std::string &path) {
  std::string error;
  auto recorder = recording::Recorder::Open(path, {}, error);
  if (!recorder) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0, 5);
  auto t = recording::Recorder::Clock::now();
  float samples[256];
  for (int k = 0; k < 24 * 3600; ++k) {
    for (int i = 0; i < 128; ++i) {
      const double s = k + i / 128.0;
      samples[i] = static_cast<float>(30 * std::sin(2 * M_PI * 1.5 * s)) + noise(random);
      samples[128 + i] = noise(random);
    }
    t += std::chrono::seconds(1);
    recorder->AppendFrame(k, 0, samples, t);
  }
  recorder->Close();
}

long MaxResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void OpenToFirstPage(benchmark::State &state) {
  const long before = MaxResidentKb();
  size_t samples = 0;
  for (auto _ : state) {
    std::unique_ptr<review::ReviewWindow> window(
        review::ReviewWindow::Open(QString::fromStdString(recordingPath)));
    window->Page()->grab();
    QCoreApplication::processEvents();
    samples = window->Night().eeg.size() + window->Night().emg.size();
  }
  state.counters["samples_MB"] = static_cast<double>(samples * sizeof(float)) / 1e6;
  state.counters["resident_growth_MB"] = static_cast<double>(MaxResidentKb() - before) / 1e3;
}
BENCHMARK(OpenToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenToOverview(benchmark::State &state) {
  for (auto _ : state) {
    std::unique_ptr<review::ReviewWindow> window(
        review::ReviewWindow::Open(QString::fromStdString(recordingPath)));
    while (!window->OverviewReady())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->Overview()->grab();
  }
}
BENCHMARK(OpenToOverview)->Unit(benchmark::kMillisecond)->Iterations(3);

// The recording in a window with every display filter on.
std::unique_ptr<review::ReviewWindow> OpenFiltered() {
  std::unique_ptr<review::ReviewWindow> window(
      review::ReviewWindow::Open(QString::fromStdString(recordingPath)));
  FilterChoice choice;
  choice.notchHz = 50;
  choice.eeg = {0.5, 35};
  choice.emg = {10, 60};
  window->SetFilters(choice);
  window->resize(1280, 960);
  return window;
}

void PageTurnFiltered(benchmark::State &state) {
  const auto window = OpenFiltered();
  long epoch = 100;
  for (auto _ : state) {
    window->GoTo(++epoch);
    window->Page()->grab();
  }
}
BENCHMARK(PageTurnFiltered)->Unit(benchmark::kMillisecond);

// A stage key with the scoring saved at every change, as a scorer presses
// it: the page turned and drawn (the goal: under 16 ms), then, apart, the
// wait until the scoring is on disk (the goal: within 0.2 s of the key).
void ScoreKeyWithAutosave(benchmark::State &state) {
  std::unique_ptr<review::ReviewWindow> window(
      review::ReviewWindow::Open(QString::fromStdString(recordingPath)));
  window->resize(1280, 960);
  window->show();
  QCoreApplication::processEvents();
  double writtenMs = 0;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
    QApplication::sendEvent(window.get(), &press);
    window->Page()->grab();
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    window->Edits().Flush();
    writtenMs =
        std::max(writtenMs,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["slowest_write_after_key_ms"] = writtenMs;
  window->close();
}
BENCHMARK(ScoreKeyWithAutosave)->Unit(benchmark::kMillisecond)->Iterations(200);

// Pages of 200 events each (spindles, slow waves, arousals and notes of
// one's own among one another), turned with every filter on: the goal is
// under 16 ms a page, as without them.
void PageTurnWithEvents(benchmark::State &state) {
  if (!ownRecording) {
    state.SkipWithError("puts events into the scoring: only on the benchmark's own recording");
    return;
  }
  constexpr long FIRST = 200, PAGES = 100, PER_PAGE = 200;
  const std::string scoringPath = sleep::ScoringPathFor(recordingPath);
  sleep::Scoring scoring;
  if (QFile::exists(QString::fromStdString(scoringPath)))
    scoring = sleep::ReadScoring(scoringPath);
  const char *const texts[] = {sleep::SPINDLE_TEXT, sleep::SLOW_WAVE_TEXT, sleep::AROUSAL_TEXT,
                               "note"};
  const double lengths[] = {0.8, 1.2, 3, 0};
  for (long e = FIRST; e < FIRST + PAGES + 2; ++e)
    for (long k = 0; k < PER_PAGE; ++k) {
      const double onset = static_cast<double>(e) * sleep::EPOCH_SECONDS +
                           static_cast<double>(k) * sleep::EPOCH_SECONDS / PER_PAGE;
      scoring.events.push_back({onset, lengths[k % 4], texts[k % 4]});
    }
  if (scoring.stages.empty())
    scoring.stages.assign(24UL * 120, sleep::Stage::Unscored);
  sleep::WriteScoringEdf(scoring, scoringPath);
  const auto window = OpenFiltered();
  long epoch = FIRST;
  for (auto _ : state) {
    window->GoTo(epoch++);
    window->Page()->grab();
  }
  state.counters["events"] = static_cast<double>(window->Edits().Scoring().events.size());
}
BENCHMARK(PageTurnWithEvents)->Unit(benchmark::kMillisecond)->Iterations(100);

// Stage keys pressed while the whole day's spindles and slow waves are
// detected in the background: the slowest key, its page turned and drawn
// (the goal: within 50 ms), and the detection's time.
void KeysDuringDetection(benchmark::State &state) {
  std::unique_ptr<review::ReviewWindow> window(
      review::ReviewWindow::Open(QString::fromStdString(recordingPath)));
  window->resize(1280, 960);
  window->show();
  while (!window->OverviewReady())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  double slowestMs = 0, detectionMs = 0;
  long keys = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window->DetectEvents();
    while (window->DetectingEvents()) {
      const auto pressed = std::chrono::steady_clock::now();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
      QApplication::sendEvent(window.get(), &press);
      window->Page()->grab();
      slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - pressed)
                                          .count());
      ++keys;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    detectionMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["slowest_key_ms"] = slowestMs;
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["detection_ms"] = detectionMs;
}
BENCHMARK(KeysDuringDetection)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    recordingPath = argv[1];
  } else {
    recordingPath = QDir::temp().filePath("quelvo-review-day.edf").toStdString();
    ownRecording = true;
    std::fprintf(stderr, "writing a 24-hour recording to %s\n", recordingPath.c_str());
    WriteDay(recordingPath);
  }
  benchmark::RunSpecifiedBenchmarks();
  if (argc <= 1) {
    std::remove(recordingPath.c_str());
    std::remove(sleep::ScoringPathFor(recordingPath).c_str());
  }
  return 0;
}
