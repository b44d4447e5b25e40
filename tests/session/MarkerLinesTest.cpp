// The marker input's lines: split at newlines however the bytes arrive, the
// last one taken at the end of the input, an endless line cut and the rest
// of it dropped.
#include "MarkerLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quelvo::session::MarkerLines;

TEST(MarkerLines, SplitCutAndEndAsALabExpects) {
  struct Case {
    const char *name;
    size_t max;
    std::vector<std::string> pieces;
    bool end;
    std::vector<std::string> lines;
    bool cut;
  } const cases[] = {
      {"two lines", 64, {"a\nb\n"}, false, {"a", "b"}, false},
      {"lines across pieces", 64, {"st", "im\nx", "y\n"}, false, {"stim", "xy"}, false},
      {"no newline before the end", 64, {"stim"}, true, {"stim"}, false},
      {"nothing at the end", 64, {"a\n"}, true, {"a"}, false},
      {"empty lines stay lines", 64, {"\n\n"}, false, {"", ""}, false},
      {"cut at the limit", 4, {"abcdefg\nhi\n"}, false, {"abcd", "hi"}, true},
      {"cut across pieces", 4, {"ab", "cdef", "gh\nz"}, true, {"abcd", "z"}, true},
      {"exactly the limit", 4, {"abcd\n"}, false, {"abcd"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    MarkerLines splitter(c.max, [&](std::string line) { lines.push_back(std::move(line)); });
    for (const std::string &piece : c.pieces)
      splitter.Add(piece.data(), piece.size());
    if (c.end)
      splitter.End();
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(splitter.Cut(), c.cut);
  }
}

// Input without newlines keeps at most one line's worth, whatever comes.
TEST(MarkerLines, EndlessInputHoldsOnlyTheCutLine) {
  std::vector<std::string> lines;
  MarkerLines splitter(1024, [&](std::string line) { lines.push_back(std::move(line)); });
  const std::string zeros(4096, '\0');
  for (int i = 0; i < 10000; ++i) // 40 MB
    splitter.Add(zeros.data(), zeros.size());
  splitter.Add("\nnext\n", 6);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1024, '\0'));
  EXPECT_EQ(lines[1], "next");
}
