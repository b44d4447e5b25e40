#pragma once

// Small text rules that the scoring readers share.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace quelvo::sleep {

inline constexpr std::string_view BLANKS = " \t\r\n";

// ASCII letters in lower case; other bytes as they are.
inline std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Whether a file name ends in `suffix` (given in lower case), case ignored.
inline bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && Lower(name.substr(name.size() - suffix.size())) == suffix;
}

// `text` without the characters of `strip` at either end.
inline std::string_view Trim(std::string_view text, std::string_view strip = BLANKS) {
  const auto first = text.find_first_not_of(strip);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(strip) - first + 1);
}

} // namespace quelvo::sleep
