#include "serial/posix/PortAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace quelvo {
namespace {

// The kernel's tty drivers: which device numbers belong to which kind.
struct TtyDriver {
  unsigned major;
  unsigned firstMinor;
  unsigned lastMinor;
  std::string type;
};

std::vector<TtyDriver> ReadTtyDrivers() {
  std::vector<TtyDriver> drivers;
  std::ifstream file("/proc/tty/drivers");
  std::string line;
  while (std::getline(file, line)) {
    // name  /dev/path  major  minor[-minor]  type
    std::istringstream fields(line);
    std::string name, path, minors, type;
    unsigned major = 0;
    if (!(fields >> name >> path >> major >> minors >> type))
      continue;
    TtyDriver driver{major, 0, 0, type};
    const size_t dash = minors.find('-');
    driver.firstMinor = static_cast<unsigned>(std::strtoul(minors.c_str(), nullptr, 10));
    driver.lastMinor =
        dash == std::string::npos
            ? driver.firstMinor
            : static_cast<unsigned>(std::strtoul(minors.c_str() + dash + 1, nullptr, 10));
    drivers.push_back(driver);
  }
  return drivers;
}

// The names under which UUCP-style programs lock a device: the name after
// /dev/ with '/' as '_' (LCK..pts_3), and the last path element (LCK..ttyS0).
std::vector<std::string> LockNames(const std::string &device) {
  std::vector<std::string> names;
  std::string relative = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  for (char &c : relative)
    if (c == '/')
      c = '_';
  names.push_back(relative);
  const size_t slash = device.rfind('/');
  const std::string base = slash == std::string::npos ? device : device.substr(slash + 1);
  if (base != relative)
    names.push_back(base);
  return names;
}

// Whether the lock file at `path` belongs to a live process other than us.
// A lock that cannot be read is taken as held: someone wrote it on purpose.
bool LockIsHeld(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return errno != ENOENT;
  char content[64] = {};
  const ssize_t n = read(fd, content, sizeof content - 1);
  ::close(fd);
  if (n <= 0)
    return true;
  char *end = nullptr;
  long pid = std::strtol(content, &end, 10);
  if (end == content) {
    // Older programs store the process id as a binary int.
    int binary = 0;
    if (n != static_cast<ssize_t>(sizeof binary))
      return true;
    std::memcpy(&binary, content, sizeof binary);
    pid = binary;
  }
  if (pid <= 0)
    return true;
  if (pid == getpid())
    return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether `device` is a character device of a serial or pty-slave tty driver,
// judged without opening it.
bool IsSerialTtyDevice(const std::string &device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    return false;
  const unsigned major = ::major(st.st_rdev);
  const unsigned minor = ::minor(st.st_rdev);
  for (const TtyDriver &driver : ReadTtyDrivers()) {
    if (driver.major == major && minor >= driver.firstMinor && minor <= driver.lastMinor)
      return driver.type == "serial" || driver.type == "pty:slave";
  }
  return false;
}

// Whether a UUCP lock file (as minicom and screen write) of a live process
// other than this one names `device`.
bool IsUucpLocked(const std::string &device) {
  for (const char *dir : {"/run/lock", "/var/lock"}) {
    for (const std::string &name : LockNames(device)) {
      if (LockIsHeld(std::string(dir) + "/LCK.." + name))
        return true;
    }
  }
  return false;
}

} // namespace

int OpenFreePort(const std::string &device) {
  char *real = realpath(device.c_str(), nullptr);
  if (real == nullptr)
    return -1;
  const std::string path(real);
  std::free(real);
  if (!IsSerialTtyDevice(path) || IsUucpLocked(path))
    return -1;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  // Root passes TIOCEXCL at open, so ask; a flag set by another program and
  // its flock both mean the port is theirs, and then nothing is touched.
  int exclusive = 0;
  if (!isatty(fd) || ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 0 ||
      flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace quelvo
