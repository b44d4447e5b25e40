#include "serial/PortEnumeration.h"

#include "serial/PortName.h"

#include <cstdio>

namespace quelvo {

void EnumerateSerialPorts(CSerialIo &connection, QV_PORT_NAME *list) {
  // By the handle: a device that vanished under the connection no longer
  // answers IsOpen, yet its handle and workers must go.
  connection.Close();
  if (!SerialPortsExist())
    return;
  int found = 0;
  for (int n = 0; n <= MAX_PORT_NUMBER; ++n) {
    char probe[QV_PORT_NAME_SIZE];
    std::snprintf(probe, sizeof probe, R"(\\.\COM%d)", n);
    if (connection.Open(probe) != 1)
      continue;
    std::snprintf(list[found++], QV_PORT_NAME_SIZE, "COM%d", n);
    connection.Close();
  }
}

} // namespace quelvo
