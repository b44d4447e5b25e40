/*
 * Replaces a file in one step through a temporary sibling. The constructor resolves links, clears
 * leftovers and reserves the temporary name; the caller writes to that path and then calls Commit,
 * which flushes and renames. An object destroyed before its rename unlinks the temporary, so a
 * throw on the way leaves the target as it was. Failed system calls on this path surface as
 * SleepError with the errno text.
 */
#include "AtomicFile.h"

#include "Scoring.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <string>

namespace quelvo::sleep {
namespace {

namespace fs = std::filesystem;

// Temporaries are named TARGET.partial-PID-N.
constexpr const char *PARTIAL = ".partial-";

// Reads errno, so it must run before any call that could change it, close included.
std::string Failure(const std::string &path, const char *what) {
  return path + ": " + what + ": " + std::generic_category().message(errno);
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/data/a.txt" gives "/data".
std::string DirectoryOf(const std::string &path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// fsync acts on the file, not on one descriptor's writes, so a fresh read-only descriptor flushes
// what an earlier one wrote.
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

// A link is written through: the file it names is replaced, beside itself,
// and the link stays.
std::string ThroughLinks(const std::string &path) {
  // rename would replace the link itself, so the real file has to be found first.
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error)))
    return path;
  const fs::path target = fs::weakly_canonical(path, error);
  return error ? path : target.string();
}

// Temporaries of this target that a process which is gone left behind (it
// was killed between creating and renaming them).
void RemoveStaleTemporaries(const std::string &target) {
  const fs::path path(target);
  const std::string prefix = path.filename().string() + PARTIAL;
  std::error_code error;
  fs::directory_iterator entries(path.has_parent_path() ? path.parent_path() : ".", error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.rfind(prefix, 0) != 0)
      continue;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos ||
        rest.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    const long pid = std::stol(rest.substr(0, dash));
    // Signal 0 only tests for the process. EPERM means that it exists under another user, so only
    // ESRCH lets its temporary go.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      fs::remove(entries->path(), error);
  }
}

} // namespace

AtomicFile::AtomicFile(const std::string &target) : m_target(ThroughLinks(target)) {
  RemoveStaleTemporaries(m_target);
  // Not mkstemp: its files are private to the owner, and a scoring should
  // get the permissions the user's umask gives any new file, or those of the
  // file it replaces.
  struct stat old {};
  const bool replaces = ::stat(m_target.c_str(), &old) == 0;
  // Shared by the whole process, so two objects for the same target get different names.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = m_target + PARTIAL + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    // O_EXCL makes the open fail on a taken name; EEXIST then leads to the next number, while
    // another error ends the loop.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The mode is set separately because the umask has already cut the one given to open.
      if (replaces)
        (void)::fchmod(fd, old.st_mode & 07777);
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
  // Set before the directory flush: if that throws, the target is already replaced and no
  // temporary is left to remove.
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
    // A write of zero bytes counts as a failure too, or the loop might never end.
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
