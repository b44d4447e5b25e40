// The start's table of steps, as Python's receiver is checked against it too.
#include "QuelvoSerialSDK.h"
#include "StartSequence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

TEST(StartSequence, EveryNotificationLeadsToTheStepOfTheTable) {
  std::ifstream table(QUELVO_START_SEQUENCE_TABLE);
  ASSERT_TRUE(table) << QUELVO_START_SEQUENCE_TABLE;
  std::map<unsigned int, std::string> steps;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    unsigned int value = 0;
    std::string name, step;
    if (line.empty() || line[0] == '#')
      continue;
    ASSERT_TRUE(in >> value >> name >> step) << line;
    steps[value] = step;
  }
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps.at(QVW_MSG_START_NO_DATA), "stop_for_no_data"); // the values are the header's
  for (unsigned int message = WM_USER; message <= WM_USER + 40; ++message) {
    const auto listed = steps.find(message);
    EXPECT_STREQ(quelvo::StartStepName(quelvo::StartStepOf(message)),
                 listed == steps.end() ? "other" : listed->second.c_str())
        << "notification " << message;
  }
}

} // namespace
