#pragma once

#include "api/WaveIo.h"
#include "serial/SerialIo.h"

namespace quelvo {

// The library's one application object: the wave interface and the raw
// connection, alive from load to unload.
class CQuelvoSerialSDKApp {
public:
  CWaveIo m_waveIo;
  CSerialIo m_serialIo;
};

CQuelvoSerialSDKApp &TheApp();

} // namespace quelvo
