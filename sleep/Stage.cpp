/*
 * Turns stages into short names and annotation texts, and reads them back. Both readers trim and
 * lower-case their input first, so they compare with lower-case literals. Annotation reading tests
 * the fixed phrases, then hands what follows the stage prefix to the token reader.
 */
#include "Stage.h"

#include "Text.h"

namespace quelvo::sleep {

const char *StageName(Stage stage) {
  switch (stage) {
  case Stage::W:
    return "W";
  case Stage::N1:
    return "N1";
  case Stage::N2:
    return "N2";
  case Stage::N3:
    return "N3";
  case Stage::R:
    return "R";
  case Stage::Unscored:
    break;
  }
  // Reached for Unscored and for a value outside the enumeration, so the result is never null.
  return "?";
}

std::string StageAnnotation(Stage stage) { return std::string("Sleep stage ") + StageName(stage); }

std::optional<Stage> StageFromToken(std::string_view token) {
  const std::string t = Lower(Trim(token));
  if (t == "w")
    return Stage::W;
  if (t == "n1" || t == "1")
    return Stage::N1;
  if (t == "n2" || t == "2")
    return Stage::N2;
  if (t == "n3" || t == "3" || t == "4")
    return Stage::N3;
  if (t == "r" || t == "rem")
    return Stage::R;
  if (t == "?" || t == "m")
    return Stage::Unscored;
  return std::nullopt;
}

AnnotationMeaning ReadAnnotation(std::string_view text) {
  const std::string t = Lower(Trim(text));
  if (t == "lights off")
    return {AnnotationKind::LightsOff, Stage::Unscored};
  if (t == "lights on")
    return {AnnotationKind::LightsOn, Stage::Unscored};
  if (t == "movement time")
    return {AnnotationKind::Stage, Stage::Unscored};
  constexpr std::string_view prefix = "sleep stage ";
  if (t.rfind(prefix, 0) != 0)
    return {};
  const std::string_view name = std::string_view(t).substr(prefix.size());
  // "M" alone is a short token for movement, not an annotation's stage.
  if (name != "m") {
    if (const auto stage = StageFromToken(name))
      return {AnnotationKind::Stage, *stage};
  }
  // Kept apart from the default Other, so that a caller can tell an unreadable stage from an
  // unrelated text.
  return {AnnotationKind::UnknownStage, Stage::Unscored};
}

} // namespace quelvo::sleep
