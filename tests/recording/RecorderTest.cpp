// The recorder on real files, read back with EDFlib: the events of a
// measurement, crashes, write errors and what happens to existing files.
#include "Recorder.h"
#include "EdfReadBack.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

using namespace quelvo;
using namespace quelvo::recording;
using quelvo::test::ReadEdf;
using Clock = Recorder::Clock;
namespace fs = std::filesystem;

namespace {

// Distinct codes for every frame and sample, never a flat second.
RecordSamples Samples(int frame) {
  // Both factors of frame and i are odd, so the modulus of 16384 does not merge neighbouring
  // codes. Frame 4 starts its EEG at 4 * 997 + 1 = 3989 and frame 99 at 98704 % 16384 = 400, so a
  // record taken from the wrong frame shows up in the comparison.
  RecordSamples s;
  for (int i = 0; i < SAMPLES_PER_FRAME; ++i) {
    s.eeg[static_cast<size_t>(i)] = static_cast<uint16_t>((frame * 997 + i * 37 + 1) % 16384);
    s.emg[static_cast<size_t>(i)] = static_cast<uint16_t>((frame * 331 + i * 101 + 5) % 16384);
  }
  return s;
}

// A whole second at RAW_ZERO in both channels. It serves two ends: as input it stands for a
// damaged frame, and as expectation it is what a record written for a missing frame must hold.
RecordSamples Flat() {
  RecordSamples s;
  s.eeg.fill(RAW_ZERO);
  s.emg.fill(RAW_ZERO);
  return s;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own dir and the
// full listings from Entries() see no files of other tests.
class RecorderTest : public ::testing::Test {
protected:
  std::string Path(const std::string &name = "out.edf") const { return dir.Path(name); }
  // Lists bare names, so a forgotten spare shows up beside the recording. Directory order is
  // unspecified; the tests compare against one name or none, and a test expecting more would have
  // to sort first.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename());
    return names;
  }
  quelvo::test::TempDir dir;
};

// Checks record `index` of the read-back file against the given codes.
void ExpectRecord(const quelvo::test::EdfReadBack &back, long index, const RecordSamples &s) {
  EXPECT_TRUE(back.Holds(index, s.eeg, s.emg)) << "record " << index;
}

// One way of writing the file: its format, and whether checkpoints update it in place or exchange
// names with a spare.
struct Layout {
  FileKind kind;
  bool inPlace;
};

class RecorderSession : public RecorderTest, public ::testing::WithParamInterface<Layout> {};

// Every event of a measurement, in EDF+ and BDF+, with names exchanged at each
// checkpoint and with the one file updated in place.
TEST_P(RecorderSession, WritesFramesGapsAndEventsAsTheyHappened) {
  RecordingOptions options;
  options.kind = GetParam().kind;
  options.inPlace = GetParam().inPlace;
  options.texts.patient = "Jane Doe";
  options.texts.recording = "night 1";
  options.receiverVersion = "2.0.1.3";
  options.receiverSerial = "QVKRV30-42";
  // With an interval of zero no waiting time holds a checkpoint back, so a run of a few
  // milliseconds still goes through the checkpoint path of the layout under test.
  options.checkpointInterval = std::chrono::milliseconds(0);
  std::string error;
  auto recorder = Recorder::Open(Path(), options, error);
  ASSERT_TRUE(recorder) << error;

  // Arrival times are passed to AppendFrame rather than taken from the real clock, so the thirteen
  // seconds played here cost no waiting and the onsets come out exact.
  Clock::time_point t = Clock::now();
  // Moves the time on by one second for each call, also for the repeated frame 4. Calls therefore
  // look like a receiver delivering once a second, and the extra step before frame 4 makes its
  // two-second distance agree with the one number skipped.
  const auto frame = [&](int id, int state, const RecordSamples &s) {
    t += std::chrono::seconds(1);
    recorder->AppendFrame(id, state, s, t);
  };
  frame(0, 0, Samples(0));
  frame(1, 0, Samples(1));
  frame(2, 0, Samples(2));
  t += std::chrono::seconds(1); // frame 3 never arrives
  frame(4, 0, Samples(4));
  frame(4, 0, Samples(99)); // repeated: not written again
  frame(5, 0, Flat());      // damaged
  frame(6, 1, Samples(6));
  // The silence is noted between frames 7 and 8, when eight records exist. Its text and the one
  // for data received again therefore both have onset 8, the start of the next record.
  frame(7, 1, Samples(7));
  recorder->NoteSilence();
  recorder->NoteSilence(); // repeats of the notification are one silence
  frame(8, 1, Samples(8));
  recorder->NoteTransmitterReset();
  frame(9, 1, Samples(9));
  // From 9 to 5000 the numbers skip 5000 - 9 - 1 = 4990 frames, but one second passed. Filling
  // them would add over an hour of zeros that never happened, so the frame becomes the next
  // record, 10, and the jump is told in an annotation.
  frame(5000, 1, Samples(10)); // numbering jumps far beyond the second that passed
  frame(5001, 1, Samples(11));
  EXPECT_TRUE(recorder->Annotate("marker from the host"));
  // Twelve calls minus the repeated frame 4 give 11 frames; the damaged one counts among them. One
  // missing second is filled in, which makes 11 + 1 = 12 records.
  const RecordingStats stats = recorder->Stats();
  EXPECT_EQ(stats.frames, 11);
  EXPECT_EQ(stats.missingFrames, 1);
  EXPECT_EQ(stats.repeatedFrames, 1);
  EXPECT_EQ(stats.records, 12);
  ASSERT_TRUE(recorder->Close()) << recorder->Error();
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.edf"}) << "the spare is removed";

  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.fileType,
            options.kind == FileKind::Edf ? EDFLIB_FILETYPE_EDFPLUS : EDFLIB_FILETYPE_BDFPLUS);
  ASSERT_EQ(back.records, 12);
  // Maps each record to the Samples() argument it must hold; negative entries mean a flat second,
  // -1 for the missing frame 3 and -2 for the damaged frame 5. Frames 5000 and 5001 carry
  // Samples(10) and Samples(11) and sit at records 10 and 11.
  const int sources[] = {0, 1, 2, -1, 4, -2, 6, 7, 8, 9, 10, 11};
  for (long r = 0; r < 12; ++r)
    ExpectRecord(back, r, sources[r] >= 0 ? Samples(sources[r]) : Flat());
  for (size_t i = 0; i < back.eeg.size(); ++i) // physical values as the library's
    ASSERT_NEAR(back.eegUv[i], RawToMicrovolts(Channel::Eeg, back.eeg[i]), 0.001);
  // EDFlib shows the subfields with their spaces back.
  EXPECT_EQ(back.patientName, "Jane Doe");
  EXPECT_EQ(back.equipment, "Quelvo v2.0.1.3 SNQVKRV30-42");
  // This text comes back with its underscore and with more characters behind it, so just the first
  // eight are compared, including the space that ends the subfield.
  EXPECT_EQ(back.recordingAdditional.substr(0, 8), "night_1 ");

  // Onsets are in seconds from the start of the file, one record being one second. A duration of
  // -1 is what the reader gives for an annotation without one; the missing and the damaged second
  // each carry a duration of 1.
  struct Expected {
    double onset, duration;
    std::string text;
  } const expected[] = {
      {0, -1, "Recording start"},
      {0, -1, "Measuring state 0: 正常に受信しています"},
      {3, 1, MISSING_FRAMES_TEXT},
      {5, 1, DAMAGED_FRAME_TEXT},
      {6, -1, "Measuring state 1: 送信機バッテリーが残りわずかです"},
      {8, -1, "No data received (5 s of silence)"},
      {8, -1, "Data received again"},
      {9, -1, "Transmitter reset"},
      {10, -1, "Frame numbering jumped by 4990 frames in 1.0 s; not filled"},
      {12, -1, "marker from the host"},
      {12, -1, "Recording end"},
  };
  // This has to stop the test on a mismatch, since the loop indexes back.annotations by the
  // expected count and would read past the end of a shorter list.
  ASSERT_EQ(back.annotations.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(back.annotations[i].text, expected[i].text);
    EXPECT_DOUBLE_EQ(back.annotations[i].onset, expected[i].onset) << expected[i].text;
    EXPECT_DOUBLE_EQ(back.annotations[i].duration, expected[i].duration) << expected[i].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RecorderSession,
                         ::testing::Values(Layout{FileKind::Edf, false},
                                           Layout{FileKind::Bdf, false},
                                           Layout{FileKind::Edf, true}),
                         [](const auto &info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them unique; the three layouts become EdfExchanged,
                           // BdfExchanged and EdfInPlace.
                           return std::string(info.param.kind == FileKind::Edf ? "Edf" : "Bdf") +
                                  (info.param.inPlace ? "InPlace" : "Exchanged");
                         });

// A gap as long as the silence before it is filled, however long.
TEST_F(RecorderTest, FillsALongGapWhenTheTimeReallyPassed) {
  std::string error;
  auto recorder = Recorder::Open(Path(), {}, error);
  ASSERT_TRUE(recorder) << error;
  const Clock::time_point t = Clock::now();
  // The first number seen is 10, yet it becomes record 0: numbering counts from the first frame,
  // and nothing is filled in before it.
  recorder->AppendFrame(10, 0, Samples(0), t);
  // 611 - 10 - 1 = 600 frames are missing and 601 seconds passed, so number and time agree. The
  // file gets 1 + 600 + 1 = 602 records, with this frame in record 601.
  recorder->AppendFrame(611, 0, Samples(1), t + std::chrono::seconds(601));
  ASSERT_TRUE(recorder->Close());
  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.records, 602);
  ExpectRecord(back, 300, Flat());
  ExpectRecord(back, 601, Samples(1));
  // The whole gap is one annotation from second 1 over 600 seconds, not one for each filled
  // record, which would be 600 of them.
  const auto missing = back.With(MISSING_FRAMES_TEXT);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].onset, 1);
  EXPECT_EQ(missing[0].duration, 600);
}

// EDF+'s subfields as a reader such as EDFlib parses them, and labels of
// type and site, from which readers infer the signal types.
TEST_F(RecorderTest, HeaderHoldsThePatientSubfieldsTechnicianAndSites) {
  // The sex is given as F and the birthdate in year-month-day form; EDFlib returns them as
  // "Female" and "29 feb 1980". The date is a leap day, so the check for existing days is passed
  // here too.
  RecordingOptions options;
  options.texts.patientCode = "S01";
  options.texts.patientSex = "F";
  options.texts.patientBirthdate = "1980-02-29";
  options.texts.patient = "Jane Doe";
  options.texts.technician = "A Tech";
  options.texts.recording = "eyes closed";
  options.texts.eegSite = "Fpz-Cz";
  options.texts.emgSite = "Chin";
  std::string error;
  auto recorder = Recorder::Open(Path(), options, error);
  ASSERT_TRUE(recorder) << error;
  recorder->AppendFrame(0, 0, Samples(0));
  ASSERT_TRUE(recorder->Close());
  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.patientCode, "S01");
  EXPECT_EQ(back.sex, "Female");
  EXPECT_EQ(back.birthdate, "29 feb 1980");
  EXPECT_EQ(back.patientName, "Jane Doe");
  EXPECT_EQ(back.technician, "A Tech");
  // No receiver version or serial was set, so the equipment is the bare program name, without the
  // "v" and "SN" parts.
  EXPECT_EQ(back.equipment, "Quelvo");
  EXPECT_EQ(back.recordingAdditional.substr(0, 11), "eyes_closed");
  EXPECT_EQ(back.labels[0], "EEG Fpz-Cz");
  EXPECT_EQ(back.labels[1], "EMG Chin");

  // Without sites the labels are still typed.
  recorder = Recorder::Open(Path("plain2.edf"), {}, error);
  recorder->AppendFrame(0, 0, Samples(0));
  ASSERT_TRUE(recorder->Close());
  EXPECT_EQ(ReadEdf(Path("plain2.edf")).labels[0], "EEG Ch1");
  EXPECT_EQ(ReadEdf(Path("plain2.edf")).labels[1], "EMG Ch2");
}

TEST_F(RecorderTest, RefusesHeaderTextsEdfCannotHold) {
  // Each case spoils one field of otherwise default options, so a refusal can come from that field
  // alone. The site has 13 characters, which with "EEG " makes 17, one more than an EDF label
  // holds. A code of 75 leaves no room in the 80-character patient field for the three other
  // subfields, which need at least " X X X".
  struct Case {
    const char *what;
    std::function<void(RecordingOptions &)> set;
  } const cases[] = {
      {"sex", [](RecordingOptions &o) { o.texts.patientSex = "female"; }},
      {"no such day", [](RecordingOptions &o) { o.texts.patientBirthdate = "1981-02-29"; }},
      {"date form", [](RecordingOptions &o) { o.texts.patientBirthdate = "29.02.1980"; }},
      {"site length", [](RecordingOptions &o) { o.texts.eegSite = "0123456789abc"; }},
      {"empty site", [](RecordingOptions &o) { o.texts.emgSite = ""; }},
      {"not ASCII", [](RecordingOptions &o) { o.texts.technician = "J\xC3\xBCrgen"; }},
      {"code length", [](RecordingOptions &o) { o.texts.patientCode = std::string(75, 'c'); }},
  };
  for (const Case &c : cases) {
    RecordingOptions options;
    c.set(options);
    // Check and Open must agree: the same options are refused with the same text, and Open does so
    // before it creates a file. value_or keeps a case that is wrongly accepted from throwing, so
    // the remaining cases still run.
    const auto refused = Recorder::Check(options);
    EXPECT_TRUE(refused.has_value()) << c.what;
    std::string error;
    EXPECT_FALSE(Recorder::Open(Path(), options, error)) << c.what;
    EXPECT_EQ(error, refused.value_or("")) << c.what;
    EXPECT_FALSE(fs::exists(Path())) << c.what;
  }
  // The accepted side of the limits: 12 characters plus "EMG " fill the 16 of a label exactly, and
  // 2000 is a leap year although it is divisible by 100.
  RecordingOptions fine;
  fine.texts.emgSite = "0123456789ab";
  fine.texts.patientBirthdate = "2000-02-29";
  EXPECT_FALSE(Recorder::Check(fine).has_value());
}

// The spare beside the file adds to its name; the longest names still work.
TEST_F(RecorderTest, LongestFileNamesRecord) {
  // The name is exactly NAME_MAX bytes long with its extension, so a spare named by simply adding
  // to it could not be created.
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".edf";
  std::string error;
  auto recorder = Recorder::Open(Path(name), {}, error);
  ASSERT_TRUE(recorder) << error;
  recorder->AppendFrame(0, 0, Samples(0));
  recorder->AppendFrame(1, 0, Samples(1));
  ASSERT_TRUE(recorder->Close()) << recorder->Error();
  EXPECT_EQ(ReadEdf(Path(name)).records, 2);
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

// Both copies grow by a record a second: the room left counts that.
TEST_F(RecorderTest, TellsTheSecondsTheDiskHasRoomFor) {
  std::string error;
  auto recorder = Recorder::Open(Path(), {}, error);
  ASSERT_TRUE(recorder) << error;
  // f_bavail counts blocks of f_frsize bytes open to ordinary users. Dividing by two records a
  // second gives the seconds left. Free space can change between this reading and the recorder's
  // own, hence the tolerance of 5 percent plus 100 seconds.
  struct statvfs disk {};
  ASSERT_EQ(statvfs(dir.Path().c_str(), &disk), 0);
  const double expected = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize) /
                          (2.0 * static_cast<double>(RecordSize(FileKind::Edf)));
  EXPECT_NEAR(static_cast<double>(recorder->Stats().secondsLeft), expected, expected * 0.05 + 100);
  recorder->Close();
}

TEST_F(RecorderTest, NeverOverwritesUnlessAskedAndThenOnlyOnceDataIsThere) {
  { std::ofstream(Path()) << "keep"; }
  // Reads the file anew on each call, so the same check can be repeated after every step.
  const auto content = [&] {
    std::ifstream in(Path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string error;
  EXPECT_FALSE(Recorder::Open(Path(), {}, error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(content(), "keep");

  // With overwrite set, the old content must outlast both Open and a Close without frames. It is
  // replaced once a recording with data exists, so a measurement that never starts costs the user
  // nothing.
  RecordingOptions overwrite;
  overwrite.overwrite = true;
  auto recorder = Recorder::Open(Path(), overwrite, error);
  ASSERT_TRUE(recorder) << error;
  EXPECT_EQ(content(), "keep") << "untouched before the first checkpoint";
  recorder->Close();
  EXPECT_EQ(content(), "keep") << "a recording without frames replaces nothing";
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.edf"});

  recorder = Recorder::Open(Path(), overwrite, error);
  recorder->AppendFrame(0, 0, Samples(0));
  ASSERT_TRUE(recorder->Close());
  EXPECT_EQ(ReadEdf(Path()).records, 1);

  // A new name with nothing recorded leaves nothing behind.
  recorder = Recorder::Open(Path("new.edf"), {}, error);
  ASSERT_TRUE(recorder) << error;
  EXPECT_TRUE(fs::exists(Path("new.edf"))) << "the name is reserved";
  recorder->Close();
  EXPECT_FALSE(fs::exists(Path("new.edf")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.edf"});
}

TEST_F(RecorderTest, RefusesAnnotationsThatCannotFitARecord) {
  std::string error;
  auto recorder = Recorder::Open(Path(), {}, error);
  // An annotation has to fit into one record: 600 characters exceed its room, 400 fit. The second
  // is taken although no frame has come yet, and after Close even a short text is refused.
  EXPECT_FALSE(recorder->Annotate(std::string(600, 'x')));
  EXPECT_TRUE(recorder->Annotate(std::string(400, 'x')));
  recorder->Close();
  EXPECT_FALSE(recorder->Annotate("after the end"));
}

// A host's annotations take the current second's room or are refused, so
// none is lost at the end, and the end's own annotation always fits.
TEST_F(RecorderTest, AnnotationsBeyondASecondsRoomAreRefusedNotLost) {
  std::string error;
  auto recorder = Recorder::Open(Path(), {}, error);
  // Keeps exactly the texts for which Annotate returned true; these are a promise, and every one
  // must be found in the file.
  std::vector<std::string> taken;
  int refused = 0;
  const auto annotateSome = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The running number makes each text unique, so finding one proves that this very annotation
      // was kept. A text is 66 or 67 bytes long, so ten of them need over 660 bytes, more than the
      // room of a second, and some must be refused.
      const std::string text =
          "note " + std::to_string(taken.size() + refused) + std::string(60, '.');
      if (recorder->Annotate(text))
        taken.push_back(text);
      else
        ++refused;
    }
  };
  annotateSome(10); // before the first frame
  recorder->AppendFrame(0, 0, Samples(0));
  annotateSome(10);
  recorder->AppendFrame(1, 0, Samples(1));
  annotateSome(10);
  ASSERT_TRUE(recorder->Close());
  EXPECT_GE(taken.size(), 8u) << "about 470 bytes a second";
  EXPECT_GT(refused, 0);
  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.records, 2);
  for (const std::string &text : taken)
    EXPECT_TRUE(back.Has(text)) << text;
  EXPECT_TRUE(back.Has("Recording end"));
  EXPECT_TRUE(back.Has("Measuring state 0: 正常に受信しています"));
}

// A marker lands at its true moment: the end of the newest frame's second,
// plus the frame's age and its transfer on the line (a frame arrives after
// its second has ended); none while a frame is over half a second late.
TEST_F(RecorderTest, MarkersLandAtTheirMoment) {
  std::string error;
  auto recorder = Recorder::Open(Path(), {}, error);
  const Clock::time_point t0 = Clock::now();
  const auto at = [&](double seconds) {
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  // Without a frame there is no second to measure from, so a marker has no place in the file and
  // is refused.
  EXPECT_FALSE(recorder->Mark("before any frame", t0));
  recorder->AppendFrame(0, 0, Samples(0), at(0));
  struct Case {
    const char *text;
    double now;
    bool taken;
    double onset;
  };
  // 7800 / 38400 = 0.203125 s, added to each expected onset below.
  const double transfer = 780 * 10 / 38400.0;
  // Frame 0 arrives at 0.0 and its second ends at 1 in the file. A marker at 0.3 thus lands at 1 +
  // 0.3 + 0.203 = 1.503. At 1.2 the next frame is 0.2 s late, still within the half second
  // allowed, and the marker lands at 2.403.
  const std::vector<Case> first{{"at once", 0.0, true, 1 + transfer},
                                {"into the second", 0.3, true, 1.3 + transfer},
                                {"late frame", 1.2, true, 2.2 + transfer}};
  // Frame 1 arrives at 1.0 and ends at 2. At 1.75 its age is 0.75, which gives 2.75 plus the
  // transfer. At 2.8 the frame due at 2.0 is 0.8 s late, so the marker is refused.
  const std::vector<Case> later{
      {"after frame 1", 1.75, true, 2.75 + transfer},
      {"in a silence", 2.8, false, 0},
  };
  // Frame 3 arrives at 4.0 and, with frame 2 filled in, its record ends at 4. A marker 0.1 s later
  // lands at 4.1 plus the transfer.
  const std::vector<Case> afterGap{{"after the gap", 4.1, true, 4.1 + transfer}};
  std::vector<Case> all;
  // Cases must be played between the right AppendFrame calls, because an onset depends on the
  // newest frame at that moment. They are gathered in `all` and checked after Close, when the file
  // is complete.
  const auto play = [&](const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      EXPECT_EQ(recorder->Mark(c.text, at(c.now)), c.taken) << c.text;
      all.push_back(c);
    }
  };
  play(first);
  recorder->AppendFrame(1, 0, Samples(1), at(1.0));
  play(later);
  recorder->AppendFrame(3, 0, Samples(3), at(4.0)); // frame 2 missing: written as zeros
  play(afterGap);
  ASSERT_TRUE(recorder->Close());
  EXPECT_FALSE(recorder->Mark("after the end", at(4.2)));

  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.error, 0);
  ASSERT_EQ(back.records, 4);
  for (const Case &c : all) {
    const auto found = back.With(c.text);
    // Refused markers must be absent from the file, taken ones present once. The assertion also
    // guards found[0] below.
    ASSERT_EQ(found.size(), c.taken ? 1u : 0u) << c.text;
    if (c.taken) {
      EXPECT_NEAR(found[0].onset, c.onset, 1e-4) << c.text;
    }
  }
}

TEST_F(RecorderTest, AFileRemovedWhileRecordingEndsTheRecordingWithAClearError) {
  RecordingOptions options;
  options.checkpointInterval = std::chrono::milliseconds(0);
  std::string error;
  auto recorder = Recorder::Open(Path(), options, error);
  recorder->AppendFrame(0, 0, Samples(0));
  // Waits up to 2 s for the first record to reach the file, so that the removal hits a recording
  // already under way and not one still waiting for its first checkpoint.
  for (int i = 0; i < 200 && ReadEdf(Path()).records < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::remove(Path());
  recorder->AppendFrame(1, 0, Samples(1));
  // The failure must surface at Close at the latest, and the removed name must not come back: the
  // directory is empty afterwards.
  EXPECT_FALSE(recorder->Close());
  EXPECT_NE(recorder->Error().find("removed"), std::string::npos) << recorder->Error();
  EXPECT_TRUE(Entries().empty()) << "the spare is removed";
}

// A child process records under a file-size limit: the write error ends the
// recording, and what was written stays readable.
TEST_F(RecorderTest, AWriteErrorKeepsWhatWasWrittenReadable) {
  // Room for the header and exactly five records, so frames 0 to 4 fit and frame 5 is the one that
  // fails.
  const size_t limit = HeaderSize() + 5 * RecordSize(FileKind::Edf);
  // The limit holds for a whole process, so it is set in a child; the test itself can still write
  // its own output and read the file afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with
    // EFBIG, whose text "File too large" is looked for below.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    RecordingOptions options;
    options.checkpointInterval = std::chrono::milliseconds(0);
    std::string error;
    auto recorder = Recorder::Open(Path(), options, error);
    for (int i = 0; i < 100 && recorder->Error().empty(); ++i) {
      recorder->AppendFrame(i, 0, Samples(i));
      // Each frame is in the file before the next comes, so the limit falls
      // on the sixth record however slowly the writer runs.
      for (int wait = 0;
           wait < 1000 && recorder->Error().empty() && ReadEdf(Path()).records < i + 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool failed =
        !recorder->Close() && recorder->Error().find("File too large") != std::string::npos;
    // _exit skips destructors and exit handlers, so the child neither cleans up the fixture it
    // shares with the parent nor goes on running the remaining tests. The result travels in the
    // exit status.
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the recording did not report the write error";
  const auto back = ReadEdf(Path());
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.records, 5);
  for (long r = 0; r < back.records; ++r)
    ExpectRecord(back, r, Samples(static_cast<int>(r)));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.edf"});
}

// Killed at a random moment, a recording holds every frame appended up to 2 s
// before the kill, and the file opens.
TEST_F(RecorderTest, SurvivesSigkillAtAnyMoment) {
  std::mt19937 random(std::random_device{}());
  // The moment of the kill is random, so several runs cover different points between checkpoints;
  // each has its own file.
  for (int run = 0; run < 4; ++run) {
    const std::string path = Path("kill" + std::to_string(run) + ".edf");
    // The child reports through the pipe when each frame was appended. The data stays readable
    // after its death, unlike anything kept in the child's own memory.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      std::string error;
      auto recorder = Recorder::Open(path, {}, error);
      // Runs until it is killed. Frames come every 20 ms instead of every second, which puts many
      // appends around each checkpoint. The time is sent after AppendFrame returns, so a reported
      // frame was really handed over.
      for (int i = 0;; ++i) {
        recorder->AppendFrame(i, 0, Samples(i));
        const int64_t at = Clock::now().time_since_epoch().count();
        if (write(pipeFds[1], &at, sizeof at) != sizeof at)
          _exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // The parent must give up its copy of the write end, or the read loop below would wait forever
    // instead of seeing the end of the pipe once the child is dead.
    close(pipeFds[1]);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(2500, 4500)(random)));
    kill(child, SIGKILL);
    const auto killedAt = Clock::now();
    // Once the child is reaped nothing writes to the file or the pipe any more, so both can be
    // read to their end. At most about 225 times of 8 bytes wait in the pipe, too few to fill it
    // and block the child.
    waitpid(child, nullptr, 0);
    std::vector<Clock::time_point> appended;
    int64_t at = 0;
    while (read(pipeFds[0], &at, sizeof at) == sizeof at)
      appended.emplace_back(Clock::duration(at));
    close(pipeFds[0]);
    // Killed 3 s after the start, for example, a child that appended every 20 ms owes the frames
    // of its first second, about 50. Later ones may be in the file or not, so the record count is
    // checked against a range.
    long due = 0; // frames appended at least 2 s before the kill
    while (due < static_cast<long>(appended.size()) &&
           appended[static_cast<size_t>(due)] <= killedAt - std::chrono::seconds(2))
      ++due;

    const auto back = ReadEdf(path);
    ASSERT_EQ(back.error, 0) << "run " << run;
    EXPECT_GE(back.records, due) << "run " << run;
    EXPECT_LE(back.records, static_cast<long>(appended.size()));
    // Whatever was kept must be an unbroken run from frame 0 with the right samples; a record torn
    // by the kill would fail here.
    for (long r = 0; r < back.records; ++r)
      ExpectRecord(back, r, Samples(static_cast<int>(r)));
    EXPECT_TRUE(back.Has("Recording start"));
  }
}

} // namespace
