#pragma once

// A temporary folder for the files a test writes, removed with everything in
// it when the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelvo::test {

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/quelvo-test-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return m_path; }
  std::string Path(const std::string &name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

} // namespace quelvo::test
