// Ports that are not ours: files, FIFOs and other character devices are never
// opened read-write, and a tty held by another program is left as it was.
#include "ListedPorts.h"
#include "Notifications.h"
#include "PtyPeer.h"
#include "serial/PortEnumeration.h"
#include "serial/SerialIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

using namespace quelvo;
using namespace std::chrono_literals;

namespace {

using test::Listed;

TEST(PortAccess, OnlyTtysAreEverOpened) {
  test::ComDir dir;
  test::PtyPeer peer;
  const std::string file = dir.Path() + "/plain";
  const std::string fifo = dir.Path() + "/fifo";
  std::ofstream(file) << "content";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir.Link("COM1", file);
  dir.Link("COM2", fifo);
  dir.Link("COM6", peer.SlavePath());
  std::vector<std::string> watched{file, fifo};
  // Private nodes of /dev/null and /dev/zero, so that nobody else's opens show.
  for (const auto &[name, minor] : {std::pair{"null", 3u}, std::pair{"zero", 5u}}) {
    const std::string node = dir.Path() + "/" + name;
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
      dir.Link(std::string("COM") + (minor == 3 ? "4" : "5"), node);
      watched.push_back(node);
    }
  }
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(events, 0);
  for (const std::string &path : watched)
    ASSERT_GE(inotify_add_watch(events, path.c_str(), IN_OPEN | IN_MODIFY), 0) << path;

  // A reader blocked on the FIFO is released only by a writer.
  std::atomic<bool> released{false};
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    released = true;
    close(fd);
  });

  CSerialIo io;
  EXPECT_EQ(Listed(io), std::vector<std::string>{"COM6"});
  for (const char *name : {"COM1", "COM2", "COM4", "COM5"})
    EXPECT_EQ(io.Open(name), 0) << name;
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(released);
  char buffer[4096];
  EXPECT_LT(read(events, buffer, sizeof buffer), 0) << "a map target other than a tty was opened";
  close(events);

  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  reader.join();
  close(writer);
  EXPECT_GE(watched.size(), 2u);
}

// What another program set on its tty; none of it may change.
struct TtyState {
  speed_t speed;
  tcflag_t lflag;
  int exclusive;
  int waiting;
  bool operator==(const TtyState &) const = default;
};

TtyState StateOf(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  TtyState state{cfgetospeed(&t), t.c_lflag, -1, -1};
  ioctl(fd, TIOCGEXCL, &state.exclusive);
  ioctl(fd, FIONREAD, &state.waiting);
  return state;
}

class HeldPort : public ::testing::Test {
protected:
  HeldPort() {
    dir.Link("COM3", peer.SlavePath());
    // The other program's own settings and unread input.
    other = open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(other, &t);
    cfsetspeed(&t, B9600);
    t.c_lflag |= ICANON;
    tcsetattr(other, TCSANOW, &t);
    peer.Write({'a', 'b', 'c', '\n'});
    std::this_thread::sleep_for(50ms);
  }
  ~HeldPort() override { close(other); }

  // The port is neither listed nor opened, and the other program's tty is
  // exactly as it was.
  void ExpectLeftAlone() {
    const TtyState before = StateOf(other);
    EXPECT_EQ(before.speed, B9600);
    EXPECT_EQ(before.waiting, 4);
    CSerialIo io;
    EXPECT_EQ(io.Open("COM3"), 0);
    EXPECT_TRUE(Listed(io).empty());
    EXPECT_EQ(StateOf(other), before);
  }

  test::ComDir dir;
  test::PtyPeer peer;
  int other = -1;
};

TEST_F(HeldPort, ByFlock) {
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  ExpectLeftAlone();
  EXPECT_EQ(StateOf(other).exclusive, 0);
}

TEST_F(HeldPort, ByTheExclusiveFlag) {
  // Root passes TIOCEXCL at open; the flag must be asked for and respected.
  ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
  ExpectLeftAlone();
  EXPECT_EQ(StateOf(other).exclusive, 1);
}

TEST_F(HeldPort, ByAUucpLockFile) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(peer.SlavePath().c_str(), real), nullptr);
  std::string name = std::string(real).substr(5); // after /dev/
  for (char &c : name)
    if (c == '/')
      c = '_';
  const std::string lock = "/run/lock/LCK.." + name;
  const pid_t holder = fork();
  if (holder == 0) {
    pause();
    _exit(0);
  }
  {
    std::ofstream file(lock);
    if (!file) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
      GTEST_SKIP() << "cannot write " << lock;
    }
    file << "      " << holder << "\n"; // as minicom writes it: %10d
  }
  ExpectLeftAlone();

  // A lock whose process has ended is stale.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  CSerialIo io;
  EXPECT_EQ(io.Open("COM3"), 1);
  io.Close();
  unlink(lock.c_str());
}

TEST_F(HeldPort, OurCloseClearsOnlyOurFlag) {
  CSerialIo io;
  ASSERT_EQ(io.Open("COM3"), 1);
  EXPECT_EQ(StateOf(other).exclusive, 1);
  EXPECT_EQ(io.Close(), 1);
  EXPECT_EQ(StateOf(other).exclusive, 0);
}

TEST(Enumeration, AfterTheDeviceVanishedUnderTheConnection) {
  test::ComDir dir;
  auto gone = std::make_unique<test::PtyPeer>();
  test::PtyPeer free;
  dir.Link("COM3", gone->SlavePath());
  dir.Link("COM4", free.SlavePath());
  test::Notifications host;
  CSerialIo io;
  ASSERT_EQ(io.Open("COM3"), 1);
  ASSERT_EQ(io.StartReceive(host.Window()), 1);
  gone->Vanish();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(io.IsOpen());
  EXPECT_EQ(Listed(io), std::vector<std::string>{"COM4"});
  EXPECT_EQ(io.IsReceiving(), 0);
  EXPECT_EQ(io.Open("COM4"), 1);
}

} // namespace
