#pragma once

#include <optional>
#include <string>

namespace quelvo {

inline constexpr int MAX_PORT_NUMBER = 255;

// The port number of a name "COMn" (n = 0 to 255, no leading zeros, letters in
// any case), optionally behind one or more device prefixes "\\.\". Any other
// name has no number. Only the number goes on: a port name never becomes a
// device path itself.
std::optional<int> ParsePortNumber(const std::string &name);

} // namespace quelvo
