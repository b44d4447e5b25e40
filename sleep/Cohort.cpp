/*
 * Computes the figures of many nights on several threads, turning a failed night into a row with
 * its reason. The workers and the calling thread draw file indexes from one atomic counter, so
 * each row is written by the one thread that drew its index; the rows need no lock and keep the
 * order of the files. They are complete only after the joins.
 */
#include "Cohort.h"

#include "ScoringFiles.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace quelvo::sleep {
namespace {

// Throwing here hands the reason to the catch in Summarize, so a bad time fails that night alone.
std::optional<double> Lights(const std::optional<std::string> &text, const Scoring &scoring,
                             const char *option) {
  if (!text)
    return std::nullopt;
  std::string reason;
  const auto seconds = ParseTimeOption(*text, scoring.start, reason);
  if (!seconds)
    throw SleepError(std::string(option) + ": " + reason);
  return seconds;
}

NightRow Summarize(const std::string &file, const std::optional<std::string> &lightsOff,
                   const std::optional<std::string> &lightsOn) {
  NightRow row{file, std::nullopt, {}};
  try {
    const Scoring scoring = ReadScoring(ResolveScoringPath(file));
    row.figures = ComputeFigures(scoring, Lights(lightsOff, scoring, "lights off"),
                                 Lights(lightsOn, scoring, "lights on"));
  } catch (const std::exception &error) {
    row.error = error.what();
    if (row.error.rfind(file, 0) != 0) // the figures' reasons do not name the file
      row.error = file + ": " + row.error;
  }
  return row;
}

} // namespace

std::vector<NightRow> SummarizeNights(const std::vector<std::string> &files,
                                      const std::optional<std::string> &lightsOff,
                                      const std::optional<std::string> &lightsOn, unsigned jobs) {
  std::vector<NightRow> rows(files.size());
  if (jobs == 0)
    jobs = std::max(1U, std::thread::hardware_concurrency());
  // An empty list brings this to 0: no thread starts, and work() below finds no index to take.
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, files.size()));
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++)
      rows[i] = Summarize(files[i], lightsOff, lightsOn);
  };
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread is itself a worker.
  for (unsigned j = 1; j < jobs; ++j)
    workers.emplace_back(work);
  work();
  for (std::thread &worker : workers)
    worker.join();
  return rows;
}

} // namespace quelvo::sleep
