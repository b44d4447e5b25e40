// The start's table of steps, as Python's receiver is checked against it too.
#include "StartSequence.h"
#include "Notifications.h"
#include "PtyPeer.h"
#include "QuelvoSerialSDK.h"
#include "protocol/ReceiverFrames.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The wait for an answer has a deadline of its own: a receiver that never
// answers does not hold a host longer than it asked, and a late answer is
// still taken by the next wait.
TEST(StartSequence, TheWaitForStatusConnectEndsAtItsDeadline) {
  using namespace std::chrono_literals;
  quelvo::test::ComDir dir;
  quelvo::test::PtyPeer peer;
  quelvo::test::Notifications host;
  dir.Link("COM3", peer.SlavePath());
  QVW_Initialize(host.Window());
  ASSERT_EQ(QVW_PortOpenRequest(), 1);
  ASSERT_EQ(QVW_ReceiverVersionInfoRequest(), 1);
  EXPECT_EQ(peer.Read(4), (quelvo::receiver::Bytes{0x02, 'v', 'v', 0x03}));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(quelvo::WaitForStatusConnect(300ms), STATUS_CONNECT_FAILED);
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 4s); // the SDK's own limit is 5 s
  peer.Write(quelvo::receiver::BuildAnswer('V', quelvo::ACK, "01234567892013X"));
  EXPECT_EQ(quelvo::WaitForStatusConnect(), STATUS_CONNECT_DONE);
  EXPECT_STREQ(QVW_GetReceiverVersionInfo(), "2.0.1.3");
  QVW_Stop();
}

} // namespace
