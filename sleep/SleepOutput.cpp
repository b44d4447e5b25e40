#include "SleepOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace quelvo::sleep {
namespace {

std::string Json(std::optional<double> value) {
  if (!value || !std::isfinite(*value))
    return "null";
  // The shortest text that reads back as the same double.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, *value).ptr;
  return std::string(text, end);
}

std::string Fixed(std::optional<double> value, const char *unit) {
  if (!value)
    return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", *value, unit);
  return text;
}

std::string Fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

using Fields = std::vector<std::pair<const char *, std::optional<double>>>;

Fields FigureFields(const NightFigures &f) {
  return {{"lights_off_s", f.lightsOff},
          {"lights_on_s", f.lightsOn},
          {"TIB_min", f.tibMinutes},
          {"SOL_min", f.solMinutes},
          {"TST_min", f.tstMinutes},
          {"SPT_min", f.sptMinutes},
          {"WASO_min", f.wasoMinutes},
          {"SE_percent", f.sePercent},
          {"REM_latency_min", f.remLatencyMinutes},
          {"W_min", f.stageMinutes[0]},
          {"N1_min", f.stageMinutes[1]},
          {"N2_min", f.stageMinutes[2]},
          {"N3_min", f.stageMinutes[3]},
          {"R_min", f.stageMinutes[4]},
          {"unscored_min", f.unscoredMinutes},
          {"N1_percent", f.stagePercent[0]},
          {"N2_percent", f.stagePercent[1]},
          {"N3_percent", f.stagePercent[2]},
          {"R_percent", f.stagePercent[3]},
          {"awakenings", static_cast<double>(f.awakenings)}};
}

} // namespace

std::string FiguresJson(const NightFigures &figures) {
  std::string text = "{";
  for (const auto &[key, value] : FigureFields(figures))
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(key) + "\": " + Json(value);
  return text + "}\n";
}

std::string FiguresCsv(const NightFigures &figures) {
  std::string header, values;
  bool first = true;
  for (const auto &[key, value] : FigureFields(figures)) {
    if (!first) {
      header += ",";
      values += ",";
    }
    first = false;
    header += key;
    if (value)
      values += Json(value);
  }
  return header + "\n" + values + "\n";
}

std::string FiguresTable(const NightFigures &f, const std::optional<CivilTime> &start) {
  const auto moment = [&](double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return start ? std::string(text) + " (" + ClockText(*start, seconds) + ")" : std::string(text);
  };
  std::string t;
  const auto line = [&](const char *name, const std::string &value) {
    char text[128];
    std::snprintf(text, sizeof text, "%-24s %s\n", name, value.c_str());
    t += text;
  };
  line("Lights off", moment(f.lightsOff));
  line("Lights on", moment(f.lightsOn));
  line("Time in bed (TIB)", Fixed(f.tibMinutes, "min"));
  line("Sleep onset latency", Fixed(f.solMinutes, "min"));
  line("Total sleep time (TST)", Fixed(f.tstMinutes, "min"));
  line("Sleep period time (SPT)", Fixed(f.sptMinutes, "min"));
  line("Wake after onset (WASO)", Fixed(f.wasoMinutes, "min"));
  line("Sleep efficiency", Fixed(f.sePercent, "%"));
  line("REM latency", Fixed(f.remLatencyMinutes, "min"));
  line("Awakenings", std::to_string(f.awakenings));
  static constexpr const char *NAMES[] = {"W", "N1", "N2", "N3", "R"};
  for (size_t s = 0; s < STAGE_COUNT; ++s) {
    std::string value = Fixed(f.stageMinutes[s], "min");
    if (s > 0 && f.stagePercent[s - 1])
      value += "  (" + Fixed(f.stagePercent[s - 1], "% of TST") + ")";
    line((std::string("Stage ") + NAMES[s]).c_str(), value);
  }
  line("Unscored", Fixed(f.unscoredMinutes, "min"));
  return t;
}

std::string AgreementJson(const Agreement &a) {
  std::string text = "{\"epochs\": " + std::to_string(a.epochs) +
                     ", \"agreement_percent\": " + Json(a.agreementPercent) +
                     ", \"kappa\": " + Json(a.kappa) + ", \"confusion\": [";
  for (size_t r = 0; r < STAGE_COUNT; ++r) {
    text += r ? ", [" : "[";
    for (size_t c = 0; c < STAGE_COUNT; ++c)
      text += (c ? ", " : "") + std::to_string(a.confusion[r][c]);
    text += "]";
  }
  text += "], \"f1\": {";
  for (size_t s = 0; s < STAGE_COUNT; ++s)
    text += std::string(s ? ", \"" : "\"") + StageName(STAGES[s]) + "\": " + Json(a.f1[s]);
  return text + "}}\n";
}

std::string AgreementTable(const Agreement &a) {
  char text[160];
  std::string t;
  std::snprintf(text, sizeof text, "Epochs compared      %lld\nAgreement            %s\n", a.epochs,
                Fixed(a.agreementPercent, "%").c_str());
  t += text;
  std::snprintf(text, sizeof text, "Cohen's kappa        %s\n\n",
                a.kappa ? Fixed3(*a.kappa).c_str() : "-");
  t += text;
  t += "Reference \\ other        W      N1      N2      N3       R      F1\n";
  for (size_t r = 0; r < STAGE_COUNT; ++r) {
    std::snprintf(text, sizeof text, "%-18s", StageName(STAGES[r]));
    t += text;
    for (size_t c = 0; c < STAGE_COUNT; ++c) {
      std::snprintf(text, sizeof text, "%8lld", a.confusion[r][c]);
      t += text;
    }
    if (a.f1[r])
      std::snprintf(text, sizeof text, "%8.3f\n", *a.f1[r]);
    else
      std::snprintf(text, sizeof text, "%8s\n", "-");
    t += text;
  }
  return t;
}

std::string SpectrogramCsv(const NightSpectrogram &night) {
  const auto firstBin = static_cast<size_t>(std::ceil(0.5 / night.binHz));
  const size_t lastBin = std::min(night.bins - 1, static_cast<size_t>(30 / night.binHz));
  std::string text = "epoch,onset_s,clock_time,valid";
  for (const Band &band : BANDS)
    text += std::string(",") + band.name + "_uV2";
  text += ",emg_rms_uV";
  char cell[48];
  for (size_t b = firstBin; b <= lastBin; ++b) {
    std::snprintf(cell, sizeof cell, ",psd_%.2fHz", static_cast<double>(b) * night.binHz);
    text += cell;
  }
  text += "\n";
  const auto value = [&](double v) {
    if (!std::isfinite(v))
      return std::string(",");
    std::snprintf(cell, sizeof cell, ",%.9g", v);
    return std::string(cell);
  };
  for (size_t e = 0; e < night.Epochs(); ++e) {
    const double onset = static_cast<double>(e) * EPOCH_SECONDS;
    std::snprintf(cell, sizeof cell, "%zu,%.0f,%s,%d", e + 1, onset,
                  night.start ? ClockText(*night.start, onset).c_str() : "", night.valid[e]);
    text += cell;
    for (size_t k = 0; k < BANDS.size(); ++k)
      text += value(night.bandPower[e * BANDS.size() + k]);
    text += value(night.emgRms[e]);
    for (size_t b = firstBin; b <= lastBin; ++b)
      text += value(night.density[e * night.bins + b]);
    text += "\n";
  }
  return text;
}

} // namespace quelvo::sleep
