#pragma once

// The stages of a scored epoch, and the texts by which files name them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::sleep {

// The values are the C interface's stage codes.
enum class Stage : int8_t { W = 0, N1 = 1, N2 = 2, N3 = 3, R = 4, Unscored = -1 };

inline constexpr int STAGE_COUNT = 5; // W, N1, N2, N3, R
inline constexpr std::array<Stage, STAGE_COUNT> STAGES = {Stage::W, Stage::N1, Stage::N2, Stage::N3,
                                                          Stage::R};

// The hypnogram's rows from the top, as sleep is drawn: W, R, N1, N2, N3.
inline constexpr std::array<Stage, STAGE_COUNT> HYPNOGRAM_ROWS = {Stage::W, Stage::R, Stage::N1,
                                                                  Stage::N2, Stage::N3};
// A stage's row in HYPNOGRAM_ROWS; -1 for an unscored epoch.
inline int HypnogramRow(Stage stage) {
  for (size_t row = 0; row < HYPNOGRAM_ROWS.size(); ++row)
    if (HYPNOGRAM_ROWS[row] == stage)
      return static_cast<int>(row);
  return -1;
}

inline bool IsSleep(Stage stage) {
  return stage == Stage::N1 || stage == Stage::N2 || stage == Stage::N3 || stage == Stage::R;
}

// "W", "N1", "N2", "N3", "R"; "?" for an unscored epoch.
const char *StageName(Stage stage);

// The AASM annotation text, "Sleep stage W" ... "Sleep stage R", or
// "Sleep stage ?" for an unscored epoch.
std::string StageAnnotation(Stage stage);

// A stage as a short token names it: W, N1, N2, N3, R or REM, the
// Rechtschaffen & Kales 1-4 (3 and 4 are N3), and ? or M (movement time) for
// unscored; case is ignored. Nothing for any other token.
std::optional<Stage> StageFromToken(std::string_view token);

// What an annotation says about the scoring.
enum class AnnotationKind { Stage, LightsOff, LightsOn, UnknownStage, Other };
struct AnnotationMeaning {
  AnnotationKind kind = AnnotationKind::Other;
  Stage stage = Stage::Unscored;
};
// "Sleep stage X" with X one of the AASM or R&K names, "Movement time",
// "Lights off" and "Lights on" (case ignored); another "Sleep stage ..." text
// is an unknown stage, anything else is no concern of the scoring.
AnnotationMeaning ReadAnnotation(std::string_view text);

inline constexpr const char *LIGHTS_OFF_TEXT = "Lights off";
inline constexpr const char *LIGHTS_ON_TEXT = "Lights on";

} // namespace quelvo::sleep
