#pragma once

#include "SerialIo.h"
#include "WaveIo.h"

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
