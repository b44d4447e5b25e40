/*
 * Tests an annotation's text for the bad-data prefix without copying it; a text shorter than the
 * prefix never matches.
 */
#include "EdfAnnotation.h"

#include <algorithm>
#include <cctype>

namespace quelvo::edf {

bool IsBadAnnotation(std::string_view text) {
  static constexpr std::string_view BAD = "bad_";
  return text.size() >= BAD.size() &&
         std::equal(BAD.begin(), BAD.end(), text.begin(), [](char bad, char c) {
           // The cast matters because std::tolower is undefined for negative char values, which
           // UTF-8 bytes can be.
           return bad == std::tolower(static_cast<unsigned char>(c));
         });
}

} // namespace quelvo::edf
