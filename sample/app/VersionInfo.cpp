/*
 * Reads version strings out of an ELF executable on disk. The whole file is loaded, ElfSection
 * finds the version section by name, and ReadVersionStrings splits its bytes into a map from which
 * each field is looked up. GetVersionStrings does the same with the running program's path.
 */
#include "app/VersionInfo.h"

#include <QCoreApplication>
#include <QFile>

#include <elf.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

// The bytes of a named section of a 64-bit ELF file.
std::optional<QByteArray> ElfSection(const QByteArray &file, const char *name) {
  const auto size = static_cast<size_t>(file.size());
  if (size < sizeof(Elf64_Ehdr) || std::memcmp(file.constData(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  Elf64_Ehdr header;
  // Headers are copied out rather than cast in place, as the byte array promises no suitable
  // alignment for them.
  std::memcpy(&header, file.constData(), sizeof header);
  const auto sectionAt = [&](size_t index) -> std::optional<Elf64_Shdr> {
    const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    // An entry size other than this struct's would put every index at the wrong offset.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || at + sizeof(Elf64_Shdr) > size)
      return std::nullopt;
    Elf64_Shdr section;
    std::memcpy(&section, file.constData() + at, sizeof section);
    return section;
  };
  // Section names are offsets into a string table, which is a section itself; e_shstrndx is its
  // index.
  const auto names = sectionAt(header.e_shstrndx);
  if (!names || names->sh_offset + names->sh_size > size)
    return std::nullopt;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const auto section = sectionAt(i);
    if (!section || section->sh_name >= names->sh_size)
      continue;
    const char *sectionName = file.constData() + names->sh_offset + section->sh_name;
    const size_t room = names->sh_size - section->sh_name;
    // strnlen returns room when no NUL comes before the table's end; strcmp would then read past
    // it.
    if (strnlen(sectionName, room) == room || std::strcmp(sectionName, name) != 0)
      continue;
    if (section->sh_offset + section->sh_size > size)
      return std::nullopt;
    return file.mid(static_cast<qsizetype>(section->sh_offset),
                    static_cast<qsizetype>(section->sh_size));
  }
  return std::nullopt;
}

} // namespace

void ReadVersionStrings(const QString &path, VersionStrings &out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return;
  const std::optional<QByteArray> block = ElfSection(file.readAll(), VERSION_SECTION);
  if (!block || block->isEmpty())
    return;
  // The block is a run of NUL-terminated key and value pairs.
  std::map<std::string, QString> values;
  const QList<QByteArray> parts = block->split('\0');
  // The NUL after the last value leaves an empty last part: "k\0v\0" splits into "k", "v" and "".
  // The bound skips that unpaired part. A repeated key keeps its last value.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    values[parts[i].toStdString()] = QString::fromUtf8(parts[i + 1]);
  const auto lookUp = [&](const char *key) {
    // Keys are stored as full paths, such as "\StringFileInfo\041103A4\ProductName".
    const auto it = values.find(std::string("\\StringFileInfo\\") + VERSION_BLOCK_KEY + "\\" + key);
    return it == values.end() ? QString() : it->second;
  };
  out.ProductName = lookUp("ProductName");
  out.ProductVersion = lookUp("ProductVersion");
  out.FileVersion = lookUp("FileVersion");
  out.LegalCopyright = lookUp("LegalCopyright");
  out.CompanyName = lookUp("CompanyName");
  out.Comments = lookUp("Comments");
}

void GetVersionStrings(VersionStrings &out) {
  ReadVersionStrings(QCoreApplication::applicationFilePath(), out);
}
