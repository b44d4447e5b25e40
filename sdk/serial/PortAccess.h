#pragma once

#include <string>

namespace quelvo {

// A port that this library may take: the device of a serial line (or a pty
// slave), opened read-write only once nothing says another program holds it.
// Nothing about a port is changed before it is known to be free.
struct FreePort {
  int fd = -1;
  // Whether the exclusive flag was set by us (and is ours to clear).
  bool setExclusive = false;
};

// Opens `device` when it is a free serial tty; fd -1 otherwise. A port is in
// use when another program holds it with flock, with TIOCEXCL, or with a UUCP
// lock file of a live process; that holds whoever we run as.
FreePort OpenFreePort(const std::string &device);

// Whether `device` is a character device of a serial or pty-slave tty driver,
// judged without opening it.
bool IsSerialTtyDevice(const std::string &device);

// Whether a UUCP lock file (as minicom and screen write) of a live process
// other than this one names `device`.
bool IsUucpLocked(const std::string &device);

} // namespace quelvo
