#include "AtomicFile.h"

#include "Scoring.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <string>

namespace quelvo::sleep {
namespace {

std::string Failure(const std::string &path, const char *what) {
  return path + ": " + what + ": " + std::generic_category().message(errno);
}

std::string DirectoryOf(const std::string &path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncPath(const std::string &path, int flags, const char *what) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string reason = Failure(path, what);
    if (fd >= 0)
      ::close(fd);
    throw SleepError(reason);
  }
  ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)) {
  // Not mkstemp: its files are private to the owner, and a scoring should
  // get the permissions the user's umask gives any new file.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = m_target + ".partial-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      m_temporary = std::move(name);
      return;
    }
    if (errno != EEXIST)
      break;
  }
  throw SleepError(Failure(m_target, "cannot be written"));
}

AtomicFile::~AtomicFile() {
  if (!m_committed)
    ::unlink(m_temporary.c_str());
}

void AtomicFile::Commit() {
  SyncPath(m_temporary, O_RDONLY, "cannot be flushed to the disk");
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    throw SleepError(Failure(m_target, "cannot be replaced"));
  m_committed = true;
  SyncPath(DirectoryOf(m_target), O_RDONLY | O_DIRECTORY, "its directory cannot be flushed");
}

void WriteWholeFile(const std::string &path, const std::string &bytes) {
  AtomicFile file(path);
  const int fd = ::open(file.TemporaryPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0)
    throw SleepError(Failure(path, "cannot be written"));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const std::string reason = Failure(path, "cannot be written");
      ::close(fd);
      throw SleepError(reason);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  file.Commit();
}

} // namespace quelvo::sleep
