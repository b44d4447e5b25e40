/*
 * Copies the header, the first two signals and the annotations of a recording into a plain struct,
 * so that tests compare values and hold no EDFlib handle. ReadEdf closes the file before it
 * returns. When the file does not open, only the error is set and the other fields keep their
 * defaults, so a caller looks at the error first. Signals are told apart by position, not by
 * label: the first is EEG, the second EMG.
 */
#pragma once

// A recording as EDFlib, an independent reader, sees it.
#include <edflib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quelvo::test {

struct ReadAnnotation {
  double onset = 0;
  double duration = -1; // none
  std::string text;
};

struct EdfReadBack {
  int error = 0; // EDFlib's open error; 0 when the file opened
  int fileType = -1;
  long long records = 0;
  std::vector<int> eeg, emg;        // digital values
  std::vector<double> eegUv, emgUv; // physical values
  std::vector<ReadAnnotation> annotations;
  std::string patientName, equipment, recordingAdditional;
  std::string patientCode, sex, birthdate, technician;
  std::string labels[2];
  int startYear = 0, startMonth = 0, startDay = 0, startHour = 0, startMinute = 0, startSecond = 0;
  double physMin[2] = {}, physMax[2] = {};

  // The annotations whose text is `text`.
  std::vector<ReadAnnotation> With(const std::string &text) const {
    std::vector<ReadAnnotation> found;
    for (const ReadAnnotation &a : annotations)
      if (a.text == text)
        found.push_back(a);
    return found;
  }
  bool Has(const std::string &text) const { return !With(text).empty(); }
  // Whether data record `record` holds exactly these 128 + 128 codes.
  template <class Codes>
  bool Holds(long record, const Codes &eegCodes, const Codes &emgCodes) const {
    // Record 2 covers samples 256 to 383. A negative record would wrap to a huge index, so the
    // sign is tested before the index is used.
    const auto at = static_cast<size_t>(record) * 128;
    // The bounds come before the comparisons, which read as many samples as there are codes; a
    // record past the end gives false.
    return record >= 0 && at + 128 <= eeg.size() && at + 128 <= emg.size() &&
           std::equal(eegCodes.begin(), eegCodes.end(), eeg.begin() + static_cast<long>(at)) &&
           std::equal(emgCodes.begin(), emgCodes.end(), emg.begin() + static_cast<long>(at));
  }
};

inline EdfReadBack ReadEdf(const std::string &path) {
  EdfReadBack back;
  edf_hdr_struct header{};
  // Without this flag EDFlib would not collect the annotations that are read further down.
  if (edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
    // EDFlib puts the reason for a failed open into the file type field.
    back.error = header.filetype;
    return back;
  }
  back.fileType = header.filetype;
  back.records = header.datarecords_in_file;
  back.patientName = header.patient_name;
  back.equipment = header.equipment;
  back.recordingAdditional = header.recording_additional;
  back.patientCode = header.patientcode;
  back.sex = header.gender;
  back.birthdate = header.birthdate;
  back.technician = header.technician;
  back.startYear = header.startdate_year;
  back.startMonth = header.startdate_month;
  back.startDay = header.startdate_day;
  back.startHour = header.starttime_hour;
  back.startMinute = header.starttime_minute;
  back.startSecond = header.starttime_second;
  for (int s = 0; s < 2 && s < header.edfsignals; ++s) {
    back.labels[s] = header.signalparam[s].label;
    // EDF pads labels with spaces to a fixed width. For a label of spaces only the search gives
    // npos, and npos + 1 is 0, so the whole label is erased.
    back.labels[s].erase(back.labels[s].find_last_not_of(' ') + 1);
    back.physMin[s] = header.signalparam[s].phys_min;
    back.physMax[s] = header.signalparam[s].phys_max;
    const auto n = static_cast<size_t>(header.signalparam[s].smp_in_file);
    std::vector<int> &digital = s == 0 ? back.eeg : back.emg;
    std::vector<double> &physical = s == 0 ? back.eegUv : back.emgUv;
    digital.resize(n);
    physical.resize(n);
    edfrewind(header.handle, s);
    edfread_digital_samples(header.handle, s, static_cast<int>(n), digital.data());
    // Reading moves the signal's position to the end, so it has to go back before the same samples
    // are read again as physical values.
    edfrewind(header.handle, s);
    edfread_physical_samples(header.handle, s, static_cast<int>(n), physical.data());
  }
  for (long long i = 0; i < header.annotations_in_file; ++i) {
    edf_annotation_struct a{};
    // EDFlib counts time in units of 1/EDFLIB_TIME_DIMENSION second. A negative duration means
    // none and stays -1; dividing it would give a tiny negative number instead.
    if (edf_get_annotation(header.handle, static_cast<int>(i), &a) == 0)
      back.annotations.push_back(
          {static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION,
           a.duration_l < 0 ? -1.0 : static_cast<double>(a.duration_l) / EDFLIB_TIME_DIMENSION,
           a.annotation});
  }
  edfclose_file(header.handle);
  return back;
}

} // namespace quelvo::test
