#pragma once

// An EDF, EDF+, BDF or BDF+ file opened for reading with EDFlib, closed
// when it goes. EDFlib keeps its open files in one table without a lock, so
// opening and closing are serialised here; and as it opens a path once at a
// time, a second reader of the same path waits until the first has closed
// it (no thread may open one path twice at once).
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

// Finding a file's signals by their labels, for a file that counts them
// (Signals()) and labels each (Label(s)).
template <class File> class SignalLabels {
public:
  // The signal labelled `label`, else, for an empty one, the first whose
  // label begins with `type` (the EDF+ type prefix, "EEG" or "EMG"); -1
  // when there is none.
  int FindSignal(const std::string &label, const std::string &type) const {
    const auto &file = static_cast<const File &>(*this);
    for (int s = 0; s < file.Signals(); ++s) {
      const std::string name = file.Label(s);
      if (label.empty() ? name.rfind(type, 0) == 0 : name == label)
        return s;
    }
    return -1;
  }
  // Every label, quoted, for messages; "none" without signals.
  std::string Labels() const {
    const auto &file = static_cast<const File &>(*this);
    std::string quoted;
    for (int s = 0; s < file.Signals(); ++s)
      quoted += (s ? ", \"" : "\"") + file.Label(s) + "\"";
    return quoted.empty() ? "none" : quoted;
  }
};

class EdfFile : public SignalLabels<EdfFile> {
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
  // Samples a second.
  double Rate(int signal) const;
  // How many samples of the signal the file holds.
  size_t Samples(int signal) const;
  // A signal's samples in its physical unit, `count` of them from sample
  // `from` on, or as many as it has (none when it has no more), in float
  // (what a screen needs) or double. Throws SleepError when the file gives
  // fewer than its header promises.
  template <class T = float>
  std::vector<T> ReadSignal(int signal, size_t from = 0, size_t count = SIZE_MAX) const;

private:
  std::string m_path;
  std::unique_ptr<edf_hdr_struct> m_header;
};

} // namespace quelvo::sleep
