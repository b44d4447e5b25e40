/*
 * Maps a COM number to a device path, and tells whether there is anywhere to look for ports. Both
 * lookups read the environment variable on each call. When it is set, its directory alone decides;
 * otherwise a fixed table of device names does.
 */
#include "serial/posix/DeviceMap.h"

#include "serial/PortName.h"
#include "serial/SerialPort.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace quelvo {
namespace {

constexpr const char *COM_DIR_VARIABLE = "QUELVO_COM_DIR";

bool IsDirectory(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Built-in map used when no port-map directory is configured.
std::optional<std::string> BuiltInDevice(int number) {
  struct Range {
    int first;
    const char *prefix;
  };
  // Each range covers 32 numbers, so COM1 is /dev/ttyS0, COM34 is /dev/ttyUSB1 and COM96 is
  // /dev/ttyACM31. COM0 and numbers from 97 up have no device.
  static constexpr Range ranges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
  for (const Range &range : ranges) {
    if (number >= range.first && number < range.first + 32)
      return std::string(range.prefix) + std::to_string(number - range.first);
  }
  return std::nullopt;
}

std::optional<std::string> MappedDevice(const std::string &dir, int number) {
  const std::string wanted = "COM" + std::to_string(number);
  // The unique_ptr closes the directory on every return path below.
  std::unique_ptr<DIR, int (*)(DIR *)> handle(opendir(dir.c_str()), closedir);
  if (!handle)
    return std::nullopt;
  std::optional<std::string> found;
  while (const dirent *entry = readdir(handle.get())) {
    if (strcasecmp(entry->d_name, wanted.c_str()) != 0)
      continue;
    // An exact spelling wins over another case, so the choice is stable.
    if (wanted == entry->d_name)
      return dir + "/" + entry->d_name;
    // The first spelling in another case is only a fallback; the scan goes on in case an exact one
    // follows.
    if (!found)
      found = dir + "/" + entry->d_name;
  }
  return found;
}

} // namespace

bool SerialPortsExist() {
  if (const char *dir = std::getenv(COM_DIR_VARIABLE))
    return IsDirectory(dir);
  return IsDirectory("/sys/class/tty");
}

std::optional<std::string> ResolvePortDevice(int number) {
  if (number < 0 || number > MAX_PORT_NUMBER)
    return std::nullopt;
  // A number that the directory lacks stays without a device and does not fall back to the
  // built-in table.
  if (const char *dir = std::getenv(COM_DIR_VARIABLE))
    return MappedDevice(dir, number);
  return BuiltInDevice(number);
}

} // namespace quelvo
