#pragma once

#include <optional>
#include <string>

namespace quelvo {

// The device path of port number n, or nothing when the map has no such
// port: the directory named by QUELVO_COM_DIR (entries COMn, in any case)
// when set, else ttyS, ttyUSB and ttyACM from COM1, COM33 and COM65 on.
std::optional<std::string> ResolvePortDevice(int number);

} // namespace quelvo
