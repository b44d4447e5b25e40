/*
 * Stands in for a serial device: the test reads and writes a pseudo-terminal's master, while a
 * directory of symlinks maps port names to device paths. Passing SlavePath to Link gives the slave
 * a port name. The directory is announced through one process-wide variable, so a second ComDir
 * replaces the first, and the end of either unsets it.
 */
#include "PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quelvo::test {

ComDir::ComDir() {
  char pattern[] = "/tmp/quelvo-com-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  setenv("QUELVO_COM_DIR", m_path.c_str(), 1);
}

ComDir::~ComDir() {
  unsetenv("QUELVO_COM_DIR");
  // With an error code, remove_all reports failure instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void ComDir::Link(const std::string &name, const std::string &target) const {
  std::filesystem::create_symlink(target, m_path + "/" + name);
}

void ComDir::Unlink(const std::string &name) const { std::filesystem::remove(m_path + "/" + name); }

PtyPeer::PtyPeer() {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  char name[64] = {};
  if (ptsname_r(m_master, name, sizeof name) != 0)
    throw std::runtime_error("no name for the pseudo-terminal");
  m_slavePath = name;
  termios t{};
  tcgetattr(m_master, &t);
  // Raw mode stops echo and newline translation, so binary bytes pass unchanged.
  cfmakeraw(&t);
  tcsetattr(m_master, TCSANOW, &t);
}

PtyPeer::~PtyPeer() { Vanish(); }

void PtyPeer::Vanish() {
  if (m_master >= 0)
    close(m_master);
  // Marks it closed, so the destructor won't close a reused descriptor number after an explicit
  // Vanish.
  m_master = -1;
}

void PtyPeer::Write(const std::vector<uint8_t> &bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may be partial: if 4 of 10 bytes go, the next pass sends 6 from offset 4.
    const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      throw std::runtime_error("pty write failed");
    done += static_cast<size_t>(n);
  }
}

std::vector<uint8_t> PtyPeer::Read(size_t count, std::chrono::milliseconds timeout) const {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    // Recomputed each pass, so trickling bytes can't extend the time-out; the result may then be
    // short.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
      break;
    pollfd pfd{m_master, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0 || !(pfd.revents & POLLIN))
      continue;
    uint8_t buffer[4096];
    // Capped at what is still missing, so surplus bytes stay queued for the next Read.
    const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

} // namespace quelvo::test
