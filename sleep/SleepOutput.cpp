/*
 * Turns sleep results into text: JSON objects, CSV lines and padded plain-text tables, each
 * returned as one string that ends in a newline. The figures of a night pass through one ordered
 * list of key and optional value, which the JSON, the single-night CSV and the CSV of several
 * nights all walk, so their keys and order agree. The readable tables have their own layouts and
 * round for the eye, while JSON keeps full precision. A value that does not exist becomes null in
 * JSON, an empty cell in CSV and a dash in a table. Nothing is kept between calls.
 */
#include "SleepOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace quelvo::sleep {
namespace {

// JSON has no NaN or infinity, so these become null just as a missing value does.
std::string Json(std::optional<double> value) {
  if (!value || !std::isfinite(*value))
    return "null";
  // The shortest text that reads back as the same double.
  char text[32];
  // to_chars writes no terminating zero, so the string is cut at the returned end. The shortest
  // form of a double takes at most 24 characters, which fits the 32. It picks the shorter
  // notation: 12 reads 12, but 100000 reads 1e+05, which is still a valid JSON number.
  const auto end = std::to_chars(text, text + sizeof text, *value).ptr;
  return std::string(text, end);
}

// One decimal and the unit, for the tables only: 7.25 with "min" has two digits too many for a
// reader, while the dash keeps a missing figure apart from a real 0.0.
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

// The order here is the column order of the CSV forms, so a new figure changes each of them at
// once. The keys are bare pointers: the literals here last for the whole run, but a key added by a
// caller must outlive the list. The set of keys depends on whether `events` is given, not on the
// figures' values.
Fields FigureFields(const NightFigures &f, const EventDensities *events) {
  Fields fields = {{"lights_off_s", f.lightsOff},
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
                   {"awakenings", static_cast<double>(f.awakenings)},
                   {"LPS_min", f.lpsMinutes}};
  // Appended after the fixed figures, so the columns before them keep their places with or without
  // events.
  if (events) {
    fields.emplace_back("spindles_N2_per_min", events->spindlesN2);
    fields.emplace_back("spindles_N3_per_min", events->spindlesN3);
    fields.emplace_back("slow_waves_N2_per_min", events->slowWavesN2);
    fields.emplace_back("slow_waves_N3_per_min", events->slowWavesN3);
  }
  return fields;
}

} // namespace

std::string FiguresJson(const NightFigures &figures, const EventDensities *events) {
  std::string text = "{";
  // A size above 1 means something already follows the opening brace, so the comma goes before
  // each key but the first.
  for (const auto &[key, value] : FigureFields(figures, events))
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(key) + "\": " + Json(value);
  return text + "}\n";
}

std::string FiguresCsv(const NightFigures &figures, const Agreement *agreement,
                       const EventDensities *events) {
  Fields fields = FigureFields(figures, events);
  // Must live until the last use of `fields`, which points into these strings.
  std::vector<std::string> names; // the agreement's, made here
  if (agreement) {
    names.emplace_back("compared_epochs");
    names.emplace_back("agreement_percent");
    names.emplace_back("kappa");
    // Filled in step with `names`: entry i of one belongs to entry i of the other, so each
    // addition below goes to both.
    std::vector<std::optional<double>> values = {static_cast<double>(agreement->epochs),
                                                 agreement->agreementPercent, agreement->kappa};
    for (size_t s = 0; s < STAGE_COUNT; ++s) {
      names.push_back(std::string("f1_") + StageName(STAGES[s]));
      values.push_back(agreement->f1[s]);
    }
    // Row by row, the reference's stage changing slowest: W_W, W_N1 and so on to W_R, then N1_W.
    for (size_t r = 0; r < STAGE_COUNT; ++r)
      for (size_t c = 0; c < STAGE_COUNT; ++c) {
        names.push_back(std::string("confusion_") + StageName(STAGES[r]) + "_" +
                        StageName(STAGES[c]));
        values.emplace_back(static_cast<double>(agreement->confusion[r][c]));
      }
    // The pointers are taken only once `names` is complete. Growing the vector moves its strings,
    // and a short string holds its characters inside itself, so a pointer taken earlier could
    // dangle.
    for (size_t i = 0; i < names.size(); ++i)
      fields.emplace_back(names[i].c_str(), values[i]);
  }
  std::string header, line;
  // Header and values are built in the same pass, so a missing value still leaves its comma and
  // later columns stay under their keys.
  for (size_t i = 0; i < fields.size(); ++i) {
    const char *comma = i ? "," : "";
    header += comma + std::string(fields[i].first);
    line += comma + (fields[i].second ? Json(fields[i].second) : std::string());
  }
  return header + "\n" + line + "\n";
}

std::string FiguresTable(const NightFigures &f, const std::optional<CivilTime> &start,
                         const EventDensities *events) {
  // Seconds from the start of the signal, followed by the clock time in brackets when the start is
  // known.
  const auto moment = [&](double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return start ? std::string(text) + " (" + ClockText(*start, seconds) + ")" : std::string(text);
  };
  std::string t;
  // Labels are padded to 24 characters, exactly the length of "Persistent sleep latency"; a longer
  // one would push its value out of line. The buffer limits a row to 127 characters, newline
  // included.
  const auto line = [&](const char *name, const std::string &value) {
    char text[128];
    std::snprintf(text, sizeof text, "%-24s %s\n", name, value.c_str());
    t += text;
  };
  line("Lights off", moment(f.lightsOff));
  line("Lights on", moment(f.lightsOn));
  line("Time in bed (TIB)", Fixed(f.tibMinutes, "min"));
  line("Sleep onset latency", Fixed(f.solMinutes, "min"));
  line("Persistent sleep latency", Fixed(f.lpsMinutes, "min"));
  line("Total sleep time (TST)", Fixed(f.tstMinutes, "min"));
  line("Sleep period time (SPT)", Fixed(f.sptMinutes, "min"));
  line("Wake after onset (WASO)", Fixed(f.wasoMinutes, "min"));
  line("Sleep efficiency", Fixed(f.sePercent, "%"));
  line("REM latency", Fixed(f.remLatencyMinutes, "min"));
  line("Awakenings", std::to_string(f.awakenings));
  for (size_t s = 0; s < STAGE_COUNT; ++s) {
    std::string value = Fixed(f.stageMinutes[s], "min");
    // The percentages leave out W, so they sit one place lower than the minutes: N2 is s = 2 and
    // reads stagePercent[1]. W gets minutes alone.
    if (s > 0 && f.stagePercent[s - 1])
      value += "  (" + Fixed(f.stagePercent[s - 1], "% of TST") + ")";
    line((std::string("Stage ") + StageName(STAGES[s])).c_str(), value);
  }
  line("Unscored", Fixed(f.unscoredMinutes, "min"));
  if (events) {
    line("Spindles in N2", Fixed(events->spindlesN2, "/min"));
    line("Spindles in N3", Fixed(events->spindlesN3, "/min"));
    line("Slow waves in N2", Fixed(events->slowWavesN2, "/min"));
    line("Slow waves in N3", Fixed(events->slowWavesN3, "/min"));
  }
  return t;
}

std::string AgreementJson(const Agreement &a) {
  std::string text = "{\"epochs\": " + std::to_string(a.epochs) +
                     ", \"agreement_percent\": " + Json(a.agreementPercent) +
                     ", \"kappa\": " + Json(a.kappa) + ", \"confusion\": [";
  // An array of arrays, one inner array per reference stage. The counts are written as integers,
  // not through Json, so a large one never takes an exponent.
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
  // The temporary string made by Fixed3 lives until the end of this whole statement, so its
  // c_str() is still valid while snprintf reads it.
  std::snprintf(text, sizeof text, "Cohen's kappa        %s\n\n",
                a.kappa ? Fixed3(*a.kappa).c_str() : "-");
  t += text;
  t += "Reference \\ other        W      N1      N2      N3       R      F1\n";
  for (size_t r = 0; r < STAGE_COUNT; ++r) {
    // The 18 characters here and the 8 of each cell below match the spacing of the heading line;
    // change them together.
    std::snprintf(text, sizeof text, "%-18s", StageName(STAGES[r]));
    t += text;
    for (size_t c = 0; c < STAGE_COUNT; ++c) {
      std::snprintf(text, sizeof text, "%8lld", a.confusion[r][c]);
      t += text;
    }
    // The F1 cell also ends the row, so both branches carry the newline.
    if (a.f1[r])
      std::snprintf(text, sizeof text, "%8.3f\n", *a.f1[r]);
    else
      std::snprintf(text, sizeof text, "%8s\n", "-");
    t += text;
  }
  return t;
}

namespace {

std::string JsonText(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
      // be taken for control characters.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Gives the members without enclosing braces, so that the caller can place them after its own
// within one object.
std::string JudgementFields(const Judgement &j) {
  std::string text = "\"accuracy_percent\": " + Json(j.accuracyPercent) +
                     ", \"kappa\": " + Json(j.kappa) + ", \"f1_weighted\": " + Json(j.f1Weighted) +
                     ", \"f1\": {";
  for (size_t s = 0; s < STAGE_COUNT; ++s)
    text += std::string(s ? ", \"" : "\"") + StageName(STAGES[s]) + "\": " + Json(j.f1[s]);
  return text + "}";
}

// `soft` and `rank` come as text because the candidate has neither and passes dashes.
std::string JudgementRow(std::string name, const std::string &soft, const std::string &rank,
                         const Judgement &j) {
  constexpr size_t WIDTH = 28; // a long path keeps its end, where the names differ
  // A name of 40 characters becomes three dots and its last 25, again 28 wide.
  if (name.size() > WIDTH)
    name = "..." + name.substr(name.size() - (WIDTH - 3));
  char text[256];
  std::snprintf(text, sizeof text, "%-28s %6s %5s %8.1f %7s %7.3f", name.c_str(), soft.c_str(),
                rank.c_str(), j.accuracyPercent, j.kappa ? Fixed3(*j.kappa).c_str() : "-",
                j.f1Weighted);
  std::string row = text;
  // Both forms are 6 wide: a space and 0.812, or five spaces and a dash.
  for (const auto &f1 : j.f1)
    row += f1 ? " " + Fixed3(*f1) : "     -";
  return row + "\n";
}

// A list of names shorter than the panel gives empty names instead of a read past its end. The
// candidate's name is looked up at the index just after the last scorer.
std::string FileAt(const std::vector<std::string> &files, size_t i) {
  return i < files.size() ? files[i] : "";
}

} // namespace

std::string PanelJson(const Panel &panel, const std::vector<std::string> &files) {
  std::string text = "{\"epochs\": " + std::to_string(panel.epochs) +
                     ", \"first_epoch\": " + std::to_string(panel.firstEpoch) + ", \"scorers\": [";
  for (size_t i = 0; i < panel.scorers.size(); ++i) {
    const PanelScorer &s = panel.scorers[i];
    text += (i ? ", {\"file\": " : "{\"file\": ") + JsonText(FileAt(files, i)) +
            ", \"soft_agreement\": " + Json(s.softAgreement) +
            ", \"rank\": " + std::to_string(s.rank) + ", " + JudgementFields(s.judgement) + "}";
  }
  text += "]";
  if (panel.judged)
    text += R"(, "judged": {"file": )" + JsonText(FileAt(files, panel.scorers.size())) + ", " +
            JudgementFields(*panel.judged) + "}";
  return text + "}\n";
}

std::string PanelTable(const Panel &panel, const std::vector<std::string> &files,
                       const std::optional<CivilTime> &start) {
  std::string t;
  char text[256];
  // firstEpoch counts from 0 and the printed numbers from 1: with firstEpoch 10 and 100 epochs the
  // text says 11 to 110. The times run from the start of the first epoch to the end of the last,
  // hence 110 epoch lengths for `to`.
  const double from = static_cast<double>(panel.firstEpoch) * EPOCH_SECONDS;
  const double to = static_cast<double>(panel.firstEpoch + panel.epochs) * EPOCH_SECONDS;
  std::snprintf(text, sizeof text,
                "Epochs judged        %zu (epochs %zu to %zu of the first scoring", panel.epochs,
                panel.firstEpoch + 1, panel.firstEpoch + panel.epochs);
  t += text;
  t += start ? ", " + ClockText(*start, from) + " to " + ClockText(*start, to) + ")\n\n" : ")\n\n";
  t += "Each scorer against the consensus of the others";
  t += panel.judged
           ? "; the candidate against the best " + std::to_string(panel.scorers.size() - 1) + "\n"
           : std::string("\n");
  t += "Scorer                         soft  rank accuracy   kappa  F1 wtd     W    N1    N2    N3 "
       "    R\n";
  for (size_t i = 0; i < panel.scorers.size(); ++i) {
    const PanelScorer &s = panel.scorers[i];
    std::snprintf(text, sizeof text, "%.3f", s.softAgreement);
    t += JudgementRow(FileAt(files, i), text, std::to_string(s.rank), s.judgement);
  }
  if (panel.judged)
    t += JudgementRow("candidate " + FileAt(files, panel.scorers.size()), "-", "-", *panel.judged);
  return t;
}

namespace {

// A CSV cell, quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  // A quote within a quoted cell is doubled: a"b becomes "a""b".
  for (const char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

} // namespace

std::string NightsCsv(const std::vector<NightRow> &rows) {
  std::string text = "file";
  // Default figures serve only for their keys, which are the same for every night.
  for (const auto &[key, value] : FigureFields(NightFigures{}, nullptr))
    text += std::string(",") + key;
  text += ",error\n";
  for (const NightRow &row : rows) {
    text += CsvCell(row.file);
    // A night without figures gets one comma per figure, 21 in all, so its error still lands in
    // the last column.
    if (row.figures)
      for (const auto &[key, value] : FigureFields(*row.figures, nullptr))
        text += "," + (value ? Json(value) : std::string());
    else
      text += std::string(FigureFields(NightFigures{}, nullptr).size(), ',');
    text += "," + CsvCell(row.error) + "\n";
  }
  return text;
}

std::string NightsJson(const std::vector<NightRow> &rows) {
  std::string text = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    text += (i ? ",\n {\"file\": " : "{\"file\": ") + JsonText(rows[i].file);
    if (rows[i].figures) {
      const std::string figures = FiguresJson(*rows[i].figures); // "{...}\n"
      // Drops the opening brace and the final newline but keeps the closing brace, which then ends
      // this night's object: {"a": 1} and a newline, 9 characters, leaves the 7 of "a": 1}.
      text += ", " + figures.substr(1, figures.size() - 2);
    } else {
      text += ", \"error\": " + JsonText(rows[i].error) + "}";
    }
  }
  return text + "]\n";
}

std::string SpectrogramCsv(const NightSpectrogram &night) {
  // The first bin is rounded up and the last one down, so that both lie within 0.5 to 30 Hz: bins
  // of 0.25 Hz give 2 to 120, if the night has that many. binHz must be above 0 and bins at least
  // 1, as bins - 1 is unsigned.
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
  // Brings its own leading comma, so a value that is not finite leaves an empty cell. It reuses
  // `cell`, so the text is returned as a copy.
  const auto value = [&](double v) {
    if (!std::isfinite(v))
      return std::string(",");
    std::snprintf(cell, sizeof cell, ",%.9g", v);
    return std::string(cell);
  };
  for (size_t e = 0; e < night.Epochs(); ++e) {
    const double onset = static_cast<double>(e) * EPOCH_SECONDS;
    // Epochs are numbered from 1 while the onset is counted from 0, so epoch 1 starts at 0 s. The
    // clock cell stays empty when the start is unknown.
    std::snprintf(cell, sizeof cell, "%zu,%.0f,%s,%d", e + 1, onset,
                  night.start ? ClockText(*night.start, onset).c_str() : "", night.valid[e]);
    text += cell;
    // Band powers and densities are flat arrays with one epoch after another: band k of epoch e is
    // at e times the number of bands plus k, and bins follow the same scheme. The density steps by
    // all of the night's bins, not just those written.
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
