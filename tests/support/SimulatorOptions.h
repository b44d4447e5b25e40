#pragma once

// The simulated receiver as the tests play it: a receiver that measures
// online (version 2.0.1.3), quiet unless QUELVO_SIM_LOG is set.
#include "simulator/ReceiverSimulator.h"

#include <cstdlib>

namespace quelvo::test {

inline receiver::SimulatorOptions SimulatorOptions(double framesPerSecond = 4.0) {
  receiver::SimulatorOptions options;
  options.framesPerSecond = framesPerSecond;
  if (!std::getenv("QUELVO_SIM_LOG"))
    options.log = [](const std::string &) {};
  return options;
}

} // namespace quelvo::test
