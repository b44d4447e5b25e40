#pragma once

#include <stdexcept>

namespace quelvo::edf {

// A file that cannot be read as asked, with a message that names the file
// and what is wrong with it.
class EdfError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace quelvo::edf
