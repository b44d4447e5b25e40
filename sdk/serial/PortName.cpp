/*
 * Reduces a port name to its number by stripping the device prefixes, checking the length and
 * letters, then reading the digits.
 */
#include "serial/PortName.h"

#include <cctype>

namespace quelvo {
namespace {

constexpr const char *DEVICE_PREFIX = R"(\\.\)";

bool StartsWithCom(std::string_view text) {
  constexpr std::string_view com = "COM";
  for (size_t i = 0; i < com.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != com[i])
      return false;
  return true;
}

} // namespace

std::optional<int> ParsePortNumber(const std::string &name) {
  std::string_view rest(name);
  const std::string_view prefix(DEVICE_PREFIX);
  while (rest.substr(0, prefix.size()) == prefix)
    rest.remove_prefix(prefix.size());
  // Four to six characters leave one to three digits after COM. Testing the length first keeps
  // StartsWithCom inside the text and value at 999 or less.
  if (rest.size() < 4 || rest.size() > 6 || !StartsWithCom(rest))
    return std::nullopt;
  const std::string_view digits = rest.substr(3);
  // COM0 passes, COM07 does not.
  if (digits.size() > 1 && digits[0] == '0')
    return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > MAX_PORT_NUMBER)
    return std::nullopt;
  return value;
}

} // namespace quelvo
