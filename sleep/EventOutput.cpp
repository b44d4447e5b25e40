/*
 * Turns a night's results into CSV and JSON text and an EDF+ annotation file. Each event becomes a
 * row of named cells, and the CSV and JSON writers walk the same rows, so a column added to a row
 * function appears in both. The epoch table is built straight from the per-epoch vectors and the
 * spectrogram. Text is put together in memory, and only WriteEventsEdf writes to disk.
 * StagesFromList goes the other way and parses a list of stages.
 */
#include "EventOutput.h"

#include "AtomicFile.h"
#include "EdfAnnotationWriter.h"

#include <charconv>
#include <cmath>

namespace quelvo::sleep {
namespace {

// The shortest text that reads back as the same double; empty for none.
std::string Number(double value) {
  // The empty text becomes an empty CSV field, or null in JSON, which has no notation for NaN or
  // infinity.
  if (!std::isfinite(value))
    return {};
  // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of room.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

std::string StageCell(const NightEvents &night, Stage stage) {
  return night.scoring ? StageName(stage) : "";
}

// `name` points at a string literal and is not owned. `text` marks a value that JSON has to quote.
struct Cell {
  const char *name;
  std::string value;
  bool text = false;
};
using Row = std::vector<Cell>;

Row SpindleRow(const NightEvents &night, const Spindle &s) {
  return {{"onset_s", Number(s.onset)},
          {"duration_s", Number(s.duration)},
          {"peak_s", Number(s.peak)},
          {"frequency_hz", Number(s.frequencyHz)},
          {"amplitude_uv", Number(s.amplitudeUv)},
          {"rms_uv", Number(s.rmsUv)},
          {"oscillations", std::to_string(s.oscillations)},
          {"stage", StageCell(night, s.stage), true}};
}

Row SlowWaveRow(const NightEvents &night, const SlowWave &w) {
  return {{"onset_s", Number(w.onset)},
          {"duration_s", Number(w.duration)},
          {"negative_peak_s", Number(w.negativePeak)},
          {"negative_peak_uv", Number(w.negativePeakUv)},
          {"positive_peak_uv", Number(w.positivePeakUv)},
          {"peak_to_peak_uv", Number(w.peakToPeakUv)},
          {"frequency_hz", Number(w.frequencyHz)},
          {"slope_uv_per_s", Number(w.slopeUvPerS)},
          {"stage", StageCell(night, w.stage), true}};
}

std::vector<Row> Rows(const NightEvents &night, EventKind kind) {
  std::vector<Row> rows;
  if (kind == EventKind::Spindle)
    for (const Spindle &s : night.spindles)
      rows.push_back(SpindleRow(night, s));
  else
    for (const SlowWave &w : night.slowWaves)
      rows.push_back(SlowWaveRow(night, w));
  return rows;
}

std::string Header(const Row &row) {
  std::string header;
  for (const Cell &cell : row)
    header += (header.empty() ? "" : ",") + std::string(cell.name);
  return header + "\n";
}

// `empty` is a row made from a default event. Only its column names are used, so that a table
// without events still has its header line.
std::string Csv(const std::vector<Row> &rows, const Row &empty) {
  std::string text = Header(rows.empty() ? empty : rows.front());
  for (const Row &row : rows) {
    // The inner += returns the text itself, so the comma, left out before the first cell, and the
    // value are appended in turn.
    for (size_t i = 0; i < row.size(); ++i)
      (text += i ? "," : "") += row[i].value;
    text += "\n";
  }
  return text;
}

} // namespace

std::string EventsCsv(const NightEvents &night, EventKind kind) {
  return Csv(Rows(night, kind),
             kind == EventKind::Spindle ? SpindleRow(night, {}) : SlowWaveRow(night, {}));
}

std::string EventsJson(const NightEvents &night, EventKind kind) {
  std::string text = "{\"events\": [";
  bool firstRow = true;
  for (const Row &row : Rows(night, kind)) {
    text += firstRow ? "{" : ", {";
    firstRow = false;
    for (size_t i = 0; i < row.size(); ++i) {
      const Cell &cell = row[i];
      text += (i ? ", \"" : "\"") + std::string(cell.name) + "\": ";
      // An empty value turns into null for both kinds, so a missing stage is not written as an
      // empty string.
      if (cell.text)
        text += cell.value.empty() ? "null" : "\"" + cell.value + "\"";
      else
        text += cell.value.empty() ? "null" : cell.value;
    }
    text += "}";
  }
  text += "]";
  if (night.scoring) {
    text += ", \"density_per_min\": {";
    // In the order the stages are scored: W, N1, N2, N3, R.
    for (size_t s = 0; s < STAGE_COUNT; ++s) {
      // A density of 0 means the stage was searched and held no events; null means there is
      // nothing to divide by or no search was made.
      const auto density = kind == EventKind::Spindle ? night.SpindleDensity(STAGES[s])
                                                      : night.SlowWaveDensity(STAGES[s]);
      text += (s ? ", \"" : "\"") + std::string(StageName(STAGES[s])) +
              "\": " + (density ? Number(*density) : "null");
    }
    text += "}";
  }
  return text + "}\n";
}

std::string EpochsCsv(const NightEvents &night, const NightSpectrogram &power) {
  std::string text = "epoch,onset_s,clock_time,stage,valid,slow_wave_percent,spindles,slow_waves";
  for (const Band &band : BANDS)
    text += std::string(",") + band.name + "_uV2";
  text += "\n";
  // Epochs are numbered from 1 but their onsets start at 0, so epoch 3 begins at 60 s.
  for (size_t e = 0; e < night.epochStages.size(); ++e) {
    const double onset = static_cast<double>(e) * EPOCH_SECONDS;
    text += std::to_string(e + 1) + "," + Number(onset) + "," +
            (night.start ? ClockText(*night.start, onset + night.startFraction) : "") + "," +
            StageCell(night, night.epochStages[e]) + "," + std::to_string(night.epochValid[e]) +
            "," + Number(night.slowWavePercent[e]) + "," + std::to_string(night.epochSpindles[e]) +
            "," + std::to_string(night.epochSlowWaves[e]);
    // bandPower is flat, epoch after epoch, with the bands in the order of the header's columns.
    // The spectrogram may hold fewer epochs than the night; the cells beyond it stay empty, which
    // keeps the number of columns the same in each row.
    for (size_t k = 0; k < BANDS.size(); ++k)
      text += "," +
              (e < power.Epochs() ? Number(power.bandPower[e * BANDS.size() + k]) : std::string());
    text += "\n";
  }
  return text;
}

void WriteEventsEdf(const NightEvents &night, EventKind kind, const std::string &path) {
  std::vector<edf::EdfAnnotation> annotations;
  if (kind == EventKind::Spindle)
    for (const Spindle &s : night.spindles)
      annotations.push_back({s.onset, s.duration, SPINDLE_TEXT});
  else
    for (const SlowWave &w : night.slowWaves)
      annotations.push_back({w.onset, w.duration, SLOW_WAVE_TEXT});
  std::string bytes;
  try {
    // A night without a known start is written with ANONYMOUS_START, the value DetectNightEvents
    // takes to mean no start.
    bytes = edf::AnnotationEdf(night.start.value_or(ANONYMOUS_START), night.startFraction,
                               night.seconds, annotations);
  } catch (const edf::EdfError &error) {
    // Rethrown as SleepError with the path, the error type the rest of the module throws. The
    // bytes are complete before anything is written, so a failure here leaves an existing file as
    // it was.
    throw SleepError(path + ": " + error.what());
  }
  WriteWholeFile(path, bytes);
}

// "N2, N3" gives two stages, as spaces around a name are dropped. Without a comma, find gives npos
// and substr takes the whole rest.
std::optional<std::vector<Stage>> StagesFromList(std::string_view list) {
  std::vector<Stage> stages;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view token = list.substr(0, comma);
    while (!token.empty() && token.front() == ' ')
      token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
      token.remove_suffix(1);
    const auto stage = StageFromToken(token);
    // Unscored may be a token that can be read, but it is no stage to search.
    if (!stage || *stage == Stage::Unscored)
      return std::nullopt;
    stages.push_back(*stage);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  // An empty list is refused because an empty EventOptions::stages means that the whole night is
  // searched.
  if (stages.empty())
    return std::nullopt;
  return stages;
}

} // namespace quelvo::sleep
