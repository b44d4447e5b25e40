/*
 * Backs the recording code with Win32 files addressed by name inside one directory. SplitPath
 * yields a directory and a name, Directory::Open checks and stores the directory, and the other
 * members prepend that stored path to the names they get, so Open has to succeed first. Failures
 * come back as false, -1 or NO_HANDLE, with the reason left in the thread's last error. LastError
 * and the two LastErrorWas tests read that value, so they must run before another Win32 call
 * replaces it.
 */
#include "FileSystem.h"

#include <windows.h>

namespace quelvo::recording::fs {
namespace {

Handle OpenExisting(const std::string &path) {
  // Others may read; a name of ours may be exchanged while they do not.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFile reports failure as INVALID_HANDLE_VALUE, not null; callers compare with NO_HANDLE
  // alone.
  return file == INVALID_HANDLE_VALUE ? NO_HANDLE : file;
}

} // namespace

// The first part is always something Directory::Open can take: "rec/a.edf" gives "rec/" and
// "a.edf", "a.edf" gives "." and "a.edf".
PathParts SplitPath(const std::string &path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator != std::string::npos)
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "C:a.edf" is relative to the current directory of drive C, so it becomes "C:." and "a.edf".
  // With a bare "C:", the backslash that Open appends would turn it into the drive's root.
  if (drive)
    return {path.substr(0, 2) + ".", path.substr(2)};
  return {".", path};
}

std::string LastError(const std::string &what) {
  // Fetched before anything else, since FormatMessage may set the last error itself.
  const DWORD code = GetLastError();
  char text[256] = {};
  // IGNORE_INSERTS is needed because system texts can hold %1 placeholders and no arguments are
  // passed. On failure the length is 0, which leads to the numeric text below.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  // System messages end in a full stop and a line break, which would spoil a text built around
  // this one.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty())
    reason = "error " + std::to_string(code);
  return what + ": " + reason;
}

bool LastErrorWasExists() {
  const DWORD code = GetLastError();
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool LastErrorWasMissing() {
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Directory::~Directory() = default;

bool Directory::Open(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // The attribute query succeeded and so left no useful error; this gives LastError a reason to
    // report.
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // An empty path has already failed the attribute query, so back() has a character to look at.
  // The separator added here lets the other members simply append a name.
  m_path = path;
  if (m_path.back() != '/' && m_path.back() != '\\')
    m_path += '\\';
  return true;
}

// A reparse point, such as a symbolic link, counts as Other even if it leads to a plain file. A
// query that fails for whatever reason gives Missing.
Directory::Entry Directory::Look(const std::string &name) const {
  const DWORD attributes = GetFileAttributesA((m_path + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Entry::Missing;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
             ? Entry::Regular
             : Entry::Other;
}

// CREATE_NEW refuses a name that is taken, so no existing file is overwritten; LastErrorWasExists
// recognises that refusal.
Handle Directory::CreateNew(const std::string &name, bool readWrite) const {
  const HANDLE file = CreateFileA(
      (m_path + name).c_str(), GENERIC_WRITE | (readWrite ? GENERIC_READ : 0),
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? NO_HANDLE : file;
}

// Windows exchanges no names in one call, but ReplaceFile puts one file in
// the place of another at once and keeps the replaced one under a third
// name; that name then becomes the first one's. The published name thus
// always holds a whole file. The handles are closed meanwhile, as Windows
// replaces no open file.
bool Directory::Exchange(const std::string &a, const std::string &b, Handle &first,
                         Handle &second) const {
  // Remembered before closing, so that a second handle that was not open is not opened afterwards.
  const bool secondOpen = second != NO_HANDLE;
  Close(first);
  Close(second);
  const std::string from = m_path + a;
  const std::string to = m_path + b;
  const std::string kept = from + "~";
  const bool replaced = ReplaceFileA(to.c_str(), from.c_str(), kept.c_str(),
                                     REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) != 0;
  // Saved at once, because the move and the reopening below may overwrite it.
  const DWORD replaceError = GetLastError();
  const bool moved =
      replaced && MoveFileExA(kept.c_str(), from.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  const DWORD moveError = GetLastError();
  // Each handle follows its file, not its name: after the replacement, the file first referred to
  // is found under b, and second's file under a. If nothing was replaced, both reopen where they
  // were.
  first = OpenExisting(replaced ? to : from);
  second = secondOpen ? OpenExisting(replaced ? from : to) : NO_HANDLE;
  SetLastError(replaced ? moveError : replaceError);
  return moved && first != NO_HANDLE && (!secondOpen || second != NO_HANDLE);
}

bool Directory::ExchangeUnsupported() { return false; }

// An existing target is replaced. Write-through makes the call wait until the move is on disk,
// which Sync relies on.
bool Directory::Rename(const std::string &from, const std::string &to) const {
  return MoveFileExA((m_path + from).c_str(), (m_path + to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Directory::Remove(const std::string &name) const {
  return DeleteFileA((m_path + name).c_str()) != 0;
}

// Names change written through, so there is nothing left to flush.
bool Directory::Sync() const { return true; }

// Counts what the calling user may still use, so a disk quota lowers it; -1 means the query
// failed.
long long Directory::FreeBytes() const {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(m_path.c_str(), &available, nullptr, nullptr))
    return -1;
  return static_cast<long long>(available.QuadPart);
}

bool WriteAt(Handle file, const char *data, size_t size, long long at) {
  while (size > 0) {
    // The offset travels with each write, so the file pointer need not be set first. It is split
    // into 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<unsigned long long>(at) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 0x50000000
    // bytes need a piece of 0x40000000 and one of 0x10000000.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    // A write that succeeds with no bytes would otherwise repeat for ever.
    if (!WriteFile(file, data, chunk, &written, &where) || written == 0)
      return false;
    data += written;
    size -= written;
    at += written;
  }
  return true;
}

bool SyncData(Handle file) { return FlushFileBuffers(file) != 0; }

// NO_HANDLE is accepted, so Exchange can close its second handle without asking whether it was
// open.
void Close(Handle file) {
  if (file != NO_HANDLE)
    CloseHandle(file);
}

} // namespace quelvo::recording::fs
