#pragma once

// A growing file of a fixed-size header and fixed-size records that is only
// ever seen whole: each checkpoint brings a spare copy up to date, makes it
// durable and exchanges it with the published one in one rename, so that a
// crash or power cut at any moment leaves the last checkpoint readable.
// Where the file system cannot exchange names, the one file is updated in
// place instead (records first, then the header's count).
#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelvo::recording {

// What the file is to hold: the header (with the record count) and the
// records from FirstNeeded() on, each with a version that changes whenever
// its bytes do.
struct Snapshot {
  std::string header;
  size_t recordSize = 0;
  long firstRecord = 0;
  struct Record {
    uint64_t version = 0;
    std::string bytes;
  };
  std::vector<Record> records;
  long Count() const { return firstRecord + static_cast<long>(records.size()); }
};

class CheckpointFile {
public:
  // Creates the spare beside the path. Unless overwriting, an existing path
  // is refused and an empty file reserves the name until the first
  // checkpoint replaces it; an overwritten file is replaced only then too.
  static std::unique_ptr<CheckpointFile> Create(const std::string &path, bool overwrite,
                                                bool inPlace, std::string &error);
  ~CheckpointFile();
  CheckpointFile(const CheckpointFile &) = delete;
  CheckpointFile &operator=(const CheckpointFile &) = delete;

  // The lowest record index a snapshot must carry.
  long FirstNeeded() const;
  bool Publish(const Snapshot &snapshot, std::string &error);
  // Removes the spare, or the reservation when nothing was published.
  void Finish();
  long long PublishedBytes() const { return m_publishedBytes; }
  // Bytes free for us on the file's disk; -1 when unknown.
  long long FreeBytes() const;
  // How many copies of the file grow as it does: two when names are
  // exchanged, one when it is updated in place.
  int Copies() const { return m_inPlace ? 1 : 2; }

private:
  struct Copy {
    fs::Handle fd = fs::NO_HANDLE;
    long records = 0;
    uint64_t lastVersion = 0;
  };
  CheckpointFile() = default;
  bool Bring(Copy &copy, const Snapshot &snapshot, std::string &error);
  bool NewSpare(Copy &copy, std::string &error);

  std::string m_path;
  std::string m_spareName; // in the directory, beside the path
  std::string m_baseName;
  fs::Directory m_dir;
  bool m_reserved = false; // the empty file at the path is ours
  bool m_inPlace = false;
  Copy m_copies[2];
  int m_published = -1; // which copy the path names
  long long m_publishedBytes = 0;
};

} // namespace quelvo::recording
