#pragma once

#include <QString>

// The six version-information strings of a program.
struct VersionStrings {
  QString ProductName;
  QString ProductVersion;
  QString FileVersion;
  QString LegalCopyright;
  QString CompanyName;
  QString Comments;
};

// The ELF section that holds a program's version block, and the one string
// block that is looked up in it (Japanese, code page 932).
inline constexpr const char *VERSION_SECTION = ".quelvo_version";
inline constexpr const char *VERSION_BLOCK_KEY = "041103A4";

// Fills `out` from the version block of the executable file `path`; every
// key that is missing, in a file without a block, gives an empty string.
void ReadVersionStrings(const QString &path, VersionStrings &out);

// The same for the running program's own executable.
void GetVersionStrings(VersionStrings &out);
