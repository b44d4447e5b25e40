#pragma once

#include "serial/PortEnumeration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvo::test {

// The names that an enumeration on `io` lists; every entry after the last
// name must stay empty.
inline std::vector<std::string> Listed(CSerialIo &io) {
  QV_PORT_NAME list[PORT_LIST_SIZE] = {};
  EnumerateSerialPorts(io, list);
  std::vector<std::string> names;
  for (const auto &entry : list) {
    if (entry[0] == '\0')
      break;
    names.emplace_back(entry);
  }
  for (size_t i = names.size(); i < PORT_LIST_SIZE; ++i)
    EXPECT_EQ(list[i][0], '\0');
  return names;
}

} // namespace quelvo::test
