#pragma once

// Files replaced whole: written under a temporary name beside the target,
// flushed to the disk, then renamed over it, so that a crash leaves either
// the old file or the new one, never half of one. A target that is a
// symbolic link is written through (the file it names is replaced and the
// link stays); a replaced file keeps its permissions; temporaries of this
// target left by processes that are gone (killed before their rename) are
// removed.
#include <string>

namespace quelvo::sleep {

class AtomicFile {
public:
  // Reserves a new temporary name in the target's directory; throws
  // SleepError when that directory cannot be written.
  explicit AtomicFile(const std::string &target);
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  const std::string &TemporaryPath() const { return m_temporary; }
  // Flushes the temporary file and renames it over the target; throws
  // SleepError.
  void Commit();

private:
  std::string m_target;
  std::string m_temporary;
  bool m_committed = false;
};

// The whole of `bytes` as the file `path`, by way of an AtomicFile.
void WriteWholeFile(const std::string &path, const std::string &bytes);

} // namespace quelvo::sleep
