/*
 * Polls standard input before reading it, so a call returns even when nothing comes.
 */
#include "StandardInput.h"

#include <poll.h>
#include <unistd.h>

namespace quelvo::session {

InputRead ReadStandardInput(char *buffer, size_t size, size_t &got) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 100) <= 0)
    return InputRead::Nothing;
  const ssize_t n = read(STDIN_FILENO, buffer, size);
  // A hang-up also wakes poll; read then returns 0.
  if (n <= 0)
    return InputRead::End;
  got = static_cast<size_t>(n);
  return InputRead::Data;
}

} // namespace quelvo::session
