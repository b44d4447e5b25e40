#pragma once

#include <string>
#include <string_view>

namespace quelvo::edf {

struct EdfAnnotation {
  double onset = 0;     // seconds from the file's first sample
  double duration = -1; // seconds; negative when the file gives none
  std::string text;
};

// Whether an annotation marks its stretch as bad data: its text begins with
// "BAD_", in any case, as MNE reads it.
bool IsBadAnnotation(std::string_view text);

} // namespace quelvo::edf
