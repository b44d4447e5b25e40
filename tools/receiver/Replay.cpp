/*
 * Turns a two-signal EDF+ or BDF+ recording into a list with one entry per second, each holding
 * the EEG and EMG codes of that second, or nothing where the recording marks frames as missing.
 * All samples are read first, in file order, and the annotations then clear the missing seconds. A
 * file that does not fit the expected layout ends in a std::runtime_error.
 */
#include "receiver/Replay.h"

#include "Recorder.h"

#include <edflib.h>

#include <stdexcept>

namespace quelvo::receiver {
namespace {

void ReadSignal(int handle, int signal, ChannelRaw &codes) {
  int values[128];
  // EDFlib keeps a read position per signal, so successive calls return successive seconds.
  if (edfread_digital_samples(handle, signal, 128, values) != 128)
    throw std::runtime_error("cannot read the samples");
  for (size_t i = 0; i < codes.size(); ++i) {
    if (values[i] < 0 || values[i] > 16383)
      throw std::runtime_error("a sample is not a 14-bit code");
    codes[i] = static_cast<uint16_t>(values[i]);
  }
}

} // namespace

Replay LoadReplay(const std::string &path) {
  edf_hdr_struct header{};
  if (edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS) != 0)
    throw std::runtime_error(path + ": not a readable EDF+ or BDF+ file (EDFlib error " +
                             std::to_string(header.filetype) + ")");
  const int handle = header.handle;
  // Closes the file on the throwing paths too, including those out of ReadSignal.
  struct Closer {
    int handle;
    ~Closer() { edfclose_file(handle); }
  } closer{handle};
  if (header.edfsignals != 2 || header.signalparam[0].smp_in_datarecord != 128 ||
      header.signalparam[1].smp_in_datarecord != 128 ||
      header.datarecord_duration != EDFLIB_TIME_DIMENSION)
    throw std::runtime_error(path + ": not a recording of two 128-sample signals per second");

  Replay replay(static_cast<size_t>(header.datarecords_in_file));
  for (auto &second : replay) {
    second.emplace();
    ReadSignal(handle, 0, second->eeg);
    ReadSignal(handle, 1, second->emg);
  }
  for (long long i = 0; i < header.annotations_in_file; ++i) {
    edf_annotation_struct annotation{};
    if (edf_get_annotation(handle, static_cast<int>(i), &annotation) != 0 ||
        std::string(annotation.annotation) != recording::MISSING_FRAMES_TEXT)
      continue;
    // EDFlib counts time in 100 ns units. An onset of 12 s with a duration of 3 s clears entries
    // 12, 13 and 14; seconds outside the recording are skipped.
    const long long first = annotation.onset / EDFLIB_TIME_DIMENSION;
    const long long count = annotation.duration_l / EDFLIB_TIME_DIMENSION;
    for (long long s = first; s < first + count && s < static_cast<long long>(replay.size()); ++s)
      if (s >= 0)
        replay[static_cast<size_t>(s)].reset();
  }
  return replay;
}

} // namespace quelvo::receiver
