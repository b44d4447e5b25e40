#include "Utf8Text.h"

namespace quelvo {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The bytes at `at` that form one valid sequence (`valid`), or else the
// longest start of one that is there (at least the first byte), which gives
// one U+FFFD: the replacement practice of the Unicode standard, as Python's
// and browsers' decoders follow it.
struct Sequence {
  size_t length;
  bool valid;
};

Sequence SequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return {1, true};
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF; // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0; // no overlong forms
    if (lead == 0xED)
      high = 0x9F; // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F; // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    const bool fits = at + i < text.size() && byte(at + i) >= (i == 1 ? low : 0x80) &&
                      byte(at + i) <= (i == 1 ? high : 0xBF);
    if (!fits)
      return {i, false};
  }
  return {length, true};
}

} // namespace

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Sequence sequence = SequenceAt(text, at);
    if (sequence.valid)
      valid.append(text.substr(at, sequence.length));
    else
      valid += REPLACEMENT;
    at += sequence.length;
  }
  return valid;
}

} // namespace quelvo
