// The recording library's C interface: whatever the C++ inside throws, only
// a result and a reason cross it.
#include "QuelvoRecording.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Bytes of address space this process maps now.
rlim_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// With no address space left for the writer thread's stack, starting it
// throws inside QREC_Open; the call fails with the reason instead of ending
// the host.
TEST(RecordingApi, AnExceptionInsideBecomesAFailureWithItsReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own memory does not live within an address-space limit";
#endif
  quelvo::test::TempDir dir;
  const std::string path = dir.Path("out.edf");
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t limit = MappedBytes() + rlim_t{2} * 1024 * 1024;
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    char error[256] = {};
    QREC_RECORDING *recording = QREC_Open(path.c_str(), nullptr, error, sizeof error);
    _exit(recording == nullptr && std::strncmp(error, "internal error", 14) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the host died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no failure with the reason";
}

} // namespace
