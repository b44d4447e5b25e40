#pragma once

#include <string>

namespace quelvo {

// Opens `device` read-write when it is a free serial tty, and sets its
// exclusive flag; -1 otherwise. Only a character device of a serial or
// pty-slave tty driver is ever opened, and a port that another program holds
// (with flock, with TIOCEXCL, or with a UUCP lock file of a live process) is
// left as it was, whoever we run as.
int OpenFreePort(const std::string &device);

} // namespace quelvo
