// The frame events' rule on the table of cases that Python's frames are
// checked against too.
#include "FrameSequence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(FrameEvents, EveryCaseOfTheTable) {
  std::ifstream table(QUELVO_FRAME_EVENTS_TABLE);
  ASSERT_TRUE(table) << QUELVO_FRAME_EVENTS_TABLE;
  // State is carried from line to line on purpose: a frame is judged by those before it in the
  // same case.
  quelvo::FrameSequence frames;
  std::string line, name;
  int steps = 0;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string what, arrow;
    // Blank lines give no first word and are skipped, as are those that start with #.
    if (!(in >> what) || what[0] == '#')
      continue;
    SCOPED_TRACE(testing::Message() << name << ": " << line);
    if (what == "case") {
      // Skips the blanks and then takes the rest of the line, so a case name may contain spaces.
      // The new sequence keeps one case from influencing the next.
      std::getline(in >> std::ws, name);
      frames = quelvo::FrameSequence();
    } else if (what == "restart") {
      frames.Restart();
    } else if (what == "silence") {
      int isNew = 0;
      ASSERT_TRUE(in >> arrow >> isNew);
      EXPECT_EQ(frames.NoteSilence(), isNew == 1);
    } else {
      ASSERT_EQ(what, "frame");
      int msgId = 0, state = 0, damaged = 0, repeated = 0, first = 0, dataAgain = 0, changed = 0;
      long missing = 0, jumped = 0;
      double arrival = 0;
      // The columns before the arrow are the input, those after it the expected event; a row with
      // too few numbers ends the test.
      ASSERT_TRUE(in >> msgId >> state >> damaged >> arrival >> arrow >> repeated >> first >>
                  missing >> jumped >> dataAgain >> changed);
      const quelvo::FrameEvent event = frames.Take(msgId, state, damaged == 1, arrival);
      EXPECT_EQ(event.repeated, repeated == 1);
      EXPECT_EQ(event.first, first == 1);
      EXPECT_EQ(event.missing, missing);
      EXPECT_EQ(event.jumped, jumped);
      EXPECT_EQ(event.dataAgain, dataAgain == 1);
      EXPECT_EQ(event.stateChanged, changed == 1);
      // The table has no column for this: a repeated frame is not reported as damaged, even if it
      // arrives so.
      EXPECT_EQ(event.damaged, !event.repeated && damaged == 1);
    }
    ++steps;
  }
  EXPECT_GT(steps, 30); // the table was read whole
}

} // namespace
