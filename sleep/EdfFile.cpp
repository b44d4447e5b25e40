/*
 * Opens continuous EDF and BDF files through EDFlib and explains in words why one was refused.
 * Opening and closing run under one process-wide lock, with a set of open paths that makes a
 * second reader of a path wait until the first is destroyed. Start, labels, rates and annotations
 * come from the EDFlib header, but samples are read with EdfLayout through a stream of their own,
 * after a check that both count the signal alike.
 */
#include "EdfFile.h"

#include "EdfLayout.h"
#include "Scoring.h"

#include <edflib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

namespace quelvo::sleep {
namespace {

// A header field's number; -1 when it is none.
long long Number(const std::string &header, size_t at, size_t width) {
  if (header.size() < at + width)
    return -1;
  const std::string field = header.substr(at, width);
  char *end = nullptr;
  const long long value = std::strtoll(field.c_str(), &end, 10);
  if (end == field.c_str())
    return -1;
  // strtoll stops at the spaces that pad the field.
  return value;
}

// Why EDFlib refused the file, in words; the size check catches the most
// common fault, a file cut short.
std::string Refusal(const std::string &path, int code) {
  switch (code) {
  case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY:
    return path + ": cannot be opened (no such file, or no permission)";
  case EDFLIB_FILE_IS_DISCONTINUOUS:
    return path + ": an EDF+D/BDF+D (discontinuous) file, which this program cannot read yet";
  default:
    break;
  }
  std::ifstream in(path, std::ios::binary);
  std::string header(256, '\0');
  in.read(header.data(), 256);
  // Cut to what was really read, so the size test below recognises a short file.
  header.resize(static_cast<size_t>(in.gcount()));
  if (header.size() < 256)
    return path + ": not an EDF or BDF file (shorter than an EDF header)";
  const bool bdf = header[0] == '\xff';
  if (!bdf && header.compare(0, 8, "0       ") != 0)
    return path + ": not an EDF or BDF file (its first bytes are no EDF version)";
  const long long headerBytes = Number(header, 184, 8);
  const long long records = Number(header, 236, 8);
  const long long signals = Number(header, 252, 4);
  // The header is 256 bytes for the file and 256 for each signal, so two signals need 768. This
  // must pass before headerBytes is used as a buffer size.
  if (headerBytes != 256 * (signals + 1) || signals < 0 || signals > EDFLIB_MAXSIGNALS)
    return path + ": a broken EDF header (its size and number of signals disagree)";
  in.seekg(0);
  std::string all(static_cast<size_t>(headerBytes), '\0');
  in.read(all.data(), headerBytes);
  if (in.gcount() != headerBytes)
    return path + ": truncated within its header";
  long long recordBytes = 0;
  // The signal headers are stored field by field, not signal by signal: 216 bytes of other fields
  // for every signal come before the samples-per-record fields of 8 bytes each.
  const size_t samplesAt = 256 + static_cast<size_t>(signals) * 216;
  for (long long s = 0; s < signals; ++s)
    recordBytes += Number(all, samplesAt + static_cast<size_t>(s) * 8, 8) * (bdf ? 3 : 2);
  in.seekg(0, std::ios::end);
  const long long size = static_cast<long long>(in.tellg());
  // A record count of -1 means unknown and skips the check. With a 768-byte header and 1024-byte
  // records, a 5000-byte file that promises 10 records holds (5000 - 768) / 1024 = 4 whole ones.
  if (records >= 0 && recordBytes > 0 && size < headerBytes + records * recordBytes)
    return path + ": truncated: the header promises " + std::to_string(records) +
           " data records of " + std::to_string(recordBytes) + " bytes, the file holds " +
           std::to_string((size - headerBytes) / recordBytes) + " whole ones";
  if (code == EDFLIB_FILE_READ_ERROR)
    return path + ": a read error";
  return path + ": not a valid EDF/EDF+/BDF/BDF+ file (EDFlib error " + std::to_string(code) + ")";
}

} // namespace

std::mutex &EdflibLock() {
  static std::mutex lock;
  return lock;
}

namespace {

// EDFlib refuses to open a path it has open already: readers of one file
// from several threads take turns instead (under EdflibLock).
std::condition_variable &PathClosed() {
  static std::condition_variable closed;
  return closed;
}

std::set<std::string> &OpenPaths() {
  static std::set<std::string> open;
  return open;
}

} // namespace

EdfFile::EdfFile(const std::string &path)
    : m_path(path), m_header(std::make_unique<edf_hdr_struct>()) {
  int result = 0;
  {
    std::unique_lock lock(EdflibLock());
    // The wait gives up the lock while it sleeps, so the destructor can get in. It ends only when
    // the other EdfFile of this path is gone, so a thread still holding one must not open a
    // second. Paths are compared as spelled.
    PathClosed().wait(lock, [&] { return OpenPaths().count(path) == 0; });
    result = edfopen_file_readonly(path.c_str(), m_header.get(), EDFLIB_READ_ALL_ANNOTATIONS);
    // Entered only on success: after the throw below no destructor runs, and a leftover entry
    // would block every later reader of the path.
    if (result == 0)
      OpenPaths().insert(path);
  }
  if (result != 0) {
    // When opening fails, EDFlib leaves its error code in filetype. Refusal reads the file again,
    // so it runs after the lock is released.
    throw SleepError(Refusal(path, m_header->filetype));
  }
}

EdfFile::~EdfFile() {
  {
    // Closing and erasing share one hold of the lock, so no waiter finds the path free while
    // EDFlib still has it open.
    const std::lock_guard lock(EdflibLock());
    edfclose_file(m_header->handle);
    OpenPaths().erase(m_path);
  }
  // Wakes all waiters because they may be waiting for different paths; a single wake-up could go
  // to one whose path is still open.
  PathClosed().notify_all();
}

int EdfFile::Handle() const { return m_header->handle; }

CivilTime EdfFile::Start() const {
  return {m_header->startdate_year, m_header->startdate_month,  m_header->startdate_day,
          m_header->starttime_hour, m_header->starttime_minute, m_header->starttime_second};
}

std::vector<EdfAnnotation> EdfFile::Annotations() const {
  std::vector<EdfAnnotation> found;
  found.reserve(static_cast<size_t>(m_header->annotations_in_file));
  for (long long n = 0; n < m_header->annotations_in_file; ++n) {
    edf_annotation_struct a{};
    if (edf_get_annotation(m_header->handle, static_cast<int>(n), &a) != 0)
      throw SleepError(m_path + ": annotation " + std::to_string(n + 1) + " cannot be read");
    // EDFlib counts time in units of 100 ns, so an onset of 15000000 becomes 1.5 s. A negative
    // duration means none was given and becomes -1.
    found.push_back(
        {static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION,
         a.duration_l < 0 ? -1.0 : static_cast<double>(a.duration_l) / EDFLIB_TIME_DIMENSION,
         a.annotation});
  }
  return found;
}

std::string EdfFile::Label(int signal) const {
  std::string label = m_header->signalparam[signal].label;
  // For a label of spaces alone, npos + 1 wraps to 0 and the whole text is erased.
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

int EdfFile::Signals() const { return m_header->edfsignals; }

double EdfFile::Rate(int signal) const {
  // The record duration is in EDFlib's time units too: 100 samples in 5000000 units (0.5 s) give
  // 200 a second.
  return static_cast<double>(m_header->signalparam[signal].smp_in_datarecord) *
         static_cast<double>(EDFLIB_TIME_DIMENSION) /
         static_cast<double>(m_header->datarecord_duration);
}

size_t EdfFile::Samples(int signal) const {
  return static_cast<size_t>(m_header->signalparam[signal].smp_in_file);
}

template <class T> std::vector<T> EdfFile::ReadSignal(int signal, size_t from, size_t count) const {
  const auto &param = m_header->signalparam[signal];
  const auto inFile = static_cast<size_t>(param.smp_in_file);
  if (from >= inFile)
    return {};
  const EdfLayout layout = EdfLayout::Read(m_path);
  const std::vector<size_t> data = layout.DataSignals();
  const auto perRecord = static_cast<size_t>(param.smp_in_datarecord);
  // EDFlib and EdfLayout each number the data signals; a differing record size shows that the two
  // do not mean the same signal.
  if (static_cast<size_t>(signal) >= data.size() ||
      layout.signals[data[static_cast<size_t>(signal)]].perRecord != perRecord)
    throw SleepError(m_path + ": signal \"" + Label(signal) + "\" is not where its header says");
  // Clamping against what is left, not adding first, keeps a huge `count` from overflowing.
  const size_t end = from + std::min(count, inFile - from);
  // Whole records are read, then trimmed. With 256 samples a record, from 300 and count 500 give
  // end 800 and records 1 to 3, 768 samples; the resize leaves 544 and the erase drops the first
  // 44, leaving 500.
  const size_t first = from / perRecord, last = (end + perRecord - 1) / perRecord;
  std::vector<T> samples((last - first) * perRecord);
  std::ifstream in(m_path, std::ios::binary);
  layout.ReadSamples(in, data[static_cast<size_t>(signal)], static_cast<long>(first),
                     static_cast<long>(last - first), samples.data());
  // The tail goes first, because its length is counted from the start of the first record read.
  samples.resize(end - first * perRecord);
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(from % perRecord));
  return samples;
}
// The template's body is visible only here, so each sample type used elsewhere needs its own line.
template std::vector<float> EdfFile::ReadSignal<float>(int, size_t, size_t) const;
template std::vector<double> EdfFile::ReadSignal<double>(int, size_t, size_t) const;

} // namespace quelvo::sleep
