#pragma once

#include "serial/SerialIo.h"

namespace quelvo {

// Fills `list` (PORT_LIST_SIZE empty entries) with the names of the ports that
// open, in ascending number, and leaves the connection closed.
void EnumerateSerialPorts(CSerialIo &connection, QV_PORT_NAME *list);

} // namespace quelvo
