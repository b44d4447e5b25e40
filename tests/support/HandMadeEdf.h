#pragma once

// An EDF+ file as the format describes it, written here by hand (EDFlib
// writes no EDF+D, and puts its annotation signal last): 1-s records at
// `onsets` (seconds) of a 2-Hz, 50-uV "EEG Fpz-Cz" and a 40-Hz, 20-uV "EMG chin" at
// 0.1 uV a step, the "EDF Annotations" signal first, and a "BAD_movement"
// of 2 s at 130 s. `layout` is the header's reserved field: "EDF+D"
// (discontinuous), "EDF+C", or "" for plain EDF.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace quelvo::test {

inline void WriteHandMadeEdf(const std::string &path, const std::vector<double> &onsets,
                             const char *layout = "EDF+D") {
  const auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  struct Signal {
    const char *label, *unit, *physMin, *physMax;
    int perRecord;
  };
  const Signal signals[] = {{"EDF Annotations", "", "-1", "1", 30},
                            {"EEG Fpz-Cz", "uV", "-3276.8", "3276.7", 128},
                            {"EMG chin", "uV", "-3276.8", "3276.7", 128}};
  std::string header =
      field("0", 8) + field("X X X X", 80) + field("Startdate 16-DEC-2026 X X X", 80) +
      field("16.12.26", 8) + field("22.30.00", 8) + field(std::to_string(256 * 4), 8) +
      field(layout, 44) + field(std::to_string(onsets.size()), 8) + field("1", 8) + field("3", 4);
  for (const Signal &s : signals)
    header += field(s.label, 16);
  for (size_t s = 0; s < 3; ++s)
    header += field("", 80);
  for (const Signal &s : signals)
    header += field(s.unit, 8);
  for (const Signal &s : signals)
    header += field(s.physMin, 8);
  for (const Signal &s : signals)
    header += field(s.physMax, 8);
  for (size_t s = 0; s < 3; ++s)
    header += field("-32768", 8);
  for (size_t s = 0; s < 3; ++s)
    header += field("32767", 8);
  for (size_t s = 0; s < 3; ++s)
    header += field("", 80);
  for (const Signal &s : signals)
    header += field(std::to_string(s.perRecord), 8);
  for (size_t s = 0; s < 3; ++s)
    header += field("", 32);
  std::ofstream out(path, std::ios::binary);
  out << header;
  for (double onset : onsets) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "+%.10g\x14\x14", onset);
    std::string tal = stamp;
    if (onset == 130)
      tal += std::string(1, '\0') + "+130\x15" + "2\x14" + "BAD_movement\x14";
    tal.resize(60, '\0');
    out << tal;
    for (int channel = 0; channel < 2; ++channel)
      for (int i = 0; i < 128; ++i) {
        const double t = onset + i / 128.0;
        const auto code = static_cast<int16_t>(std::lround(
            channel == 0 ? 500 * std::sin(2 * M_PI * 2 * t) : 200 * std::sin(2 * M_PI * 40 * t)));
        out.put(static_cast<char>(code & 0xff)).put(static_cast<char>((code >> 8) & 0xff));
      }
  }
}

} // namespace quelvo::test
