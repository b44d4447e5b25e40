// The EDF+D reader on any bytes: a clear refusal or a time line as long as
// the records' places say, never a crash, a hang or an oversized allocation.
#include "DiscontinuousEdf.h"
#include "Scoring.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/edfd-fuzz-" + std::to_string(getpid()) + ".edf";
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  try {
    const quelvo::sleep::DiscontinuousEdf file(path);
    for (int s = 0; s < file.Signals(); ++s) {
      const std::vector<float> samples = file.ReadSignal(s);
      if (samples.empty() || samples.size() > (1u << 27))
        Fail("a time line of no samples or too many");
      if (!(file.Rate(s) > 0))
        Fail("a signal without a rate");
    }
    double last = 0;
    for (const auto &[from, to] : file.Gaps()) {
      if (!(from >= last && to > from))
        Fail("gaps out of order");
      last = to;
    }
  } catch (const quelvo::sleep::SleepError &) {
    // refused with a reason
  }
  return 0;
}
