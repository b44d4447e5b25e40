#pragma once

// An EDF, EDF+, BDF or BDF+ file opened for reading with EDFlib, closed
// when it goes. EDFlib keeps its open files in one table without a lock, so
// opening and closing are serialised here.
#include "ClockTime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct edf_hdr_struct;

namespace quelvo::sleep {

// EDFlib's table of open files has no lock of its own: every open and close,
// for reading or writing, holds this one.
std::mutex &EdflibLock();

struct EdfAnnotation {
  double onset = 0;     // seconds from the file's start
  double duration = -1; // seconds; negative when the file gives none
  std::string text;
};

// Among `labels`, the one equal to `label`, else, for an empty one, the
// first that begins with `type` (the EDF+ type prefix, "EEG" or "EMG"); -1
// when there is none.
int FindLabel(const std::vector<std::string> &labels, const std::string &label,
              const std::string &type);
// Every label, quoted, for messages; "none" without any.
std::string QuotedLabels(const std::vector<std::string> &labels);

class EdfFile {
public:
  // Throws SleepError naming the file and what is wrong with it.
  explicit EdfFile(const std::string &path);
  ~EdfFile();
  EdfFile(const EdfFile &) = delete;
  EdfFile &operator=(const EdfFile &) = delete;

  const edf_hdr_struct &Header() const { return *m_header; }
  int Handle() const;
  CivilTime Start() const;
  std::vector<EdfAnnotation> Annotations() const;
  int Signals() const;
  // A signal's label without the spaces that pad it.
  std::string Label(int signal) const;
  // See FindLabel.
  int FindSignal(const std::string &label, const std::string &type) const;
  // See QuotedLabels.
  std::string Labels() const;
  // Samples a second.
  double Rate(int signal) const;
  // How many samples of the signal the file holds.
  size_t Samples(int signal) const;
  // A signal's samples in its physical unit, `count` of them from sample
  // `from` on, or as many as it has (none when it has no more). Throws SleepError when the file
  // gives fewer than its header promises. In float (what a screen needs) or double.
  template <class T = float>
  std::vector<T> ReadSignal(int signal, size_t from = 0, size_t count = SIZE_MAX) const;

private:
  std::vector<std::string> AllLabels() const;

  std::string m_path;
  std::unique_ptr<edf_hdr_struct> m_header;
};

} // namespace quelvo::sleep
