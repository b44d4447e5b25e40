// Port names, the port map and the enumeration of ports.
#include "serial/PortName.h"
#include "ListedPorts.h"
#include "PtyPeer.h"
#include "serial/PortEnumeration.h"
#include "serial/SerialPort.h"
#include "serial/posix/DeviceMap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

using namespace quelvo;

namespace {

// Checks how a port name becomes a number, how a number becomes a device path, and which ports can
// be opened and listed. The path comes from a built-in table or, when QUELVO_COM_DIR names a
// directory, from the entries in it. The tests change that environment variable for the whole
// process, so each one sets up the map it needs before it resolves or lists anything.
TEST(PortName, Numbers) {
  struct Case {
    const char *name;
    int number; // -1: not a port name
  };
  // Case is ignored and the device prefix may be repeated, but leading zeros, trailing characters
  // and numbers above 255 are refused.
  const Case cases[] = {
      {"COM0", 0},        {"COM3", 3},        {"com10", 10},
      {"CoM255", 255},    {R"(\\.\COM7)", 7}, {R"(\\.\\\.\COM7)", 7},
      {"", -1},           {"COM", -1},        {"COM256", -1},
      {"COM-1", -1},      {"COM03", -1},      {"../COM3", -1},
      {"/dev/ttyS0", -1}, {"COM3/..", -1},    {"COM3 ", -1},
      {"XCOM3", -1},      {"COM1000", -1},    {"\\\\.COM3", -1},
      {"LPT1", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto number = ParsePortNumber(c.name);
    if (c.number < 0)
      EXPECT_FALSE(number.has_value());
    else
      EXPECT_EQ(number, c.number);
  }
}

TEST(PortName, BuiltInMap) {
  // A map directory left in the environment would replace the built-in table.
  unsetenv("QUELVO_COM_DIR");
  struct Case {
    int number;
    const char *device; // nullptr: no device
  };
  // Both ends of each block of 32 are tried: 64 is the last USB number, 64 - 33 = 31.
  for (const Case &c :
       {Case{0, nullptr}, Case{1, "/dev/ttyS0"}, Case{32, "/dev/ttyS31"}, Case{33, "/dev/ttyUSB0"},
        Case{64, "/dev/ttyUSB31"}, Case{65, "/dev/ttyACM0"}, Case{96, "/dev/ttyACM31"},
        Case{97, nullptr}, Case{255, nullptr}}) {
    SCOPED_TRACE(c.number);
    const auto device = ResolvePortDevice(c.number);
    if (c.device == nullptr)
      EXPECT_FALSE(device.has_value());
    else
      EXPECT_EQ(device, c.device);
  }
}

TEST(PortName, MapDirectoryDecides) {
  test::ComDir dir;
  // Resolving does not ask whether the target is a tty, and the path keeps the entry's lower-case
  // spelling.
  dir.Link("com5", "/dev/null");
  EXPECT_EQ(ResolvePortDevice(5), dir.Path() + "/com5");
  // With a directory in force, a missing entry does not fall back to /dev/ttyS5.
  EXPECT_FALSE(ResolvePortDevice(6).has_value());
  EXPECT_TRUE(SerialPortsExist());
  setenv("QUELVO_COM_DIR", "/nonexistent/quelvo", 1);
  EXPECT_FALSE(SerialPortsExist());
}

TEST(PortName, OnlyTtysOpen) {
  test::ComDir dir;
  dir.Link("COM1", "/dev/null");
  dir.Link("COM2", "/etc/hostname");
  CSerialIo io;
  EXPECT_EQ(io.Open("COM1"), 0);
  EXPECT_EQ(io.Open("COM2"), 0);
}

using test::Listed;

TEST(Enumeration, AscendingWithHolesSkipped) {
  test::ComDir dir;
  std::vector<std::unique_ptr<test::PtyPeer>> peers;
  // Created out of order, so the result shows sorting by number, with COM3 before COM10.
  for (const char *name : {"COM255", "COM10", "COM0", "com3"}) {
    peers.push_back(std::make_unique<test::PtyPeer>());
    dir.Link(name, peers.back()->SlavePath());
  }
  dir.Link("COM7", "/dev/null"); // not a tty
  dir.Link("COM8", "/nonexistent");
  CSerialIo io;
  ASSERT_EQ(io.Open("COM10"), 1); // an open port is closed first, then listed
  EXPECT_EQ(Listed(io), (std::vector<std::string>{"COM0", "COM3", "COM10", "COM255"}));
  EXPECT_FALSE(io.IsOpen());

  // A port held by another connection is not listed.
  CSerialIo holder;
  ASSERT_EQ(holder.Open("COM3"), 1);
  EXPECT_EQ(Listed(io), (std::vector<std::string>{"COM0", "COM10", "COM255"}));
}

TEST(Enumeration, NoMapNoPorts) {
  test::PtyPeer peer;
  {
    test::ComDir dir;
    dir.Link("COM1", peer.SlavePath());
    // The link to a working tty exists, but the variable now names a missing directory.
    setenv("QUELVO_COM_DIR", (dir.Path() + "/missing").c_str(), 1);
    CSerialIo io;
    EXPECT_TRUE(Listed(io).empty());
  }
}

} // namespace
