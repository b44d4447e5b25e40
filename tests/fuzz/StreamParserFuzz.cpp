// The measurement-stream parser, fed arbitrary sequences of batches.
#include "FuzzInput.h"
#include "SerialIo.h"

#include <cmath>

using namespace quelvo;

// Keeps one parser for the whole input, so what one batch leaves behind meets the next. After each
// batch it traps if a sample read back is not finite or the measuring state is out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CSerialIo io;
  io.m_requestKind = REQUEST_KIND_START;
  float samples[2 * SAMPLES_PER_FRAME];
  fuzz::ForEachBatch(data, size, [&](const uint8_t *batch, size_t length) {
    io.ParseStream(batch, length);
    io.ReadWaveData(SAMPLES_PER_FRAME, samples);
    for (float v : samples)
      if (!std::isfinite(v))
        __builtin_trap();
    const int state = io.m_measuringState;
    if (state < MEASURING_STATE_NORMAL || state > MEASURING_STATE_NO_TRANSMITTER_DATA)
      __builtin_trap();
  });
  return 0;
}
