#pragma once

// Text from outside made valid UTF-8, as EDF+ annotations and LSL strings
// must be: what is not (stray continuation bytes, overlong forms,
// surrogates, code points past U+10FFFF, a sequence cut short) becomes
// U+FFFD, so that a marker is kept and every reader can read the file.
#include <string>
#include <string_view>

namespace quelvo {

std::string ValidUtf8(std::string_view text);

} // namespace quelvo
