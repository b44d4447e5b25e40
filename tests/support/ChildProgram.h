#pragma once

// Our command-line programs run as a user runs them, for end-to-end tests.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelvo::test {

struct Outcome {
  int status = -1;    // exit status; 128 + n for signal n
  std::string output; // standard error
};

// A program of ours as a child process on the given port map, with the
// given environment added. `limitBytes` bounds the size of files it writes;
// its standard input is a pipe that Input writes to.
class ChildProgram {
public:
  ChildProgram(const char *path, const std::string &comDir, std::vector<std::string> args,
               const std::vector<std::pair<std::string, std::string>> &environment = {},
               size_t limitBytes = 0)
      : m_log(std::filesystem::temp_directory_path() / ("quelvo-child-" + std::to_string(getpid()) +
                                                        "-" + std::to_string(s_count++) + ".log")) {
    int input[2] = {-1, -1};
    if (pipe(input) != 0)
      ADD_FAILURE() << "no pipe";
    m_pid = fork();
    if (m_pid == 0) {
      dup2(input[0], STDIN_FILENO);
      close(input[0]);
      close(input[1]);
      setenv("QUELVO_COM_DIR", comDir.c_str(), 1);
      for (const auto &[name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
      if (limitBytes > 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &rl);
      }
      if (freopen(m_log.c_str(), "w", stderr) == nullptr)
        _exit(126);
      std::vector<char *> argv{const_cast<char *>(path)};
      for (std::string &a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    m_input = input[1];
    // A child that ended early makes Input fail, not the test process die.
    signal(SIGPIPE, SIG_IGN);
  }
  // Writes to its standard input; an empty text closes it.
  void Input(const std::string &text) {
    if (text.empty()) {
      close(m_input);
      m_input = -1;
    } else {
      EXPECT_EQ(write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
  }
  ~ChildProgram() {
    if (m_input >= 0)
      close(m_input);
    if (m_pid > 0 && !m_done) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    std::filesystem::remove(m_log);
  }
  void Signal(int signal) const { kill(m_pid, signal); }
  Outcome Wait(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    Outcome run;
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        ADD_FAILURE() << "the program did not end in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_done = true;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(m_log);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
  }

private:
  static inline int s_count = 0;
  std::filesystem::path m_log;
  pid_t m_pid = -1;
  int m_input = -1;
  bool m_done = false;
};

} // namespace quelvo::test
