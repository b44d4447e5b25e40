#pragma once

// An EDF, EDF+, BDF or BDF+ file, continuous or discontinuous, opened for
// reading: its header read once, its annotations (time-keeping and others)
// read once at opening, its samples read in blocks on request. The time
// line starts at the first sample: the header's start plus the first
// record's time-keeping offset. The records of an EDF+D file lie where their
// time-keeping puts them, to the nearest sample; the stretches between are
// gaps, read as NaN.
// Reads only: any number of readers may read one file at once. The file is
// opened once and every read goes to that open file, so a file replaced by
// a rename while it is read is read whole as it was, never as a mix of the
// two; copies of a reader share it, each read taking its turn.
#include "CivilTime.h"
#include "EdfAnnotation.h"
#include "EdfHeader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelvo::edf {

class EdfReader {
public:
  // Throws EdfError naming the file and what is wrong with it.
  explicit EdfReader(const std::string &path);

  const std::string &Path() const { return m_header.path; }
  const EdfHeader &Header() const { return m_header; }
  // The clock time of the first sample, to the whole second, and the
  // fraction of a second after it.
  CivilTime Start() const { return m_start; }
  double StartFraction() const { return m_startFraction; }
  // In order of onset (in file order where onsets are equal).
  const std::vector<EdfAnnotation> &Annotations() const { return m_annotations; }
  // What was read in a way the user should know of: a start date that is
  // no date. Each names the file.
  const std::vector<std::string> &Warnings() const { return m_warnings; }
  // The stretches no record covers, in seconds from the start [from, to).
  const std::vector<std::pair<double, double>> &Gaps() const { return m_gaps; }

  // The data signals, without the annotation signals.
  int Signals() const { return static_cast<int>(m_data.size()); }
  const EdfSignal &Signal(int signal) const;
  const std::string &Label(int signal) const { return Signal(signal).label; }
  // Samples a second.
  double Rate(int signal) const;
  // The signal's samples on the time line, gaps included.
  size_t Samples(int signal) const;
  // Samples [from, from + count) of the time line, or as many as there are
  // (none from beyond the end), in microvolts for a voltage, else in the
  // signal's unit; NaN in gaps. Throws EdfError when the file ends early.
  template <class T = float>
  std::vector<T> ReadSignal(int signal, size_t from = 0, size_t count = SIZE_MAX) const;
  // Several signals of one rate (the same samples a record) in one pass
  // over the records, as ReadSignal reads each.
  template <class T = float>
  std::vector<std::vector<T>> ReadSignals(const std::vector<int> &signals, size_t from = 0,
                                          size_t count = SIZE_MAX) const;
  // The stored numbers themselves, for a continuous file.
  std::vector<int32_t> ReadDigital(int signal, size_t from = 0, size_t count = SIZE_MAX) const;

  // The signal labelled `label`, else, for an empty one, the first whose
  // label begins with `type` (the EDF+ type prefix, "EEG" or "EMG"); -1
  // when there is none.
  int FindSignal(const std::string &label, const std::string &type) const;
  // Every label, quoted, for messages; "none" without signals.
  std::string Labels() const;

private:
  struct OpenFile;
  // Calls `take(record, bytes)` for records [first, first + count) in file
  // order, in blocks of a few MB.
  template <class Take> void ForRecords(long first, long count, Take take) const;
  void ReadAnnotations();
  // The first sample of a record on the time line of a signal.
  size_t FirstSample(size_t record, double rate, size_t perRecord) const;
  // Samples [from, from + count) of signals of one rate on the time line,
  // each decoded by `decode(signal, bytes)`, `fill` where no record lies.
  template <class T, class Decode>
  std::vector<std::vector<T>> Place(const std::vector<int> &signals, size_t from, size_t count,
                                    T fill, Decode decode) const;

  std::shared_ptr<OpenFile> m_file;
  EdfHeader m_header;
  std::vector<size_t> m_data; // the data signals in the header
  CivilTime m_start;
  double m_startFraction = 0;
  std::vector<double> m_onsets; // per record, seconds from the first sample
  // Per record, the first record of its run without gaps.
  std::vector<size_t> m_segment;
  bool m_contiguous = true;
  std::vector<EdfAnnotation> m_annotations;
  std::vector<std::pair<double, double>> m_gaps;
  std::vector<std::string> m_warnings;
};

} // namespace quelvo::edf
