#pragma once

// Where an EDF or BDF file keeps each signal's samples: its header read as
// the format describes it, and whole stretches of records read at once and
// decoded. EDFlib reads a record at a time, with a seek and a read each,
// which makes a day-long recording take seconds; and it refuses EDF+D.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::sleep {

// A number that the whole text holds, in the C locale whatever the
// program's; nothing for any other text.
std::optional<double> EdfNumber(const std::string &text);

// Microvolts in one unit of a physical dimension as files write it: uV, µV
// (in UTF-8 or Latin-1), mV, V, nV, case as written in the wild; an empty
// one is taken as microvolts. Nothing for a unit that is no voltage.
std::optional<double> MicrovoltsPer(std::string dimension);

struct EdfLayout {
  struct Signal {
    std::string label; // without its padding
    size_t perRecord = 0;
    size_t offset = 0; // of its samples within a record, bytes
    bool annotations = false;
    // physical = bitValue * (offset + digital), as EDFlib computes it, in
    // microvolts for a signal in any unit of voltage
    double bitValue = 1, digitalOffset = 0;
    std::string dimension; // as the header gives it, without its padding
    bool voltage = true;   // false: a unit that is no voltage, whose samples are not read
  };
  bool bdf = false;
  size_t headerBytes = 0, recordBytes = 0;
  double recordSeconds = 0;
  long records = 0;                 // whole ones in the file, whatever the header says
  std::string startDate, startTime; // "dd.mm.yy", "hh.mm.ss"
  std::vector<Signal> signals;      // as the file orders them, annotations too

  // Throws SleepError naming the file and what is wrong with its header.
  static EdfLayout Read(const std::string &path);
  size_t BytesPerSample() const { return bdf ? 3 : 2; }
  // The data signals, in order, without the annotation signals (as EDFlib
  // numbers them).
  std::vector<size_t> DataSignals() const;
  // Records [first, first + count) of signal `raw`: their samples in order,
  // in microvolts, to `out` (count x perRecord; float or double). Throws
  // SleepError when the file ends before them, or for a signal that is no
  // voltage.
  template <class T>
  void ReadSamples(std::ifstream &in, size_t raw, long first, long count, T *out) const;
  // The bytes of signal `raw` in record `record`.
  std::string ReadBytes(std::ifstream &in, size_t raw, long record) const;

  std::string path;
};

} // namespace quelvo::sleep
