// The sleep library's rules on hand-made scorings whose figures are worked
// out here, its errors on broken files, and its EDF+ files as EDFlib reads
// them back.
#include "Agreement.h"
#include "Consensus.h"
#include "NightFigures.h"
#include "ScoringFiles.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace quelvo::sleep;
namespace fs = std::filesystem;

namespace {

// Splits on white space and turns each token into a stage, so epoch k is the k-th token counted
// from 0. An empty string gives no epochs, which a later test uses to start from a bare scoring.
std::vector<Stage> Stages(const std::string &tokens) {
  std::istringstream in(tokens);
  std::vector<Stage> stages;
  // The optional from StageFromToken is dereferenced unchecked, so only tokens the library knows
  // may stand in these strings. Unknown tokens are tested through files instead.
  for (std::string token; in >> token;)
    stages.push_back(*StageFromToken(token));
  return stages;
}

// Epochs last 30 s, so token k covers the seconds from 30k to 30k + 30, and both lights are
// seconds on the same scale. The start only matters where clock time does: when scorings are
// paired or a file's start is checked.
Scoring Night(const std::string &tokens, std::optional<CivilTime> start = {},
              std::optional<double> lightsOff = {}, std::optional<double> lightsOn = {}) {
  Scoring scoring;
  scoring.stages = Stages(tokens);
  scoring.start = start;
  scoring.lightsOff = lightsOff;
  scoring.lightsOn = lightsOn;
  return scoring;
}

// Gives each test a directory of its own, named by process and test, so that tests running side by
// side cannot see each other's files. Some tests count the directory's entries, so nothing else
// may be put there.
class SleepFiles : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("sleep_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same process number would spoil those counts.
    // Removing a path that does not exist is no error.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string &name) const { return (m_dir / name).string(); }
  // Written in binary so that the line ends in the content, "\n" or "\r\n", reach the reader
  // unchanged. The temporary stream closes at the end of its statement, so the file is complete
  // when its path is returned.
  std::string Text(const std::string &name, const std::string &content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  // An annotation-only EDF+ file (or one with a second of one signal).
  std::string Edf(const std::string &name,
                  const std::vector<std::tuple<double, double, std::string>> &annotations,
                  int seconds = 0) const {
    // With no seconds the file has no signal at all and holds its annotations alone. With some it
    // looks like a recording, which changes what the reader says when stages are missing.
    const int handle =
        edfopen_file_writeonly(Path(name).c_str(), EDFLIB_FILETYPE_EDFPLUS, seconds ? 1 : 0);
    // An ASSERT would not compile here, as it returns without a value from a function that must
    // return a string.
    EXPECT_GE(handle, 0);
    edf_set_startdatetime(handle, 2026, 12, 15, 23, 0, 0);
    // The signal's parameters must be set before the first samples are written. Each pass of the
    // loop then writes one record of 128 samples, which is one second.
    if (seconds) {
      edf_set_samplefrequency(handle, 0, 128);
      edf_set_physical_maximum(handle, 0, 100);
      edf_set_physical_minimum(handle, 0, -100);
      edf_set_digital_maximum(handle, 0, 32767);
      edf_set_digital_minimum(handle, 0, -32768);
      edf_set_label(handle, 0, "EEG Ch1");
      std::vector<double> zeros(128, 0.0);
      for (int s = 0; s < seconds; ++s)
        edfwrite_physical_samples(handle, zeros.data());
    }
    // EDFlib takes these times in units of 100 microseconds, so an onset of 12.5 s is passed as
    // 125000. A negative duration becomes -1, EDFlib's mark for an annotation without one.
    for (const auto &[onset, duration, text] : annotations)
      edfwrite_annotation_utf8(handle, std::llround(onset * 10000),
                               duration < 0 ? -1 : std::llround(duration * 10000), text.c_str());
    // The file is finished only by closing it, so this has to come before anyone reads the path.
    edfclose_file(handle);
    return Path(name);
  }
  fs::path m_dir;
};

// A figure that the definitions say does not exist.
constexpr double NONE = -1;

// One night and the figures expected of it. The expected values use NONE where a figure has no
// meaning, which works because no real figure here is negative.
struct FiguresCase {
  const char *name;
  const char *stages;
  // All in seconds from the start of the scoring. The first two go into the scoring itself, the
  // last two are passed to ComputeFigures as the caller's options.
  std::optional<double> scoringOff, scoringOn, optionOff, optionOn;
  // lights off (s), lights on (s), TIB, SOL, TST, SPT, WASO, SE, REM latency
  std::array<double, 9> times;
  // The first five follow the order of STAGES, and the loop below indexes both alike. The unscored
  // minutes come last, at index 5.
  std::array<double, 6> minutes;  // W, N1, N2, N3, R, unscored
  // Wake has no share of the sleep time, so entry s belongs to STAGES[s + 1].
  std::array<double, 4> percents; // N1, N2, N3, R of TST
  int awakenings;
};

// Comparing with NONE exactly is sound, since the value is copied and never calculated. The ASSERT
// keeps an empty optional from being dereferenced and leaves only this helper, so the caller goes
// on to the next figure.
void ExpectFigure(const std::optional<double> &actual, double expected, const char *what) {
  if (expected == NONE) {
    EXPECT_FALSE(actual.has_value()) << what;
  } else {
    ASSERT_TRUE(actual.has_value()) << what;
    EXPECT_NEAR(*actual, expected, 1e-9) << what;
  }
}

} // namespace

TEST(NightFigures, FollowTheDefinitionsOnHandMadeNights) {
  // The plain night sleeps 3 minutes: half a minute of N1 is a sixth of that, or third / 2, and
  // one minute of R is a third.
  const double third = 100.0 / 3;
  const FiguresCase cases[] = {
      // Sleep from epoch 2 (60 s) to the end of epoch 8 (270 s); one wake
      // epoch inside; REM from 210 s.
      {"plain night",
       "W W N1 N2 N2 W N2 R R W",
       {},
       {},
       {},
       {},
       {0, 300, 5, 1, 3, 3.5, 0.5, 60, 2.5},
       {2, 0.5, 1.5, 0, 1, 0},
       {third / 2, 50, 0, third},
       1},
      {"no sleep at all",
       "W W ? W",
       {},
       {},
       {},
       {},
       {0, 120, 2, NONE, 0, NONE, NONE, 0, NONE},
       {1.5, 0, 0, 0, 0, 0.5},
       {NONE, NONE, NONE, NONE},
       0},
      // Lights off at 45 s leaves epoch 1 out, lights on at 300 s epoch 10;
      // the unscored epoch 5 splits the wake into two awakenings.
      {"no REM, unscored inside, two wake runs",
       "? W N2 W W ? W N3 N2 ? W",
       {},
       {},
       45.0,
       300.0,
       {45, 300, 4.25, 0.25, 1.5, 3.5, 1.5, 1.5 / 4.25 * 100, NONE},
       {1.5, 0, 1, 0.5, 0, 1},
       {0, 2 * third, third, 0},
       2},
      {"the scoring's own lights",
       "N2 N2 W N1 N2 R R N2 W N2",
       90.0,
       240.0,
       {},
       {},
       {90, 240, 2.5, 0, 2.5, 2.5, 0, 100, 1},
       {0, 0.5, 1, 0, 1, 0},
       {20, 40, 0, 40},
       0},
      {"an option before the scoring's lights",
       "N2 N2 W N1 N2 R R N2 W N2",
       90.0,
       240.0,
       0.0,
       {},
       {0, 240, 4, 0, 3.5, 4, 0.5, 87.5, 2.5},
       {0.5, 0.5, 2, 0, 1, 0},
       {100 / 7.0, 400 / 7.0, 0, 200 / 7.0},
       1},
  };
  for (const FiguresCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Scoring scoring = Night(c.stages, {}, c.scoringOff, c.scoringOn);
    // An option wins over the scoring's own light, each side by itself. In the last case option 0
    // replaces 90 while lights on stays at 240: eight epochs make 4 minutes, seven of them asleep
    // make 3.5, and the efficiency is 87.5 %.
    const NightFigures f = ComputeFigures(scoring, c.optionOff, c.optionOn);
    EXPECT_DOUBLE_EQ(f.lightsOff, c.times[0]);
    EXPECT_DOUBLE_EQ(f.lightsOn, c.times[1]);
    EXPECT_NEAR(f.tibMinutes, c.times[2], 1e-9);
    // A night without sleep still has a total sleep time and an efficiency, both 0, but no
    // latency, sleep period or wake after onset. These must be absent and not 0, which would read
    // as falling asleep at once.
    ExpectFigure(f.solMinutes, c.times[3], "SOL");
    EXPECT_NEAR(f.tstMinutes, c.times[4], 1e-9);
    ExpectFigure(f.sptMinutes, c.times[5], "SPT");
    ExpectFigure(f.wasoMinutes, c.times[6], "WASO");
    EXPECT_NEAR(f.sePercent, c.times[7], 1e-9);
    ExpectFigure(f.remLatencyMinutes, c.times[8], "REM latency");
    for (size_t s = 0; s < STAGE_COUNT; ++s)
      EXPECT_NEAR(f.stageMinutes[s], c.minutes[s], 1e-9) << StageName(STAGES[s]);
    // Stages and unscored time count whole epochs inside the window, so their sum can be less than
    // the time in bed. With lights off at 45 s the epochs give 4 minutes of the 4.25, as the 15 s
    // up to the next epoch belong to none.
    EXPECT_NEAR(f.unscoredMinutes, c.minutes[5], 1e-9);
    for (size_t s = 0; s < 4; ++s)
      ExpectFigure(f.stagePercent[s], c.percents[s], StageName(STAGES[s + 1]));
    // Wake counts only between the first and the last sleep. The plain night has wake at epochs 0
    // and 1, at 5 and at 9, yet only epoch 5 is an awakening.
    EXPECT_EQ(f.awakenings, c.awakenings);
  }
}

TEST(NightFigures, RefuseANightWithoutAWindow) {
  EXPECT_THROW(ComputeFigures(Night("? ?")), SleepError);
  // Lights on before lights off leaves no window, even though the epochs are scored.
  EXPECT_THROW(ComputeFigures(Night("W N2"), 60.0, 30.0), SleepError);
  // Lights given make a window even without a scored epoch.
  EXPECT_DOUBLE_EQ(ComputeFigures(Night("? ?"), 0.0, 60.0).tibMinutes, 1);
}

// A clock time earlier than the start means the next day. From 22:47:10, 23:00 is 12 min 50 s
// later, or 770 s, while 22:47:09 is one second short of a whole day, or 86399 s.
TEST(TimeOption, SecondsOrAClockTimeOnTheStartsDayOrTheNext) {
  const CivilTime start{2026, 12, 15, 22, 47, 10};
  struct Case {
    const char *text;
    double seconds; // NaN: refused
  };
  // NaN marks a refusal because 0 is a valid answer, given for the start time itself. NaN is not
  // equal even to itself, hence the isnan below.
  const double refused = std::nan("");
  const Case cases[] = {
      {"5400", 5400},     {"12.5", 12.5},     {"23:00", 770},       {"23:00:30", 800},
      {"01:15", 8870},    {"22:47:10", 0},    {"22:47:09", 86399},  {"24:00", refused},
      {"7:5", 29870},     {"-3", refused},    {"abc", refused},     {"12:60", refused},
      {"-6:-1", refused}, {"+6:00", refused}, {"1:2:3:4", refused}, {"", refused}};
  for (const Case &c : cases) {
    std::string error;
    const auto seconds = ParseTimeOption(c.text, start, error);
    if (std::isnan(c.seconds)) {
      EXPECT_FALSE(seconds) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    } else {
      ASSERT_TRUE(seconds) << c.text << ": " << error;
      EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.text;
    }
  }
  std::string error;
  // Without a start a clock time cannot be turned into seconds, and the message has to name what
  // is missing.
  EXPECT_FALSE(ParseTimeOption("23:00", std::nullopt, error));
  EXPECT_NE(error.find("start time"), std::string::npos) << error;
}

TEST(Agreement, CountsPairsByClockTimeAndLeavesUnscoredOut) {
  const Scoring reference = Night("W N1 N2 N2 ? R", CivilTime{2026, 12, 15, 23, 0, 0});
  // Starts one epoch later: its epoch 0 pairs with the reference's epoch 1.
  Scoring other = Night("N1 N2 N3 W R W", CivilTime{2026, 12, 15, 23, 0, 30});
  const Agreement a = Compare(reference, other);
  // Pairs: N1/N1, N2/N2, N2/N3, ?/W (left out), R/R.
  EXPECT_EQ(a.epochs, 4);
  EXPECT_DOUBLE_EQ(*a.agreementPercent, 75);
  // Rows are the reference's stages and columns the other's: the reference said N2 where the other
  // said N3.
  EXPECT_EQ(a.confusion[2][3], 1);
  EXPECT_EQ(a.confusion[4][4], 1);
  // Observed 0.75; chance (1*1 + 2*1 + 1*1) / 16 = 0.25; kappa 2/3.
  EXPECT_NEAR(*a.kappa, 2.0 / 3, 1e-12);
  // No counted pair holds W. The reference's W comes before the other scoring starts, one W of the
  // other meets an unscored epoch, and its last lies past the reference's end. F1 is then absent,
  // not 0.
  EXPECT_FALSE(a.f1[0].has_value());
  // N2 is agreed on once, with two N2 in the reference and one in the other: 2 * 1 / (2 + 1).
  EXPECT_NEAR(*a.f1[2], 2.0 / 3, 1e-12);

  // Ten seconds is no whole number of epochs, so no epoch of one scoring lines up with one of the
  // other.
  other.start = CivilTime{2026, 12, 15, 23, 0, 10};
  EXPECT_THROW(Compare(reference, other), SleepError);
}

// Scorers 2 and 4 have the same soft agreement, 25/42, but summed as doubles
// in epoch order scorer 2's comes out a bit lower: equal values must keep
// the order given.
TEST(Panel, EqualSoftAgreementsKeepTheirOrderWhateverTheRounding) {
  const std::vector<Scoring> panel = {
      Night("W R N3 N2 N2 W N3 R N2 N2 N3 R R N1"),
      Night("N1 N2 N3 N2 N2 N2 N2 W N2 N1 N2 N1 N2 N1"),
      Night("N1 W N2 N2 N2 N2 N2 N2 N2 W N3 R N2 N2"),
      Night("N1 R N3 R N3 W R R N2 N2 N3 R N3 N1"),
      Night("N2 W N3 N3 N1 N2 N3 R R W N3 N1 R N1"),
  };
  // In each epoch a scorer earns the number of others who gave the same label, divided by the
  // votes of the others' most frequent label. Scorer 2 earns seven full points, two halves and one
  // third, 25/3 in all, and over 14 epochs that is 25/42.
  const Panel judged = JudgePanel(panel);
  // Compared for exact equality on purpose: a difference in the last bit would be enough to swap
  // the two ranks.
  EXPECT_EQ(judged.scorers[1].softAgreement, judged.scorers[3].softAgreement);
  EXPECT_NEAR(judged.scorers[1].softAgreement, 25.0 / 42, 1e-15);
  std::vector<int> ranks;
  for (const PanelScorer &s : judged.scorers)
    ranks.push_back(s.rank);
  // Equal scorers do not share a rank. Scorers 2 and 4 take ranks 3 and 4 in panel order, and a
  // rounding error against scorer 2 would turn them round.
  EXPECT_EQ(ranks, (std::vector<int>{1, 3, 2, 4, 5}));
}

// Epoch 5 is a 2-2-1 vote where the top-ranked scorer gave the single vote:
// the consensus takes that scorer's label, as the published evaluation does.
TEST(Panel, ATieGoesToTheTopRankedScorersLabelEvenOutsideTheTie) {
  const std::vector<Scoring> panel = {
      Night("W W W W W R W W W W"),   Night("W N1 W W W N2 W W W W"),
      Night("W W N1 W W N2 W W W W"), Night("W W W N1 W N3 W W W W"),
      Night("W W W W N1 N3 W W W W"),
  };
  const Panel judged = JudgePanel(panel);
  EXPECT_EQ(judged.scorers[0].rank, 1);
  // The first scorer earns full points in nine epochs and nothing in epoch 5, so 0.9. Each of the
  // others loses one point for a lone label and half a point in epoch 5, which leaves 0.85.
  EXPECT_NEAR(judged.scorers[0].softAgreement, 0.9, 1e-15);
  // In epochs 1 to 4 the lone label is outvoted four to one. Only epoch 5 needs the ranking, and
  // there R wins with a single vote.
  EXPECT_EQ(judged.consensus.stages, Stages("W W W W W R W W W W"));
}

// The expected text is a part of the message that mostly starts at the file's name, since the
// directory before it differs from run to run. The cases share one directory, so each uses a file
// name of its own.
TEST_F(SleepFiles, BrokenFilesAreRefusedWithTheFaultNamed) {
  struct Case {
    const char *name;
    std::function<std::string()> make;
    const char *expected;
  };
  const Case cases[] = {
      {"unknown token", [&] { return Text("a.txt", "W\nN2\nX\n"); },
       "a.txt: line 3: unknown stage \"X\""},
      {"empty", [&] { return Text("e.txt", ""); }, "e.txt: empty file"},
      {"blank lines only", [&] { return Text("b.txt", "\n  \n"); }, "b.txt: empty file"},
      {"CSV without the columns", [&] { return Text("h.csv", "a,b\n1,W\n"); },
       "h.csv: line 1: a CSV header"},
      {"CSV unknown stage", [&] { return Text("s.csv", "epoch,stage\n1,W\n2,Q\n"); },
       "s.csv: line 3: unknown stage \"Q\""},
      {"CSV overlap", [&] { return Text("o.csv", "onset,duration,stage\n0,60,W\n30,30,N2\n"); },
       "o.csv: line 3 overlaps line 2 (epoch 2)"},
      {"CSV off the grid", [&] { return Text("g.csv", "onset,duration,stage\n15,30,W\n"); },
       "g.csv: line 2 does not start on the 30-s epoch grid (onset 15 s)"},
      {"CSV short line", [&] { return Text("f.csv", "onset,duration,stage\n0,30\n"); },
       "f.csv: line 2: has 2 fields where the header names 3"},
      {"EDF unknown stage",
       [&] {
         // Annotations are numbered from 1 in the messages, so the bad one is number 2.
         return Edf("u.edf", {{0, 30, "Sleep stage W"}, {30, 30, "Sleep stage 5"}});
       },
       "u.edf: annotation 2 \"Sleep stage 5\" at 30 s names no known sleep stage"},
      {"EDF overlap",
       [&] {
         // The first annotation covers epochs 1 to 3, counted from 1, and the second starts at 60
         // s, in epoch 3.
         return Edf("v.edf", {{0, 90, "Sleep stage W"}, {60, 30, "Sleep stage N1"}});
       },
       "v.edf: annotation 2 \"Sleep stage N1\" at 60 s overlaps annotation 1 \"Sleep stage W\" "
       "at 0 s (epoch 3)"},
      {"EDF duration off the grid",
       [&] {
         // 45 s is one and a half epochs.
         return Edf("d.edf", {{0, 45, "Sleep stage W"}});
       },
       "d.edf: annotation 1 \"Sleep stage W\" at 0 s does not last a whole number of 30-s "
       "epochs (45 s)"},
      {"EDF without stages",
       [&] {
         return Edf("n.edf", {{5, -1, "Lights off"}});
       },
       "n.edf: holds no sleep stage annotation"},
      {"a recording without its scoring",
       [&] {
         // The same lone annotation as in the case before, but beside a minute of signal. The
         // message then also names the scoring file expected next to the recording.
         return Edf("night.edf", {{5, -1, "Lights off"}}, 60);
       },
       "night.scoring.edf does not exist, and it holds no sleep stage annotation itself)"},
      {"EDF cut short",
       [&] {
         std::string path = Edf("t.edf", {{0, 30, "Sleep stage W"}}, 4);
         // The header is left as it was and still counts 4 records, while the last 300 bytes of
         // them are gone.
         fs::resize_file(path, fs::file_size(path) - 300);
         return path;
       },
       "t.edf: truncated: the header promises 4 data records"},
      {"EDF header only", [&] { return Text("x.edf", std::string("0       ") + "garbage"); },
       "x.edf: not an EDF or BDF file (shorter than an EDF header)"},
      {"missing", [&] { return Path("none.txt"); }, "none.txt: cannot be opened"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    try {
      ReadScoring(path);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "read without an error";
    } catch (const quelvo::edf::EdfError &error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

TEST_F(SleepFiles, ReadsEveryFormatToTheSameEpochs) {
  const std::vector<Stage> expected = Stages("W N1 N2 N3 N3 ? R W");
  // Older and looser spellings: stage 4 is read as N3, REM as R, a small w as W, and the blank
  // line at the end adds no epoch.
  const std::string text = Text("t.txt", "W\n1\nN2\n3\n4\n?\nREM\nw\n\n");
  // Epochs count from 1, and number 6 is left out: the gap must become an unscored epoch, not move
  // the later ones forward. The lines end in "\r\n".
  const std::string byEpoch = Text("e.csv", "epoch,stage\r\n1,W\r\n2,N1\r\n3,N2\r\n4,N3\r\n"
                                            "5,N3\r\n7,R\r\n8,W\r\n");
  // The row of 60 s fills two epochs and M, for movement, reads as unscored. The lights row lies
  // off the 30-s grid and inside another row, which is allowed because it is no stage.
  const std::string byOnset = Text("o.csv", "onset,duration,stage\n0,30,W\n30,30,N1\n60,30,N2\n"
                                            "90,60,Sleep stage 4\n150,30,M\n180,30,R\n210,30,W\n"
                                            "100,0,Lights off\n");
  // A stage without a duration lasts one epoch, as N2 at 60 s does. Lights are known whatever
  // their capitals, and an annotation that is neither a stage nor lights does not disturb the
  // epochs.
  const std::string edf = Edf("s.edf", {{0, 30, "Sleep stage W"},
                                        {30, 30, "Sleep stage 1"},
                                        {60, -1, "Sleep stage N2"},
                                        {90, 60, "Sleep stage 3"},
                                        {150, 30, "Movement time"},
                                        {180, 30, "Sleep stage R"},
                                        {210, 30, "Sleep stage W"},
                                        {12.5, -1, "Lights off"},
                                        {222, -1, "lights on"},
                                        {50, -1, "Recording start"}});
  for (const std::string &path : {text, byEpoch, byOnset, edf}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadScoring(path).stages, expected);
  }
  EXPECT_EQ(ReadScoring(byOnset).lightsOff, 100);
  const Scoring fromEdf = ReadScoring(edf);
  EXPECT_EQ(fromEdf.start, (CivilTime{2026, 12, 15, 23, 0, 0}));
  EXPECT_EQ(fromEdf.lightsOff, 12.5);
  EXPECT_EQ(fromEdf.lightsOn, 222);
  // Plain text has no place for a start time, so it stays absent.
  EXPECT_FALSE(ReadScoring(text).start.has_value());
}

TEST_F(SleepFiles, WritesAnEdfPlusFileThatEdflibReadsBack) {
  Scoring scoring =
      Night("W W N1 N2 N2 N2 ? ? R N3", CivilTime{2026, 12, 15, 22, 47, 10}, 95.5, 290.0);
  // Events: a spindle, an instant of the scorer's own (its separator
  // cannot stand in an annotation), an artefact, an arousal.
  scoring.events = {{12.25, 1.5, "Sleep spindle"},
                    {100, 0, "look\x14here"},
                    {150.5, 3, "BAD_artefact"},
                    {250.125, 4.5, "Arousal"}};
  const std::string path = Path("NIGHT.scoring.edf");
  // Something that is not an EDF file already stands at the path, and the write has to replace it
  // whole.
  std::ofstream(path) << "the old scoring";
  WriteScoringEdf(scoring, path);

  edf_hdr_struct header{};
  ASSERT_EQ(edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS), 0);
  EXPECT_EQ(header.filetype, EDFLIB_FILETYPE_EDFPLUS);
  EXPECT_EQ(header.edfsignals, 0);
  EXPECT_EQ(header.startdate_year, 2026);
  EXPECT_EQ(header.starttime_hour, 22);
  EXPECT_EQ(header.starttime_minute, 47);
  EXPECT_EQ(header.starttime_second, 10);
  // Its records span the ten epochs: a viewer shows the whole night.
  EXPECT_EQ(header.file_duration, 300LL * EDFLIB_TIME_DIMENSION);
  std::vector<std::tuple<double, double, std::string>> read;
  for (long long n = 0; n < header.annotations_in_file; ++n) {
    edf_annotation_struct a{};
    ASSERT_EQ(edf_get_annotation(header.handle, static_cast<int>(n), &a), 0);
    // A missing duration is noted as -1, to tell it from a real length. The event of 0 s is
    // expected to come back this way.
    read.emplace_back(static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION,
                      a.duration_l < 0 ? -1.0
                                       : static_cast<double>(a.duration_l) / EDFLIB_TIME_DIMENSION,
                      a.annotation);
  }
  edfclose_file(header.handle);
  // Tuples sort by onset first, so the comparison does not depend on the order in which stages,
  // lights and events were written.
  std::sort(read.begin(), read.end());
  // A run of equal stages is one annotation: the three N2 epochs from 90 s become one of 90 s.
  // Unscored epochs are written too, as "Sleep stage ?".
  const std::vector<std::tuple<double, double, std::string>> expected = {
      {0, 60, "Sleep stage W"},   {12.25, 1.5, "Sleep spindle"}, {60, 30, "Sleep stage N1"},
      {90, 90, "Sleep stage N2"}, {95.5, -1, "Lights off"},      {100, -1, "look here"},
      {150.5, 3, "BAD_artefact"}, {180, 60, "Sleep stage ?"},    {240, 30, "Sleep stage R"},
      {250.125, 4.5, "Arousal"},  {270, 30, "Sleep stage N3"},   {290, -1, "Lights on"}};
  EXPECT_EQ(read, expected);

  const Scoring back = ReadScoring(path);
  EXPECT_EQ(back.stages, scoring.stages);
  EXPECT_EQ(back.start, scoring.start);
  EXPECT_EQ(back.lightsOff, scoring.lightsOff);
  EXPECT_EQ(back.lightsOn, scoring.lightsOn);
  // The separator comes back as a space, the one change the file makes. The event's missing
  // duration is read as 0 again, so the rest must match exactly.
  scoring.events[1].text = "look here";
  EXPECT_EQ(back.events, scoring.events);
  // An event before the start has no place in an EDF+ file.
  scoring.events.push_back({-2, 1, "Arousal"});
  // The write is refused, and the file from the first write must still be there with its four
  // events.
  EXPECT_THROW(WriteScoringEdf(scoring, path), SleepError);
  EXPECT_EQ(ReadScoring(path).events.size(), 4u);
  // Nothing but the scoring is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(SleepFiles, AScoringFileSpansItsNightWhateverItsAnnotations) {
  // 22 hours in four runs of stages, and lights on past the last epoch.
  Scoring scoring = Night("", CivilTime{2026, 12, 15, 20, 0, 0}, 0.0, 79300.0);
  // Four runs of 660 epochs are 2640 epochs, or 79200 s, so lights on comes 100 s after the last
  // of them.
  for (const Stage stage : {Stage::W, Stage::N2, Stage::R, Stage::W})
    scoring.stages.insert(scoring.stages.end(), 660, stage);
  const std::string path = Path("DAY.scoring.edf");
  WriteScoringEdf(scoring, path);
  edf_hdr_struct header{};
  ASSERT_EQ(edfopen_file_readonly(path.c_str(), &header, EDFLIB_READ_ALL_ANNOTATIONS), 0);
  // 79300 s in 30-s records: 2644 of them.
  EXPECT_EQ(header.file_duration, 79320LL * EDFLIB_TIME_DIMENSION);
  // Four runs of stages and two lights. So few annotations must not shorten a file of 2644
  // records.
  EXPECT_EQ(header.annotations_in_file, 6);
  edfclose_file(header.handle);
  // The records added to reach lights on must not come back as further epochs.
  EXPECT_EQ(ReadScoring(path).stages, scoring.stages);
}

TEST_F(SleepFiles, AFailedWriteLeavesTheOldFileAndNothingElse) {
  const std::string path = Path("NIGHT.scoring.edf");
  std::ofstream(path) << "the old scoring";
  const Scoring scoring = Night("W N1", {}, -5.0); // no file can hold lights before the start
  EXPECT_THROW(WriteScoringEdf(scoring, path), SleepError);
  // The directory does not exist, so this write fails on opening its file, while the one before
  // fails on what it was given.
  EXPECT_THROW(WriteScoringEdf(Night("W"), Path("missing/NIGHT.scoring.edf")), SleepError);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old scoring");
  // Only the old file may remain, with no half-written one beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Only the last extension is replaced, so "night.2026.bdf" keeps its ".2026". A dot in a
// directory's name is no extension, and a name without one just gets the ending added.
TEST(ScoringPath, BelongsToTheRecordingByName) {
  EXPECT_EQ(ScoringPathFor("/data/NIGHT.edf"), "/data/NIGHT.scoring.edf");
  EXPECT_EQ(ScoringPathFor("night.2026.bdf"), "night.2026.scoring.edf");
  EXPECT_EQ(ScoringPathFor("/data.d/NIGHT"), "/data.d/NIGHT.scoring.edf");
}
