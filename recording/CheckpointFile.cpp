#include "CheckpointFile.h"

#include "EdfFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

namespace quelvo::recording {
namespace {

// The reason of the last failed call; strerror_r, as the writer thread and
// the host's threads may fail at once.
std::string SystemError(const std::string &what) {
  char text[256];
  return what + ": " + strerror_r(errno, text, sizeof text);
}

bool WriteAll(int fd, const char *data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, at);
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

} // namespace

std::unique_ptr<CheckpointFile> CheckpointFile::Create(const std::string &path, bool overwrite,
                                                       bool inPlace, std::string &error) {
  std::unique_ptr<CheckpointFile> file(new CheckpointFile);
  file->m_path = path;
  file->m_inPlace = inPlace;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  file->m_baseName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file->m_baseName.empty()) {
    error = path + ": a file name is needed";
    return nullptr;
  }
  file->m_dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file->m_dirFd < 0) {
    error = SystemError(dir);
    return nullptr;
  }
  struct stat existing {};
  if (fstatat(file->m_dirFd, file->m_baseName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!overwrite) {
      error = path + " exists; choose another name or allow overwriting";
      return nullptr;
    }
    if (!S_ISREG(existing.st_mode)) {
      error = path + " exists and is not a regular file";
      return nullptr;
    }
  } else {
    const int fd = openat(file->m_dirFd, file->m_baseName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      error = SystemError(path);
      return nullptr;
    }
    close(fd);
    file->m_reserved = true;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100 && file->m_copies[0].fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    // The spare's name stays within the name limit however long the file's is.
    const size_t room = NAME_MAX - 1 - std::strlen(suffix);
    file->m_spareName = std::string(".").append(file->m_baseName, 0, room).append(suffix);
    if (!file->NewSpare(file->m_copies[0], error) && errno != EEXIST) {
      file->Finish();
      return nullptr;
    }
  }
  if (file->m_copies[0].fd < 0) {
    file->Finish();
    return nullptr;
  }
  return file;
}

CheckpointFile::~CheckpointFile() {
  for (Copy &copy : m_copies)
    if (copy.fd >= 0)
      close(copy.fd);
  if (m_dirFd >= 0)
    close(m_dirFd);
}

long long CheckpointFile::FreeBytes() const {
  struct statvfs disk {};
  if (fstatvfs(m_dirFd, &disk) != 0)
    return -1;
  return static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
}

bool CheckpointFile::NewSpare(Copy &copy, std::string &error) {
  copy = Copy{};
  copy.fd = openat(m_dirFd, m_spareName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                   0666);
  if (copy.fd < 0) {
    error = SystemError("cannot create " + m_spareName + " beside " + m_path);
    return false;
  }
  return true;
}

long CheckpointFile::FirstNeeded() const {
  long first = -1;
  for (const Copy &copy : m_copies)
    if (copy.fd >= 0 && (first < 0 || copy.records < first))
      first = copy.records;
  return first > 0 ? first - 1 : 0;
}

bool CheckpointFile::Bring(Copy &copy, const Snapshot &snapshot, std::string &error) {
  const long count = snapshot.Count();
  long from = copy.records;
  if (from > 0 && from - 1 >= snapshot.firstRecord &&
      snapshot.records[static_cast<size_t>(from - 1 - snapshot.firstRecord)].version !=
          copy.lastVersion)
    --from; // the last record took more annotations
  const off_t header = static_cast<off_t>(snapshot.header.size());
  for (long i = from; i < count; ++i) {
    const std::string &bytes =
        snapshot.records[static_cast<size_t>(i - snapshot.firstRecord)].bytes;
    if (!WriteAll(copy.fd, bytes.data(), bytes.size(),
                  header + static_cast<off_t>(bytes.size()) * i)) {
      error = SystemError("cannot write " + m_path);
      return false;
    }
  }
  // The count last, so that a file updated in place is whole for the
  // shortest time possible.
  const bool whole = copy.records == 0;
  if (!WriteAll(copy.fd, snapshot.header.data() + (whole ? 0 : RECORD_COUNT_OFFSET),
                whole ? snapshot.header.size() : RECORD_COUNT_WIDTH,
                whole ? 0 : RECORD_COUNT_OFFSET) ||
      fdatasync(copy.fd) != 0) {
    error = SystemError("cannot write " + m_path);
    return false;
  }
  copy.records = count;
  copy.lastVersion = count > 0 ? snapshot.records.back().version : 0;
  return true;
}

bool CheckpointFile::Publish(const Snapshot &snapshot, std::string &error) {
  const int target = m_published < 0 ? 0 : m_inPlace ? m_published : 1 - m_published;
  if (!Bring(m_copies[target], snapshot, error))
    return false;
  if (m_published < 0 || !m_inPlace) {
    const bool exchanged = !m_inPlace && renameat2(m_dirFd, m_spareName.c_str(), m_dirFd,
                                                   m_baseName.c_str(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
      if (m_published >= 0 || (errno != EINVAL && errno != ENOSYS && !m_inPlace)) {
        error = errno == ENOENT ? m_path + " was removed while recording"
                                : SystemError("cannot replace " + m_path);
        return false;
      }
      // First checkpoint without exchange: the spare becomes the one file.
      if (renameat(m_dirFd, m_spareName.c_str(), m_dirFd, m_baseName.c_str()) != 0) {
        error = SystemError("cannot replace " + m_path);
        return false;
      }
      m_inPlace = true;
    }
    m_reserved = false;
    if (fsync(m_dirFd) != 0) {
      error = SystemError("cannot write the directory of " + m_path);
      return false;
    }
    m_published = target;
    // The first exchange leaves the reservation (or the overwritten file)
    // under the spare's name; a fresh spare takes its place.
    if (!m_inPlace && m_copies[1 - target].fd < 0) {
      if (unlinkat(m_dirFd, m_spareName.c_str(), 0) != 0 ||
          !NewSpare(m_copies[1 - target], error)) {
        error = SystemError("cannot create the spare copy of " + m_path);
        return false;
      }
    }
  }
  m_publishedBytes = static_cast<long long>(snapshot.header.size()) +
                     static_cast<long long>(snapshot.recordSize) * snapshot.Count();
  return true;
}

void CheckpointFile::Finish() {
  if (!m_inPlace || m_published < 0)
    unlinkat(m_dirFd, m_spareName.c_str(), 0);
  if (m_reserved)
    unlinkat(m_dirFd, m_baseName.c_str(), 0);
  m_reserved = false;
  for (Copy &copy : m_copies)
    if (copy.fd >= 0 && (m_published < 0 || &copy != &m_copies[m_published])) {
      close(copy.fd);
      copy.fd = -1;
    }
  if (m_dirFd >= 0)
    fsync(m_dirFd);
}

} // namespace quelvo::recording
