#pragma once

// The night's figures of many nights at once, side by side on the machine's
// cores; a night that fails is kept as a row with its reason.
#include "NightFigures.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

struct NightRow {
  std::string file;                    // as given
  std::optional<NightFigures> figures; // none when the night failed
  std::string error;                   // why it failed
};

// Each file is a scoring, or a recording standing for its NIGHT.scoring.edf.
// The lights, when given, are read for each night as the report reads them
// (seconds, or a clock time after that night's start). `jobs` 0 means the
// machine's cores. The rows come in the order of `files`.
std::vector<NightRow> SummarizeNights(const std::vector<std::string> &files,
                                      const std::optional<std::string> &lightsOff,
                                      const std::optional<std::string> &lightsOn, unsigned jobs);

} // namespace quelvo::sleep
