// The EDF reader against EDFlib, the independent reader: every sample, every
// annotation and the start of a table of files, and the refusals that name
// the field at fault.
#include "EdfReader.h"
#include "EdfError.h"
#include "HandMadeEdf.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quelvo::edf::EdfError;
using quelvo::edf::EdfReader;

namespace {

class EdfFiles : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("quelvo-edf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string &name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

// Overwrites `text` at `at` in a file.
void Patch(const std::string &path, long at, const std::string &text) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(at);
  file << text;
}

// Random samples in signals of the given rates, 7 one-second records, with
// annotations, written by EDFlib (its annotation signal last). EDFlib writes
// only EDF+ and BDF+: a plain EDF or BDF is one without annotations whose
// header then says plain, its annotation signal left as data.
void WriteWithEdflib(const std::string &path, int type, const std::vector<int> &rates,
                     long long subsecond = 0) {
  const bool bdf = type == EDFLIB_FILETYPE_BDFPLUS || type == EDFLIB_FILETYPE_BDF;
  const bool plus = type == EDFLIB_FILETYPE_EDFPLUS || type == EDFLIB_FILETYPE_BDFPLUS;
  const int handle =
      edfopen_file_writeonly(path.c_str(), bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS,
                             static_cast<int>(rates.size()));
  ASSERT_GE(handle, 0);
  for (size_t s = 0; s < rates.size(); ++s) {
    const int signal = static_cast<int>(s);
    edf_set_samplefrequency(handle, signal, rates[s]);
    edf_set_physical_maximum(handle, signal, s == 1 ? 2.5 : 1000);
    edf_set_physical_minimum(handle, signal, s == 1 ? -2.5 : -1000);
    edf_set_digital_maximum(handle, signal, bdf ? 8388607 : 32767);
    edf_set_digital_minimum(handle, signal, bdf ? -8388608 : -32768);
    edf_set_physical_dimension(handle, signal, s == 1 ? "mV" : "uV");
    edf_set_label(handle, signal, s == 0 ? "EEG C3-M2" : s == 1 ? "EMG chin" : "EOG E1");
  }
  edf_set_startdatetime(handle, 2026, 12, 17, 23, 59, 58);
  if (subsecond)
    edf_set_subsecond_starttime(handle, static_cast<int>(subsecond));
  std::mt19937 random(static_cast<unsigned>(rates.size() * 7 + type));
  std::uniform_real_distribution<double> value(-0.9, 0.9);
  for (int second = 0; second < 7; ++second)
    for (size_t s = 0; s < rates.size(); ++s) {
      std::vector<double> samples(static_cast<size_t>(rates[s]));
      for (double &v : samples)
        v = value(random) * (s == 1 ? 2.5 : 1000);
      ASSERT_EQ(edfwrite_physical_samples(handle, samples.data()), 0);
    }
  if (plus) {
    edfwrite_annotation_utf8(handle, 0, -1, "Lights off");
    edfwrite_annotation_utf8(handle, 12500, 20000, "BAD_artefact");
    edfwrite_annotation_utf8(handle, 30000, 300000, "Sleep stage N2");
    edfwrite_annotation_utf8(handle, 55000, 0, "Kurzer Weckreiz \xc3\xa4");
  }
  ASSERT_EQ(edfclose_file(handle), 0);
  if (!plus)
    Patch(path, 192, std::string(44, ' '));
}

struct Expected {
  std::vector<std::string> labels;
  std::vector<double> rates;
  std::vector<std::vector<double>> samples; // microvolts
  std::vector<quelvo::edf::EdfAnnotation> annotations;
  quelvo::edf::CivilTime start;
  double fraction = 0;
};

// What EDFlib reads of a file; microvolts for signals in mV.
Expected ReadWithEdflib(const std::string &path) {
  edf_hdr_struct header{};
  EXPECT_EQ(edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS), 0) << path;
  Expected e;
  for (int s = 0; s < header.edfsignals; ++s) {
    const edf_param_struct &p = header.signalparam[s];
    std::string label = p.label;
    label.erase(label.find_last_not_of(' ') + 1);
    e.labels.push_back(label);
    e.rates.push_back(static_cast<double>(p.smp_in_datarecord) * EDFLIB_TIME_DIMENSION /
                      static_cast<double>(header.datarecord_duration));
    std::vector<double> v(static_cast<size_t>(p.smp_in_file));
    EXPECT_EQ(edfread_physical_samples(header.handle, s, static_cast<int>(v.size()), v.data()),
              static_cast<int>(v.size()));
    if (std::string(p.physdimension).rfind("mV", 0) == 0)
      for (double &x : v)
        x *= 1000;
    e.samples.push_back(std::move(v));
  }
  for (long long n = 0; n < header.annotations_in_file; ++n) {
    edf_annotation_struct a{};
    EXPECT_EQ(edf_get_annotation(header.handle, static_cast<int>(n), &a), 0);
    e.annotations.push_back(
        {static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION,
         a.duration_l < 0 ? -1.0 : static_cast<double>(a.duration_l) / EDFLIB_TIME_DIMENSION,
         a.annotation});
  }
  e.start = {header.startdate_year, header.startdate_month,  header.startdate_day,
             header.starttime_hour, header.starttime_minute, header.starttime_second};
  e.fraction = static_cast<double>(header.starttime_subsecond) / EDFLIB_TIME_DIMENSION;
  edfclose_file(header.handle);
  return e;
}

void ExpectReadAs(const EdfReader &file, const Expected &e, const std::string &name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(file.Signals(), static_cast<int>(e.labels.size()));
  EXPECT_EQ(file.Start(), e.start);
  EXPECT_NEAR(file.StartFraction(), e.fraction, 1e-9);
  for (int s = 0; s < file.Signals(); ++s) {
    const auto &expected = e.samples[static_cast<size_t>(s)];
    EXPECT_EQ(file.Label(s), e.labels[static_cast<size_t>(s)]);
    EXPECT_EQ(file.Rate(s), e.rates[static_cast<size_t>(s)]);
    ASSERT_EQ(file.Samples(s), expected.size());
    const std::vector<double> all = file.ReadSignal<double>(s);
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i)
      ASSERT_NEAR(all[i], expected[i], 1e-9 * std::max(1.0, std::abs(expected[i])))
          << "signal " << s << " sample " << i;
    // Any stretch reads as the same stretch of the whole.
    for (size_t from : {size_t{0}, size_t{37}, expected.size() - 1, expected.size() + 5}) {
      const std::vector<float> part = file.ReadSignal(s, from, 300);
      ASSERT_EQ(part.size(),
                from < expected.size() ? std::min<size_t>(300, expected.size() - from) : 0u);
      for (size_t i = 0; i < part.size(); ++i)
        ASSERT_EQ(part[i], static_cast<float>(all[from + i])) << "from " << from;
    }
  }
  ASSERT_EQ(file.Annotations().size(), e.annotations.size());
  for (size_t n = 0; n < e.annotations.size(); ++n) {
    const auto &got = file.Annotations()[n], &want = e.annotations[n];
    EXPECT_NEAR(got.onset, want.onset, 1e-7) << want.text;
    EXPECT_NEAR(got.duration, want.duration, 1e-7) << want.text;
    EXPECT_EQ(got.text, want.text);
  }
}

} // namespace

// Files of every kind EDFlib reads, read as EDFlib reads them.
TEST_F(EdfFiles, EveryFileReadsAsEdflibReadsIt) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> write;
  };
  std::vector<double> seconds(10);
  std::iota(seconds.begin(), seconds.end(), 0);
  const std::vector<Case> cases = {
      {"edfplus.edf",
       [](auto &p) {
         WriteWithEdflib(p, EDFLIB_FILETYPE_EDFPLUS, {128, 128});
       }},
      {"bdfplus.bdf",
       [](auto &p) {
         WriteWithEdflib(p, EDFLIB_FILETYPE_BDFPLUS, {100, 200});
       }},
      {"plain.edf",
       [](auto &p) {
         WriteWithEdflib(p, EDFLIB_FILETYPE_EDF, {256, 128, 64});
       }},
      {"plain.bdf", [](auto &p) { WriteWithEdflib(p, EDFLIB_FILETYPE_BDF, {100}); }},
      // The first sample 0.25 s after the header's second, and the clock
      // running into the next day.
      {"subsecond.edf",
       [](auto &p) {
         WriteWithEdflib(p, EDFLIB_FILETYPE_EDFPLUS, {128, 128}, 2500000);
       }},
      // The annotation signal first, as EDFlib never writes it.
      {"first.edf", [&](auto &p) { quelvo::test::WriteHandMadeEdf(p, seconds, "EDF+C"); }},
      // Plain EDF knows no annotation signal: its "EDF Annotations" is data.
      {"annotations-as-data.edf", [&](auto &p) { quelvo::test::WriteHandMadeEdf(p, seconds, ""); }},
      // A physical range upside down: inverted polarity, as amplifiers write it.
      {"inverted.edf",
       [](auto &p) {
         WriteWithEdflib(p, EDFLIB_FILETYPE_EDFPLUS, {128, 128});
         Patch(p, 256 + 3 * 104, "1000    2.5     ");
         Patch(p, 256 + 3 * 112, "-1000   -2.5    ");
       }},
  };
  for (const Case &c : cases) {
    const std::string path = Path(c.name);
    c.write(path);
    ExpectReadAs(EdfReader(path), ReadWithEdflib(path), c.name);
  }
}

// What EDFlib refuses but viewers must read: a header still being written
// (-1 records), fields without their padding's spaces where a writer left
// them short, and what lies beyond the promised records.
TEST_F(EdfFiles, LenientWhereNothingIsMisplaced) {
  const std::string good = Path("good.edf");
  WriteWithEdflib(good, EDFLIB_FILETYPE_EDFPLUS, {128, 128});
  const Expected expected = ReadWithEdflib(good);
  const auto copy = [&](const std::string &name) {
    fs::copy_file(good, Path(name));
    return Path(name);
  };
  const std::string writing = copy("writing.edf");
  Patch(writing, 236, "-1      ");
  ExpectReadAs(EdfReader(writing), expected, "records -1");
  const std::string trailing = copy("trailing.edf");
  std::ofstream(trailing, std::ios::binary | std::ios::app) << std::string(100, 'x');
  ExpectReadAs(EdfReader(trailing), expected, "bytes after the records");
  const std::string unpadded = copy("unpadded.edf");
  Patch(unpadded, 184, " 1024   "); // a header size with a leading blank
  ExpectReadAs(EdfReader(unpadded), expected, "leading blank");
}

// A file replaced by a rename while it is open is read whole as it was: the
// header and the records come from the one file opened.
TEST_F(EdfFiles, AFileReplacedWhileOpenIsReadAsItWas) {
  const std::string path = Path("night.edf");
  WriteWithEdflib(path, EDFLIB_FILETYPE_EDFPLUS, {128, 128});
  const Expected expected = ReadWithEdflib(path);
  const EdfReader file(path);
  const std::string other = Path("other.edf");
  WriteWithEdflib(other, EDFLIB_FILETYPE_BDFPLUS, {256});
  fs::rename(other, path);
  ExpectReadAs(file, expected, "replaced");
}

// An EDF+D file: records where their time-keeping puts them, NaN between,
// and the gaps listed; annotations in seconds from the first sample.
TEST_F(EdfFiles, DiscontinuousRecordsLieWhereTheirTimesPutThem) {
  const std::string path = Path("gaps.edf");
  quelvo::test::WriteHandMadeEdf(path, {10, 11, 15, 130, 131});
  const EdfReader file(path);
  EXPECT_EQ(file.Start(), (quelvo::edf::CivilTime{2026, 12, 16, 22, 30, 10}));
  ASSERT_EQ(file.Gaps().size(), 2u);
  EXPECT_EQ(file.Gaps()[0], std::make_pair(2.0, 5.0));
  EXPECT_EQ(file.Gaps()[1], std::make_pair(6.0, 120.0));
  ASSERT_EQ(file.Samples(0), 122u * 128);
  const std::vector<float> eeg = file.ReadSignal(0);
  const auto code = [](double t) {
    return 0.1 * static_cast<double>(std::lround(500 * std::sin(2 * M_PI * 2 * t)));
  };
  for (size_t i : {size_t{0}, size_t{255}, size_t{640}, size_t{15495}})
    EXPECT_NEAR(eeg[i], code(10 + static_cast<double>(i) / 128), 1e-4) << i;
  for (size_t i : {size_t{256}, size_t{639}, size_t{768}, size_t{15359}})
    EXPECT_TRUE(std::isnan(eeg[i])) << i;
  // A stretch across a gap's end: NaN, then the record after it.
  const std::vector<float> edge = file.ReadSignal(0, 5 * 128 - 2, 4);
  ASSERT_EQ(edge.size(), 4u);
  EXPECT_TRUE(std::isnan(edge[0]) && std::isnan(edge[1]));
  EXPECT_NEAR(edge[2], code(15), 1e-4);
  EXPECT_NEAR(edge[3], code(15 + 1.0 / 128), 1e-4);
  ASSERT_EQ(file.Annotations().size(), 1u);
  EXPECT_EQ(file.Annotations()[0].text, "BAD_movement");
  EXPECT_EQ(file.Annotations()[0].onset, 120);
  EXPECT_EQ(file.Annotations()[0].duration, 2);
}

// Records stamped by a clock: each placed to the nearest sample. A clock
// 100 ppm fast, a record stamped 11 us before the one before ends: no gap,
// no NaN. An overlap or a gap of half a sample period (3.9 ms at 128 Hz) or
// more is what it says.
TEST_F(EdfFiles, RecordsStampedByADriftingClockReadWhole) {
  std::vector<double> drifting;
  drifting.reserve(60);
  for (int r = 0; r < 60; ++r)
    drifting.push_back(r * 1.0001);
  drifting[30] -= 0.000111; // 11 us before record 30 ends
  const std::string path = Path("drift.edf");
  quelvo::test::WriteHandMadeEdf(path, drifting);
  const EdfReader file(path);
  EXPECT_TRUE(file.Gaps().empty());
  ASSERT_EQ(file.Samples(0), 60u * 128);
  const std::vector<float> eeg = file.ReadSignal(0);
  ASSERT_EQ(eeg.size(), 60u * 128);
  EXPECT_EQ(std::count_if(eeg.begin(), eeg.end(), [](float v) { return std::isnan(v); }), 0);
  // Record 50's samples are its own, where the records before it end.
  const auto code = [](double t) {
    return 0.1 * static_cast<double>(std::lround(500 * std::sin(2 * M_PI * 2 * t)));
  };
  EXPECT_NEAR(eeg[50 * 128 + 7], code(50 * 1.0001 + 7.0 / 128), 1e-4);

  // A real gap of 5 ms stays a gap, on the next sample.
  const std::string gap = Path("gap.edf");
  quelvo::test::WriteHandMadeEdf(gap, {0, 1, 2.005, 3.005});
  const EdfReader gapped(gap);
  ASSERT_EQ(gapped.Gaps().size(), 1u);
  EXPECT_NEAR(gapped.Gaps()[0].first, 2, 1e-9);
  EXPECT_NEAR(gapped.Gaps()[0].second, 2.005, 1e-9);
  EXPECT_EQ(gapped.Samples(0), 4u * 128 + 1);
  EXPECT_TRUE(std::isnan(gapped.ReadSignal(0)[256]));

  // An overlap of 10 ms is refused, naming the record.
  const std::string overlap = Path("overlap.edf");
  quelvo::test::WriteHandMadeEdf(overlap, {0, 1, 1.99, 2.99});
  try {
    EdfReader refused(overlap);
    ADD_FAILURE() << "an overlap of 10 ms read";
  } catch (const EdfError &error) {
    EXPECT_NE(std::string(error.what()).find("record 3 begins at 1.99"), std::string::npos)
        << error.what();
  }
}

// Refusals name the file, the field and the reason.
TEST_F(EdfFiles, RefusalsNameTheFieldAndTheReason) {
  const std::string good = Path("good.edf");
  WriteWithEdflib(good, EDFLIB_FILETYPE_EDFPLUS, {128, 128});
  // The annotation signal first, records of 60 + 2 x 256 bytes after a
  // header of 1024.
  const std::string handMade = Path("hand-made.edf");
  std::vector<double> seconds(4);
  std::iota(seconds.begin(), seconds.end(), 0);
  quelvo::test::WriteHandMadeEdf(handMade, seconds, "EDF+C");
  struct Case {
    const char *name;
    long at;
    std::string text;
    const char *message;
    bool handMade = false;
  };
  const std::vector<Case> cases = {
      {"version", 0, "1       ", "not an EDF or BDF file (its first bytes are no EDF version)"},
      {"count", 252, "x   ", "the header's number of signals reads \"x\": no finite number"},
      {"size", 184, "768     ", "a broken EDF header (its size, 768 bytes"},
      {"records", 236, "2.5     ", "the header's record count reads \"2.5\""},
      {"more records", 236, "9       ", "truncated: the header promises 9 data records"},
      {"duration", 244, "0       ", "the header's record duration reads \"0\""},
      {"date", 168, "31.13.xx", "the header's start date reads \"31.13.xx\": not dd.mm.yy"},
      {"no time", 176, "25.61.00", "the header's start time 25.61.00 is no time of day"},
      {"physical", 256 + 3 * 104, "-inf    ",
       R"(the header's physical minimum of signal "EEG C3-M2" reads "-inf": no finite number)"},
      {"samples", 256 + 3 * 216, "12.5    ",
       R"(the header's samples per record of signal "EEG C3-M2" reads "12.5")"},
      {"range", 256 + 3 * 120, "32767   ", "signal \"EEG C3-M2\" has no valid range"},
      // A continuous file whose record 3 says it lies a second later.
      {"time-keeping", 1024 + 2 * 572, "+3", "record 3 begins at 3", true},
      {"no time-keeping", 1024, "x", "record 1: an annotation list without its onset", true},
  };
  for (const Case &c : cases) {
    const std::string path = Path(std::string(c.name) + ".edf");
    fs::copy_file(c.handMade ? handMade : good, path);
    Patch(path, c.at, c.text);
    try {
      EdfReader file(path);
      ADD_FAILURE() << c.name << ": read";
    } catch (const EdfError &error) {
      const std::string what = error.what();
      EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
    }
  }
  try {
    EdfReader file(Path("missing.edf"));
    ADD_FAILURE() << "a missing file read";
  } catch (const EdfError &error) {
    EXPECT_NE(std::string(error.what()).find("cannot be opened"), std::string::npos);
  }
}
