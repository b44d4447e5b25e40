/*
 * Wraps the POSIX and Linux calls for creating, exchanging, writing and syncing a recording's
 * files. Directory holds its folder open and names files relative to that descriptor, so its calls
 * reach the same folder even after the path is renamed. LastError and its companions read errno,
 * so they must run on the failing thread before another call overwrites it.
 */
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quelvo::recording::fs {

// strerror_r, as the writer thread and the host's threads may fail at once.
PathParts SplitPath(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  // The slash stays with the folder, so "/x.edf" gives "/" and not an empty path.
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string LastError(const std::string &what) {
  char text[256];
  // Uses the GNU strerror_r, which returns the message and may leave `text` unused.
  return what + ": " + strerror_r(errno, text, sizeof text);
}

bool LastErrorWasExists() { return errno == EEXIST; }

bool LastErrorWasMissing() { return errno == ENOENT; }

Directory::~Directory() {
  if (m_fd >= 0)
    close(m_fd);
}

bool Directory::Open(const std::string &path) {
  m_path = path;
  m_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return m_fd >= 0;
}

Directory::Entry Directory::Look(const std::string &name) const {
  struct stat st {};
  // A symbolic link is not followed, so it counts as Other even when it leads to a regular file.
  if (fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Entry::Missing;
  return S_ISREG(st.st_mode) ? Entry::Regular : Entry::Other;
}

Handle Directory::CreateNew(const std::string &name, bool readWrite) const {
  return openat(m_fd, name.c_str(),
                (readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

bool Directory::Exchange(const std::string &a, const std::string &b, Handle &, Handle &) const {
  return renameat2(m_fd, a.c_str(), m_fd, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool Directory::ExchangeUnsupported() { return errno == EINVAL || errno == ENOSYS; }

bool Directory::Rename(const std::string &from, const std::string &to) const {
  return renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0;
}

bool Directory::Remove(const std::string &name) const {
  return unlinkat(m_fd, name.c_str(), 0) == 0;
}

// Syncs the folder's entries, such as new names and renames, not the files' contents.
bool Directory::Sync() const { return fsync(m_fd) == 0; }

long long Directory::FreeBytes() const {
  struct statvfs disk {};
  if (fstatvfs(m_fd, &disk) != 0)
    return -1;
  return static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
}

bool WriteAt(Handle file, const char *data, size_t size, long long at) {
  while (size > 0) {
    // pwrite may write less than asked: after 600 of 1000 bytes, the next round writes 400 at `at`
    // + 600.
    const ssize_t n = pwrite(file, data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool SyncData(Handle file) { return fdatasync(file) == 0; }

void Close(Handle file) {
  if (file >= 0)
    close(file);
}

} // namespace quelvo::recording::fs
