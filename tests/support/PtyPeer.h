#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quelvo::test {

// A temporary port-map directory, set as QUELVO_COM_DIR while it lives.
class ComDir {
public:
  ComDir();
  ~ComDir();
  ComDir(const ComDir &) = delete;
  ComDir &operator=(const ComDir &) = delete;
  const std::string &Path() const { return m_path; }
  void Link(const std::string &name, const std::string &target) const;
  void Unlink(const std::string &name) const;

private:
  std::string m_path;
};

// The receiver's end of a pseudo-terminal: the test holds the master and
// publishes the slave as a port in a ComDir.
class PtyPeer {
public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer &) = delete;
  PtyPeer &operator=(const PtyPeer &) = delete;

  const std::string &SlavePath() const { return m_slavePath; }
  void Write(const std::vector<uint8_t> &bytes) const;
  // Reads until `count` bytes arrived or the time-out passed.
  std::vector<uint8_t> Read(size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;
  // Closes the master: the device vanishes for whoever holds the slave.
  void Vanish();

private:
  int m_master = -1;
  std::string m_slavePath;
};

} // namespace quelvo::test
