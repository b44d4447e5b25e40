#pragma once

// The bodies that the wave and the raw interface both export, each on its own
// connection.
#include "QuelvoSerialSDK.h"
#include "serial/PortEnumeration.h"
#include "serial/SerialIo.h"

namespace quelvo {

inline int MeasuringState(CSerialIo &io) { return io.Protocol().MeasuringState(); }
inline int SdStatusError(CSerialIo &io) { return io.Protocol().SdStatusError(); }
inline int SdTotalSpace(CSerialIo &io) { return io.Protocol().SdTotalSpace(); }
inline int SdFreeSpace(CSerialIo &io) { return io.Protocol().SdFreeSpace(); }
inline int StatusConnect(CSerialIo &io) { return io.Protocol().StatusConnect(); }
inline const char *ReceiverSerialNumber(CSerialIo &io) {
  return io.Protocol().ReceiverSerialNumber();
}
inline const char *ReceiverVersionInfo(CSerialIo &io) {
  return io.Protocol().ReceiverVersionInfo();
}
inline const char *ReceiverTimeInfo(CSerialIo &io) { return io.Protocol().ReceiverTimeInfo(); }

// The last frame's samples in microvolts; a bad count or a null array fails
// and writes nothing.
inline int ReadSamples(CSerialIo &io, int count, float *out) {
  if (out == nullptr || count < 0 || count > SAMPLES_PER_FRAME)
    return 0;
  return io.Protocol().ReadWaveData(count, out);
}

inline void ListPorts(CSerialIo &io, QV_PORT_NAME *list) {
  if (list != nullptr)
    EnumerateSerialPorts(io, list);
}

} // namespace quelvo
