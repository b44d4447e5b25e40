// The EDF reader on any bytes: a clear refusal or a time line as long as
// the records' places say, never a crash, a hang or an oversized allocation.
#include "EdfError.h"
#include "EdfReader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Aborting ends the process, so a broken oracle counts as a crash; the catch below takes only
// EdfError and cannot swallow it.
[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built once per process and reused for each input; the process id keeps parallel fuzz processes
  // off each other's file.
  static const std::string path = [] {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/edfd-fuzz-" + std::to_string(getpid()) + ".edf";
  }();
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // reader opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  try {
    const quelvo::edf::EdfReader file(path);
    for (int s = 0; s < file.Signals(); ++s) {
      const std::vector<float> samples = file.ReadSignal(s);
      if (samples.size() != file.Samples(s) || samples.size() > (1u << 27))
        Fail("a time line of another length than its own, or too long");
      // With 8 samples the stretch starts at 2 and is cut to 6; with none it is empty.
      const size_t from = samples.size() / 3;
      const std::vector<float> part = file.ReadSignal(s, from, 7);
      // Samples in gaps are NaN, which never equals itself, so == alone would report equal
      // stretches as different.
      const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
      if (part.size() != std::min<size_t>(7, samples.size() - from) ||
          !std::equal(part.begin(), part.end(), samples.begin() + static_cast<long>(from), same))
        Fail("a stretch read alone differs from the same stretch read whole");
      // Negated so that a NaN rate fails too.
      if (!(file.Rate(s) > 0))
        Fail("a signal without a rate");
    }
    double last = 0;
    for (const auto &[from, to] : file.Gaps()) {
      if (!(from >= last && to > from))
        Fail("gaps out of order");
      last = to;
    }
  } catch (const quelvo::edf::EdfError &) {
    // refused with a reason
  }
  return 0;
}
