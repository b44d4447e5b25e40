// Checks a recording against the simulated receiver's frame log, as EDFlib
// reads it: data record k holds the k-th logged frame's codes exactly.
//   frame_log_check RECORDING FRAME_LOG LEAST_RECORDS
#include "EdfReadBack.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Reads the recording back with ReadEdf, then walks the frame log in step with its data records
// and lets Holds compare each record with one log line of a number, 128 EEG codes and 128 EMG
// codes. It returns 2 for wrong usage, 1 for an unreadable file, too few records or a mismatch,
// and 0 otherwise.
int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: frame_log_check RECORDING FRAME_LOG LEAST_RECORDS\n");
    return 2;
  }
  const quelvo::test::EdfReadBack back = quelvo::test::ReadEdf(argv[1]);
  if (back.error != 0) {
    std::fprintf(stderr, "%s: EDFlib cannot open it (%d)\n", argv[1], back.error);
    return 1;
  }
  const long least = std::atol(argv[3]);
  if (back.records < least) {
    std::fprintf(stderr, "%s: %lld records, %ld wanted\n", argv[1], back.records, least);
    return 1;
  }
  std::ifstream log(argv[2]);
  std::string line;
  long record = 0;
  // The count is tested before the read, so a log that runs on past the recording passes; one that
  // ends early is caught after the loop.
  while (record < back.records && std::getline(log, line)) {
    std::istringstream fields(line);
    int number = 0;
    std::array<int, 128> eeg{}, emg{};
    fields >> number;
    for (int &code : eeg)
      fields >> code;
    for (int &code : emg)
      fields >> code;
    if (!fields) {
      std::fprintf(stderr, "%s: line %ld is not a frame\n", argv[2], record + 1);
      return 1;
    }
    if (!back.Holds(record, eeg, emg)) {
      std::fprintf(stderr, "%s: record %ld differs from frame %d\n", argv[1], record, number);
      return 1;
    }
    ++record;
  }
  if (record != back.records) {
    std::fprintf(stderr, "%s: the log has fewer frames than the file records\n", argv[2]);
    return 1;
  }
  std::printf("%s: %lld records, each the logged frame exactly\n", argv[1], back.records);
  return 0;
}
