/*
 * Keeps a growing recording on disk by bringing a hidden spare up to date and swapping its name
 * with the target's, or by updating the one file in place. After Create, the caller asks
 * FirstNeeded, builds a snapshot from that record on and hands it to Publish, where Bring writes
 * and syncs a copy before any name changes. The copies' record counts and m_published carry the
 * state between checkpoints. Finish clears leftover names; the destructor closes handles but
 * removes nothing.
 */
#include "CheckpointFile.h"

#include "EdfFormat.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace quelvo::recording {

std::unique_ptr<CheckpointFile> CheckpointFile::Create(const std::string &path, bool overwrite,
                                                       bool inPlace, std::string &error) {
  std::unique_ptr<CheckpointFile> file(new CheckpointFile);
  file->m_path = path;
  file->m_inPlace = inPlace;
  const auto [dir, name] = fs::SplitPath(path);
  file->m_baseName = name;
  if (file->m_baseName.empty()) {
    error = path + ": a file name is needed";
    return nullptr;
  }
  if (!file->m_dir.Open(dir)) {
    error = fs::LastError(dir);
    return nullptr;
  }
  const fs::Directory::Entry existing = file->m_dir.Look(file->m_baseName);
  if (existing != fs::Directory::Entry::Missing) {
    if (!overwrite) {
      error = path + " exists; choose another name or allow overwriting";
      return nullptr;
    }
    if (existing != fs::Directory::Entry::Regular) {
      error = path + " exists and is not a regular file";
      return nullptr;
    }
  } else {
    // CreateNew refuses an existing name, so a file that appeared after Look gives an error here
    // and is not taken over.
    const fs::Handle reservation = file->m_dir.CreateNew(file->m_baseName, false);
    if (reservation == fs::NO_HANDLE) {
      error = fs::LastError(path);
      return nullptr;
    }
    fs::Close(reservation);
    file->m_reserved = true;
  }
  std::random_device random;
  // Another random name is tried only when the last one was taken; a different failure ends the
  // loop at once.
  for (int attempt = 0; attempt < 100 && file->m_copies[0].fd == fs::NO_HANDLE; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    // The spare's name stays within the name limit however long the file's is.
    const size_t room = fs::NAME_LIMIT - 1 - std::strlen(suffix);
    // The suffix has 14 characters, so at most 255 - 1 - 14 = 240 of the file's name are kept:
    // night.edf gives .night.edf.0a1b2c3d.part.
    file->m_spareName = std::string(".").append(file->m_baseName, 0, room).append(suffix);
    if (!file->NewSpare(file->m_copies[0], error) && !fs::LastErrorWasExists()) {
      file->Finish();
      return nullptr;
    }
  }
  if (file->m_copies[0].fd == fs::NO_HANDLE) {
    file->Finish();
    return nullptr;
  }
  return file;
}

CheckpointFile::~CheckpointFile() {
  for (Copy &copy : m_copies)
    fs::Close(copy.fd);
}

long long CheckpointFile::FreeBytes() const { return m_dir.FreeBytes(); }

bool CheckpointFile::NewSpare(Copy &copy, std::string &error) {
  copy = Copy{};
  copy.fd = m_dir.CreateNew(m_spareName, true);
  if (copy.fd == fs::NO_HANDLE) {
    error = fs::LastError("cannot create " + m_spareName + " beside " + m_path);
    return false;
  }
  return true;
}

// The open copy furthest behind decides, less one record because its last one may have changed
// since. Copies at 10 and 9 records give 8; a fresh spare gives 0, so the snapshot after the first
// exchange must start at record 0.
long CheckpointFile::FirstNeeded() const {
  long first = -1;
  for (const Copy &copy : m_copies)
    if (copy.fd != fs::NO_HANDLE && (first < 0 || copy.records < first))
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
  const auto header = static_cast<long long>(snapshot.header.size());
  for (long i = from; i < count; ++i) {
    const std::string &bytes =
        snapshot.records[static_cast<size_t>(i - snapshot.firstRecord)].bytes;
    // The offset follows from the record's own size, so records of unequal size would overlap or
    // leave gaps.
    if (!fs::WriteAt(copy.fd, bytes.data(), bytes.size(),
                     header + static_cast<long long>(bytes.size()) * i)) {
      error = fs::LastError("cannot write " + m_path);
      return false;
    }
  }
  // The count last, so that a file updated in place is whole for the
  // shortest time possible.
  const bool whole = copy.records == 0;
  if (!fs::WriteAt(copy.fd, snapshot.header.data() + (whole ? 0 : RECORD_COUNT_OFFSET),
                   whole ? snapshot.header.size() : RECORD_COUNT_WIDTH,
                   whole ? 0 : RECORD_COUNT_OFFSET) ||
      !fs::SyncData(copy.fd)) {
    error = fs::LastError("cannot write " + m_path);
    return false;
  }
  // Noted only after the sync, so a failed attempt leaves the old count and the next one writes
  // the same records again.
  copy.records = count;
  copy.lastVersion = count > 0 ? snapshot.records.back().version : 0;
  return true;
}

bool CheckpointFile::Publish(const Snapshot &snapshot, std::string &error) {
  const int target = m_published < 0 ? 0 : m_inPlace ? m_published : 1 - m_published;
  if (!Bring(m_copies[target], snapshot, error))
    return false;
  if (m_published < 0 || !m_inPlace) {
    const bool exchanged =
        !m_inPlace &&
        m_dir.Exchange(m_spareName, m_baseName, m_copies[target].fd, m_copies[1 - target].fd);
    if (!exchanged) {
      // Falling back to a rename is open to the first checkpoint alone, and only when in-place
      // updating was asked for or names cannot be exchanged here. Later, a failed exchange is an
      // error.
      if (m_published >= 0 || (!fs::Directory::ExchangeUnsupported() && !m_inPlace)) {
        error = fs::LastErrorWasMissing() ? m_path + " was removed while recording"
                                          : fs::LastError("cannot replace " + m_path);
        return false;
      }
      // First checkpoint without exchange: the spare becomes the one file.
      if (!m_dir.Rename(m_spareName, m_baseName)) {
        error = fs::LastError("cannot replace " + m_path);
        return false;
      }
      m_inPlace = true;
    }
    // The path now names recorded data, so Finish must no longer delete it as an empty
    // reservation.
    m_reserved = false;
    if (!m_dir.Sync()) {
      error = fs::LastError("cannot write the directory of " + m_path);
      return false;
    }
    m_published = target;
    // The first exchange leaves the reservation (or the overwritten file)
    // under the spare's name; a fresh spare takes its place.
    if (!m_inPlace && m_copies[1 - target].fd == fs::NO_HANDLE) {
      if (!m_dir.Remove(m_spareName) || !NewSpare(m_copies[1 - target], error)) {
        error = fs::LastError("cannot create the spare copy of " + m_path);
        return false;
      }
    }
  }
  m_publishedBytes = static_cast<long long>(snapshot.header.size()) +
                     static_cast<long long>(snapshot.recordSize) * snapshot.Count();
  return true;
}

void CheckpointFile::Finish() {
  // Handles first: Windows removes no name of an open file.
  for (Copy &copy : m_copies)
    if (m_published < 0 || &copy != &m_copies[m_published]) {
      // The handle is cleared as well, or the destructor would close the same one a second time.
      fs::Close(copy.fd);
      copy.fd = fs::NO_HANDLE;
    }
  if (!m_inPlace || m_published < 0)
    m_dir.Remove(m_spareName);
  if (m_reserved)
    m_dir.Remove(m_baseName);
  m_reserved = false;
  m_dir.Sync();
}

} // namespace quelvo::recording
