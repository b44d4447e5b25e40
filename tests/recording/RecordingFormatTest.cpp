// The sample coding and the header, checked against the host library's own
// conversion and against EDFlib.
#include "EdfFormat.h"
#include "SampleCoding.h"
#include "protocol/Frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace quelvo;
using namespace quelvo::recording;

TEST(SampleCoding, InvertsTheLibraryConversionOfEveryCode) {
  for (int raw = RAW_MIN; raw <= RAW_MAX; ++raw) {
    const auto code = static_cast<uint16_t>(raw);
    ASSERT_EQ(MicrovoltsToRaw(Channel::Eeg, quelvo::RawToEegMicrovolts(code)), raw);
    ASSERT_EQ(MicrovoltsToRaw(Channel::Emg, quelvo::RawToEmgMicrovolts(code)), raw);
  }
  EXPECT_EQ(MicrovoltsToRaw(Channel::Eeg, 0.0), RAW_ZERO);
  EXPECT_EQ(MicrovoltsToRaw(Channel::Eeg, 1e9), RAW_MAX);
  EXPECT_EQ(MicrovoltsToRaw(Channel::Emg, -1e9), RAW_MIN);
  EXPECT_EQ(MicrovoltsToRaw(Channel::Emg, std::nan("")), RAW_ZERO);
}

// A reader scales codes with the header's 8-character physical range; its
// values must round back to the code and stay close to the library's.
TEST(SampleCoding, HeaderRangeKeepsReadersWithinAFractionOfAStep) {
  for (Channel channel : {Channel::Eeg, Channel::Emg}) {
    const double min = std::strtod(PhysicalMinimumField(channel).c_str(), nullptr);
    const double max = std::strtod(PhysicalMaximumField(channel).c_str(), nullptr);
    const double step = RawToMicrovolts(channel, 1) - RawToMicrovolts(channel, 0);
    double worst = 0;
    for (int raw = RAW_MIN; raw <= RAW_MAX; ++raw) {
      const double read = min + raw * (max - min) / RAW_MAX;
      const auto code = static_cast<uint16_t>(raw);
      const double sdk = channel == Channel::Eeg ? quelvo::RawToEegMicrovolts(code)
                                                 : quelvo::RawToEmgMicrovolts(code);
      worst = std::max(worst, std::abs(read - sdk) / step);
      ASSERT_EQ(std::lround((read - min) / (max - min) * RAW_MAX), raw);
    }
    EXPECT_LT(worst, 0.01) << "largest deviation in steps";
    std::printf("%s: header range %s..%s uV, largest deviation %.5f of a step\n",
                channel == Channel::Eeg ? "EEG" : "EMG", PhysicalMinimumField(channel).c_str(),
                PhysicalMaximumField(channel).c_str(), worst);
  }
}

TEST(EdfHeader, RefusesTextsTheFormatCannotHold) {
  struct Case {
    std::string patient;
    std::string recording;
    bool ok;
  } const cases[] = {
      {"", "", true},
      {"Jane Doe", "sleep lab 2", true},
      {"J\xC3\xBCrgen", "", false}, // not ASCII
      {"", "tab\there", false},
      {"", "line\nbreak", false},
      {std::string(74, 'p'), "", true},
      {std::string(75, 'p'), "", false},
      {"", std::string(38, 'r'), true},
      {"", std::string(39, 'r'), false},
  };
  for (const Case &c : cases) {
    HeaderInfo info;
    info.texts.patient = c.patient;
    info.texts.recording = c.recording;
    info.equipment = "Quelvo_v2.0.1.3";
    EXPECT_EQ(!CheckHeaderText(info).has_value(), c.ok) << c.patient << "|" << c.recording;
    if (c.ok) {
      EXPECT_EQ(BuildHeader(info, 1).size(), HeaderSize());
    }
  }
}

TEST(EdfHeader, AnnotationTextCannotBreakTheListFormat) {
  const std::string tal = EncodeTal(12.5, 3,
                                    std::string("a\x14"
                                                "b\x15"
                                                "c\0d",
                                                7));
  EXPECT_EQ(tal, std::string("+12.5\x15"
                             "3\x14"
                             "a b c d\x14\0",
                             17));
  EXPECT_EQ(EncodeTal(0, -1, "x"), std::string("+0\x14x\x14\0", 6));
}

// EDF+ texts are UTF-8, or MNE-Python refuses the whole file: what is not
// becomes U+FFFD, one for each maximal part of a sequence (as Python's
// decoder with errors="replace" does).
TEST(EdfHeader, AnnotationTextIsValidUtf8) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\xE3\x83\x9E\xE3\x83\xBC\xE3\x82\xAB\xE3\x83\xBC",
       "\xE3\x83\x9E\xE3\x83\xBC\xE3\x82\xAB\xE3\x83\xBC"},
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R},                 // overlong
      {"\xED\xA0\x80", R + R + R},         // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R}, // past U+10FFFF
      {"x\xE3\x83", "x" + R},              // cut short at the end
      {"\xE3\x83y", R + "y"},              // cut short inside
      {"\x80\xBF", R + R},                 // stray continuation bytes
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(EncodeTal(0, -1, in), "+0\x14" + out + std::string("\x14\0", 2)) << in;
}
