#pragma once

#include <optional>
#include <string>

namespace quelvo {

inline constexpr int MAX_PORT_NUMBER = 255;

// The port number of a name "COMn" (n = 0 to 255, no leading zeros, letters in
// any case), optionally behind one or more device prefixes "\\.\". Any other
// name has no number.
std::optional<int> ParsePortNumber(const std::string &name);

// Whether this system keeps a serial device map at all.
bool SerialDeviceMapExists();

// The device path of port number n, or nothing when the map has no such
// port. Only the map decides the path; a port name never becomes one itself.
std::optional<std::string> ResolvePortDevice(int number);

} // namespace quelvo
