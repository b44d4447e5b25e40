#pragma once

// Standard input read in pieces without ever blocking for long, so that a
// reader thread sees soon that it is to stop.
#include <cstddef>

namespace quelvo::session {

enum class InputRead { Data, Nothing, End };

// Waits up to about 100 ms for input: Data with `got` bytes read into
// `buffer`, Nothing when none came, End at the end of the input (or when it
// cannot be read).
InputRead ReadStandardInput(char *buffer, size_t size, size_t &got);

} // namespace quelvo::session
