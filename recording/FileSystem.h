#pragma once

// The few file-system calls that a checkpointed file needs, each platform in
// its own folder: files written at an offset and made durable, and names in
// one directory created, exchanged, renamed and removed.
#include <string>

namespace quelvo::recording::fs {

#ifdef _WIN32
using Handle = void *;
inline const Handle NO_HANDLE = nullptr;
#else
using Handle = int;
inline constexpr Handle NO_HANDLE = -1;
#endif

// Longest name of a directory entry.
inline constexpr size_t NAME_LIMIT = 255;

// A file's path as its directory (ending in a separator, or naming the
// current directory) and its name, by this system's rules: on Windows
// either slash separates, and "C:name" lies in drive C's current directory.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(const std::string &path);

// "what: the reason of the last failed call".
std::string LastError(const std::string &what);
// Whether the last failed call failed because the name exists.
bool LastErrorWasExists();
// Whether the last failed call failed because the name does not exist.
bool LastErrorWasMissing();

// The directory that holds a file and its spare copy.
class Directory {
public:
  Directory() = default;
  ~Directory();
  Directory(const Directory &) = delete;
  Directory &operator=(const Directory &) = delete;

  bool Open(const std::string &path);
  enum class Entry { Missing, Regular, Other };
  // What `name` is, without following a symbolic link.
  Entry Look(const std::string &name) const;
  // Creates `name` for this program, refusing an existing name or link.
  Handle CreateNew(const std::string &name, bool readWrite) const;
  // Exchanges the names of two files in one step. `first` and `second` are
  // open handles of the files now at `a` and `b` (NO_HANDLE when not open);
  // they go on naming the same files. False when the exchange failed; then
  // ExchangeUnsupported tells whether the file system cannot do it at all.
  bool Exchange(const std::string &a, const std::string &b, Handle &first, Handle &second) const;
  static bool ExchangeUnsupported();
  bool Rename(const std::string &from, const std::string &to) const;
  bool Remove(const std::string &name) const;
  // Makes the directory's entries durable.
  bool Sync() const;
  // Bytes free for us on its disk; -1 when unknown.
  long long FreeBytes() const;

private:
  std::string m_path; // with its separator at the end
#ifndef _WIN32
  int m_fd = -1;
#endif
};

bool WriteAt(Handle file, const char *data, size_t size, long long at);
// Makes the file's data durable.
bool SyncData(Handle file);
void Close(Handle file);

} // namespace quelvo::recording::fs
