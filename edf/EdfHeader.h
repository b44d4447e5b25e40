#pragma once

// An EDF, EDF+, BDF or BDF+ header, read once, field by field, as the format
// describes it: lenient where files in the wild differ without harm
// (padding, a record count of -1 while a file is being written, a physical
// range given upside down), strict where a guess would misplace samples.
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::edf {

// A number that the whole text holds, in the C locale whatever the
// program's; nothing for any other text.
std::optional<double> EdfNumber(const std::string &text);

// Microvolts in one unit of a physical dimension as files write it: uV, µV
// (in UTF-8 or Latin-1), mV, V, nV, case as written in the wild; an empty
// one is taken as microvolts. Nothing for a unit that is no voltage.
std::optional<double> MicrovoltsPer(std::string dimension);

struct EdfSignal {
  std::string label; // without its padding
  std::string transducer, dimension, prefilter;
  double physicalMin = 0, physicalMax = 0, digitalMin = 0, digitalMax = 0;
  size_t perRecord = 0;
  size_t offset = 0; // of its samples within a record, bytes
  bool annotations = false;
  // physical = bitValue * (digitalOffset + digital), in microvolts for a
  // signal in any unit of voltage, else in its own unit
  double bitValue = 1, digitalOffset = 0;
  bool voltage = true; // false: a unit that is no voltage
};

struct EdfHeader {
  std::string path;
  bool bdf = false;
  bool plus = false;          // EDF+ or BDF+: annotation signals, time-keeping
  bool discontinuous = false; // EDF+D or BDF+D
  std::string patient, recording;
  std::string startDate, startTime; // "dd.mm.yy", "hh.mm.ss" as written
  size_t headerBytes = 0, recordBytes = 0;
  double recordSeconds = 0;
  long records = 0;               // whole ones to read
  std::vector<EdfSignal> signals; // as the file orders them, annotations too

  // Throws EdfError naming the file, the field and what is wrong with it.
  static EdfHeader Read(const std::string &path, std::istream &in);
  size_t BytesPerSample() const { return bdf ? 3 : 2; }
  // The data signals, in order, without the annotation signals.
  std::vector<size_t> DataSignals() const;
  // The annotation signals, in order.
  std::vector<size_t> AnnotationSignals() const;
};

} // namespace quelvo::edf
