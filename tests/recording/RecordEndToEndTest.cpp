// quelvo-record against the simulated receiver, as a user runs it: the file
// read back with EDFlib and MNE-Python and compared with what was sent.
#include "ChildProgram.h"
#include "EdfReadBack.h"
#include "Recorder.h"
#include "SampleCoding.h"
#include "SimulatorOptions.h"
#include "TempDir.h"
#include "simulator/ReceiverSimulator.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace quelvo;
using namespace std::chrono_literals;
using receiver::ReceiverSimulator;
using receiver::SimulatorOptions;
using test::EdfReadBack;
using test::Outcome;
using test::ReadEdf;
namespace fs = std::filesystem;

namespace {

// quelvo-record as a child process on the given port map.
class Recorder : public test::ChildProgram {
public:
  // The size limit is for the test that makes a write fail; the others leave it at 0.
  Recorder(const std::string &comDir, std::vector<std::string> args, size_t limitBytes = 0)
      : ChildProgram(QUELVO_RECORD_PATH, comDir, std::move(args), {}, limitBytes) {}
};

// GoogleTest builds a new fixture for each test, so file names may repeat between tests. Within
// one test a loop has to remove its file itself.
class RecordEndToEnd : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return dir.Path(name); }
  test::TempDir dir;
};

// Record r of the file holds frame r as the simulator sent it, or 0 uV for a
// frame that was dropped or damaged.
void ExpectFramesAsSent(const ReceiverSimulator &sim, const EdfReadBack &back, long records) {
  // A failed ASSERT leaves only this helper, so the first record that differs ends the comparison
  // while the calling test goes on.
  receiver::ChannelRaw zeros;
  zeros.fill(RAW_ZERO);
  for (long r = 0; r < records; ++r) {
    // The record number serves as the frame number, which holds only if the file starts with frame
    // 0 and a lost frame still takes up its second.
    const auto sent = sim.Frame(static_cast<uint16_t>(r));
    if (!sent || sent->corrupted)
      ASSERT_TRUE(back.Holds(r, zeros, zeros)) << "record " << r;
    else
      ASSERT_TRUE(back.Holds(r, sent->content.eeg, sent->content.emg)) << "record " << r;
  }
}

TEST_F(RecordEndToEnd, RecordsEveryFrameWithItsFaultsUntilTheTransmitterResets) {
  SimulatorOptions options = test::SimulatorOptions(4.0);
  // Each fault hits a different frame, so each can be found in the file at its own second.
  options.faults.drop = {3};
  options.faults.repeat = {5};
  options.faults.badChecksumEvery = 7; // frames 6 and 13
  options.faults.statusFrom = 9;       // battery low, confirmed from frame 12
  options.faults.statusA = 0x01;
  options.faults.resetAt = 16;
  ReceiverSimulator sim(options);
  sim.Start();
  const std::string file = Path("night.edf");
  Recorder recorder(sim.ComDir(), {"--patient", "Jane Doe", file});
  const Outcome run = recorder.Wait();
  EXPECT_EQ(run.status, 8) << run.output;
  EXPECT_NE(run.output.find("transmitter was reset"), std::string::npos) << run.output;
  EXPECT_EQ(sim.RequestLetters().back(), 'e') << "the measurement is stopped";

  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  // Frames 0 to 15, and those that came with the reset marker before the stop.
  ASSERT_GE(back.records, 16);
  // Of the first 16 records 3, 6 and 13 are zeros. Frame 5 was sent twice; had the repeat taken a
  // record of its own, everything after it would be shifted by one and fail here.
  ExpectFramesAsSent(sim, back, back.records);
  EXPECT_EQ(back.equipment, "Quelvo v2.0.1.3 SNQVKRV30-000000000042");
  ASSERT_EQ(back.With(quelvo::MISSING_FRAMES_TEXT).size(), 1u);
  // A record lasts one second, so the onset in seconds equals the number of the lost frame.
  EXPECT_EQ(back.With(quelvo::MISSING_FRAMES_TEXT)[0].onset, 3);
  ASSERT_EQ(back.With(quelvo::DAMAGED_FRAME_TEXT).size(), 2u);
  EXPECT_EQ(back.With(quelvo::DAMAGED_FRAME_TEXT)[0].onset, 6);
  EXPECT_EQ(back.With(quelvo::DAMAGED_FRAME_TEXT)[1].onset, 13);
  ASSERT_EQ(back.With("Measuring state 1: 送信機バッテリーが残りわずかです").size(), 1u);
  EXPECT_EQ(back.With("Measuring state 1: 送信機バッテリーが残りわずかです")[0].onset, 12);
  EXPECT_TRUE(back.Has("Transmitter reset"));
  EXPECT_TRUE(back.Has("Recording end"));

  // MNE-Python reads the same file: the same annotations, the same values.
  const std::string listing = Path("mne.txt");
  const std::string command =
      "/usr/bin/python3 " + std::string(QUELVO_MNE_READ) + " " + file + " > " + listing + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "MNE-Python could not read the file";
  // The listing is read in the order it was written: rate, sample count and names on the first
  // line, then the number of annotations, a line for each of them, and last a pair of values for
  // each sample.
  std::ifstream in(listing);
  double sfreq = 0;
  long samples = 0;
  std::string names;
  in >> sfreq >> samples;
  std::getline(in, names);
  EXPECT_EQ(sfreq, 128);
  EXPECT_EQ(samples, back.records * 128);
  EXPECT_EQ(names, " Ch1 Ch2 eeg emg") << "the types come from the labels";
  size_t annotations = 0;
  in >> annotations;
  // Drops the newline left behind the number; otherwise the first getline would return an empty
  // line in place of the first annotation.
  in.ignore();
  // The loop indexes EDFlib's annotations by MNE's count, so the two must agree before it starts.
  ASSERT_EQ(annotations, back.annotations.size());
  for (size_t i = 0; i < annotations; ++i) {
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    double onset = 0;
    fields >> onset;
    EXPECT_NEAR(onset, back.annotations[i].onset, 1e-4);
    // The text is what follows the last tab, so blanks inside it are kept.
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), back.annotations[i].text);
  }
  // The microvolts that one raw code is worth. The tolerance below is a hundredth of it, so a
  // sample that is off by a single code fails.
  const double steps[2] = {RawToMicrovolts(Channel::Eeg, 1) - RawToMicrovolts(Channel::Eeg, 0),
                           RawToMicrovolts(Channel::Emg, 1) - RawToMicrovolts(Channel::Emg, 0)};
  for (size_t i = 0; i < static_cast<size_t>(samples); ++i) {
    double eeg = 0, emg = 0;
    ASSERT_TRUE(in >> eeg >> emg) << "sample " << i;
    ASSERT_NEAR(eeg, RawToMicrovolts(Channel::Eeg, back.eeg[i]), 0.01 * steps[0]);
    ASSERT_NEAR(emg, RawToMicrovolts(Channel::Emg, back.emg[i]), 0.01 * steps[1]);
  }
}

TEST_F(RecordEndToEnd, ReplayedRecordingRecordsIdentically) {
  SimulatorOptions options = test::SimulatorOptions(8.0);
  // Frames 9 and 10 are lost in a row and must come out as one gap, while frame 2 makes a gap of
  // its own.
  options.faults.drop = {2, 9, 10};
  options.faults.badChecksumEvery = 5;
  ReceiverSimulator sim(options);
  sim.Start();
  const std::string first = Path("first.edf");
  ASSERT_EQ(Recorder(sim.ComDir(), {"--duration", "16", first}).Wait().status, 0);
  sim.Stop();

  SimulatorOptions replay = test::SimulatorOptions(8.0);
  // No faults are set for the replay, so the gaps and damaged seconds in the second file can only
  // come from the first.
  replay.replay = receiver::LoadReplay(first);
  ReceiverSimulator player(replay);
  player.Start();
  const std::string second = Path("second.edf");
  // The copy is written as BDF, so the comparison also shows that the raw codes do not depend on
  // the file format.
  ASSERT_EQ(Recorder(player.ComDir(), {"--bdf", "--duration", "16", second}).Wait().status, 0);

  const EdfReadBack a = ReadEdf(first), b = ReadEdf(second);
  ASSERT_EQ(a.records, 16);
  ASSERT_EQ(b.records, a.records);
  EXPECT_EQ(b.fileType, EDFLIB_FILETYPE_BDFPLUS);
  // Raw codes are compared rather than microvolts, so no rounding can hide or cause a difference.
  EXPECT_EQ(a.eeg, b.eeg);
  EXPECT_EQ(a.emg, b.emg);
  for (const char *text : {quelvo::MISSING_FRAMES_TEXT, quelvo::DAMAGED_FRAME_TEXT}) {
    // The sizes must match first, as the loop uses the same index in both lists.
    ASSERT_EQ(a.With(text).size(), b.With(text).size()) << text;
    for (size_t i = 0; i < a.With(text).size(); ++i) {
      EXPECT_EQ(a.With(text)[i].onset, b.With(text)[i].onset) << text;
      EXPECT_EQ(a.With(text)[i].duration, b.With(text)[i].duration) << text;
    }
  }
  EXPECT_EQ(a.With(quelvo::MISSING_FRAMES_TEXT).size(), 2u) << "seconds 2 and 9-10";
}

TEST_F(RecordEndToEnd, SigkillLeavesAReadableFile) {
  ReceiverSimulator sim(test::SimulatorOptions(4.0));
  sim.Start();
  const std::string file = Path("killed.edf");
  Recorder recorder(sim.ComDir(), {file});
  // Waits up to 500 times 20 ms, 10 s in all, until frame 12 has been sent. If it never comes, the
  // test goes on and the checks below decide.
  for (int i = 0; i < 500 && !sim.Frame(12); ++i)
    std::this_thread::sleep_for(20ms);
  recorder.Signal(SIGKILL);
  // A process ended by a signal is reported as 128 plus the signal's number, as shells do it: 137
  // for SIGKILL.
  EXPECT_EQ(recorder.Wait().status, 128 + SIGKILL);
  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  EXPECT_GE(back.records, 4) << "frames sent 2 s before the kill are in the file";
  // Being readable is not enough: whatever reached the file before the kill must also match the
  // frames sent.
  ExpectFramesAsSent(sim, back, back.records);
}

// A killed recorder leaves the port as a real one is left when its holder
// goes: the next recorder opens it without the simulator restarting.
TEST_F(RecordEndToEnd, TheNextRecorderOpensThePortAfterAKill) {
  SimulatorOptions options = test::SimulatorOptions(8.0);
  // Set from the simulator's log callback while this thread polls it, hence atomic. It is declared
  // before the simulator, which is destroyed first and so cannot call back into a flag that is
  // gone.
  std::atomic<bool> released{false};
  options.log = [&](const std::string &line) {
    if (line.find("exclusive flag") != std::string::npos)
      released = true;
  };
  ReceiverSimulator sim(options);
  sim.Start();
  Recorder killed(sim.ComDir(), {Path("killed.edf")});
  for (int i = 0; i < 500 && !sim.Frame(4); ++i)
    std::this_thread::sleep_for(20ms);
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait().status, 128 + SIGKILL);
  // A real port is free the moment its holder dies; the simulator notices
  // within a few of its steps.
  for (int i = 0; i < 100 && !released; ++i)
    std::this_thread::sleep_for(20ms);
  // A short complete recording shows that the port not only opens but also delivers data again.
  const Outcome next = Recorder(sim.ComDir(), {"--duration", "2", Path("next.edf")}).Wait();
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(ReadEdf(Path("next.edf")).records, 2);
}

// A receiver that goes silent (here its port vanishes) shows in the
// progress and ends the recording with its own status, never 0.
TEST_F(RecordEndToEnd, ASilentReceiverEndsTheRecordingWithItsOwnStatus) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool interrupt = false;
  } const cases[] = {
      {"the silence limit", {"--max-silence", "8"}},
      {"a duration that never fills", {"--duration", "15", "--max-silence", "8"}},
      {"Ctrl-C while silent", {"--markers"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorOptions options = test::SimulatorOptions(4.0);
    // Frames 0 to 5 arrive and then the port is gone, which gives the 6 s that the checks below
    // expect.
    options.faults.vanishAfter = 6;
    ReceiverSimulator sim(options);
    sim.Start();
    const std::string file = Path("silent.edf");
    // The cases share one name, and an output file that already exists is refused.
    fs::remove(file);
    std::vector<std::string> args = c.args;
    args.push_back(file);
    Recorder recorder(sim.ComDir(), args);
    if (c.interrupt) {
      std::this_thread::sleep_for(9s); // the library reports silence after 5 s
      recorder.Input("too late\n");
      // Gives the recorder time to read the line before the signal, so that the refusal of the
      // marker appears in the output.
      std::this_thread::sleep_for(500ms);
      recorder.Signal(SIGINT);
    }
    const Outcome run = recorder.Wait();
    // Ctrl-C also ends with 9 here, although a signal during a running stream gives 0: the status
    // tells that data had stopped.
    EXPECT_EQ(run.status, 9) << run.output;
    EXPECT_NE(run.output.find("NO DATA for"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the file holds 6 s"), std::string::npos) << run.output;
    if (c.interrupt) {
      EXPECT_NE(run.output.find("marker \"too late\" not recorded: no data for"), std::string::npos)
          << run.output;
    }
    const EdfReadBack back = ReadEdf(file);
    ASSERT_EQ(back.error, 0);
    // The silence adds no records: the file ends with the last frame received and only the
    // annotation tells of it.
    EXPECT_EQ(back.records, 6);
    EXPECT_TRUE(back.Has("No data received (5 s of silence)"));
    EXPECT_TRUE(back.Has("Recording end"));
  }
}

// The recorder held up (SIGSTOP) while the stream ends: the frames that
// waited in the port come together when it goes on, and every one of them
// reaches the file before the silence ends the recording.
TEST_F(RecordEndToEnd, FramesThatWaitedWhileTheRecorderWasHeldUpAreAllRecorded) {
  SimulatorOptions options = test::SimulatorOptions(8.0);
  // The stream is frames 0 to 23, so the file must end up with 24 records.
  options.faults.vanishAfter = 24;
  ReceiverSimulator sim(options);
  sim.Start();
  const std::string file = Path("held.edf");
  Recorder recorder(sim.ComDir(), {"--max-silence", "8", file});
  // Polls for up to 15 s (300 times 50 ms) and returns whether the frame was sent, so that the
  // caller chooses when to fail.
  const auto sent = [&](uint16_t n) {
    for (int i = 0; i < 300 && !sim.Frame(n); ++i)
      std::this_thread::sleep_for(50ms);
    return sim.Frame(n).has_value();
  };
  ASSERT_TRUE(sent(4));
  // SIGSTOP cannot be caught, so the recorder halts wherever it is and reads nothing until
  // SIGCONT.
  recorder.Signal(SIGSTOP);
  // The result is kept and checked only after SIGCONT; an ASSERT here would leave the test with
  // the child still stopped.
  const bool ended = sent(23);
  std::this_thread::sleep_for(1s);
  recorder.Signal(SIGCONT);
  ASSERT_TRUE(ended);
  const Outcome run = recorder.Wait();
  EXPECT_EQ(run.status, 9) << run.output; // the silence after the last frame
  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.records, 24) << run.output;
  ExpectFramesAsSent(sim, back, back.records);
  // Frames that came late but in order are not a gap, however long they waited.
  EXPECT_TRUE(back.With(quelvo::MISSING_FRAMES_TEXT).empty());
}

TEST_F(RecordEndToEnd, WarnsWhenTheDiskCannotHoldTheDuration) {
  ReceiverSimulator sim(test::SimulatorOptions(8.0));
  sim.Start();
  // Two channels of 128 two-byte samples are 512 bytes a second, so this duration would need more
  // than 500 TB.
  Recorder recorder(sim.ComDir(), {"--duration", "1e12", Path("long.edf")});
  for (int i = 0; i < 500 && !sim.Frame(2); ++i)
    std::this_thread::sleep_for(20ms);
  recorder.Signal(SIGINT);
  const Outcome run = recorder.Wait();
  // The warning does not stop anything: the recording runs until the interrupt and ends as a
  // normal one.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: the disk has room for only about"), std::string::npos)
      << run.output;
}

TEST_F(RecordEndToEnd, SigtermEndsTheRecordingCompletely) {
  ReceiverSimulator sim(test::SimulatorOptions(4.0));
  sim.Start();
  const std::string file = Path("stopped.edf");
  Recorder recorder(sim.ComDir(), {file});
  // Frame 8 is the ninth sent. The check below asks for 7 records, which leaves room for frames
  // still on their way when the signal comes.
  for (int i = 0; i < 500 && !sim.Frame(8); ++i)
    std::this_thread::sleep_for(20ms);
  recorder.Signal(SIGTERM);
  const Outcome run = recorder.Wait();
  // A requested stop counts as success, and the closing annotation and the stop request to the
  // receiver must still follow.
  EXPECT_EQ(run.status, 0) << run.output;
  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  EXPECT_GE(back.records, 7) << "frames received before the signal";
  ExpectFramesAsSent(sim, back, back.records);
  EXPECT_TRUE(back.Has("Recording end"));
  EXPECT_EQ(sim.RequestLetters().back(), 'e');
}

// The annotations (onset, text) as MNE-Python reads the file.
std::vector<std::pair<double, std::string>> MneAnnotations(const std::string &file,
                                                           const std::string &listing) {
  const std::string command =
      "/usr/bin/python3 " + std::string(QUELVO_MNE_READ) + " " + file + " > " + listing + " 2>&1";
  // EXPECT, because ASSERT returns without a value and does not compile in a function that returns
  // one.
  EXPECT_EQ(std::system(command.c_str()), 0) << "MNE-Python could not read the file";
  std::ifstream in(listing);
  std::string header;
  // The first line, with rate, sample count and channel names, is not needed here.
  std::getline(in, header);
  size_t count = 0;
  in >> count;
  in.ignore();
  std::vector<std::pair<double, std::string>> found;
  // Sample values follow the annotations, so the loop has to stop at the count. stod takes the
  // onset at the start of the line and ignores what comes after the number.
  for (std::string line; found.size() < count && std::getline(in, line);)
    found.emplace_back(std::stod(line), line.substr(line.rfind('\t') + 1));
  return found;
}

// Lines on standard input become annotations at the moment they arrive; a
// line too long for a second's room is refused and the recording goes on,
// also after the input ends. Bytes that are no UTF-8 become U+FFFD (MNE reads
// the file), an endless line is cut, and a last line without its newline
// counts.
TEST_F(RecordEndToEnd, MarkersFromStandardInputLandAtTheirMoment) {
  // Onsets are compared with the clock below, so a second of signal has to take a real second.
  ReceiverSimulator sim(test::SimulatorOptions(1.0));
  sim.Start();
  const std::string file = Path("marked.edf");
  Recorder recorder(sim.ComDir(), {"--markers", "--duration", "7", file});
  for (int i = 0; i < 1000 && !sim.Frame(1); ++i)
    std::this_thread::sleep_for(10ms);
  // The blanks around the text are trimmed: the file is searched for exactly "stim A".
  recorder.Input("  stim A \n\n");
  // Taken right after the line was handed over; both the distance to the second marker and the
  // absolute moment are measured from here.
  const auto first = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  // The short marker and the 600 characters come in the same write, so refusing the long one must
  // not cost the other.
  recorder.Input("stim B\n" + std::string(600, 'x') + "\n");
  const double apart =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  // Neither 0xFF nor 0xFE can occur in UTF-8, and each becomes its own U+FFFD, hence two of them
  // in the search below. The 3000 characters are past the 1024 byte cut, and the line after them
  // must still be recognised.
  recorder.Input("bin \xFF\xFE\n" + std::string(3000, 'y') + "\nstim C");
  recorder.Input("");
  const Outcome run = recorder.Wait();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("\"" + std::string(600, 'x') +
                            "\" not recorded: this second's room for annotations"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("marker lines over 1024 bytes are cut there"), std::string::npos)
      << run.output;
  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  EXPECT_EQ(back.records, 7) << "the end of the input did not end the recording";
  const auto a = back.With("stim A"), b = back.With("stim B");
  const auto binary = back.With("bin \xEF\xBF\xBD\xEF\xBF\xBD"), last = back.With("stim C");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(binary.size(), 1u);
  ASSERT_EQ(last.size(), 1u) << "the line without a newline was lost";
  // Checks the distance alone; a constant shift of both markers would pass here and is caught by
  // the absolute check further down.
  EXPECT_NEAR(b[0].onset - a[0].onset, apart, 0.15);
  // Absolute: the simulator queues frame k at the end of its second, so the
  // first sample was taken a second before frame 0 was queued.
  const auto frame0 = sim.Frame(0);
  ASSERT_TRUE(frame0.has_value());
  // Frame 0 is queued 1 s into the recording. A marker given 1.05 s after that belongs at 2.05 s.
  const double truth = std::chrono::duration<double>(first - frame0->queued).count() + 1.0;
  EXPECT_NEAR(a[0].onset, truth, 0.15) << "the marker is not at its true moment";
  const auto mne = MneAnnotations(file, Path("mne.txt"));
  for (const auto &mark : {a[0], b[0], binary[0], last[0]}) {
    const auto same =
        std::find_if(mne.begin(), mne.end(), [&](const auto &m) { return m.second == mark.text; });
    // The iterator is used on the next line, so a marker that MNE does not list ends the test
    // here.
    ASSERT_NE(same, mne.end()) << mark.text;
    EXPECT_NEAR(same->first, mark.onset, 1e-4);
  }
}

// quelvo-receiver-sim without options plays a receiver that quelvo-record
// measures with; the old kind, which it refuses, is an option.
TEST_F(RecordEndToEnd, TheSimulatorsDefaultReceiverIsOneWeMeasureWith) {
  // The options are built directly instead of through the test helper, since the simulator's own
  // defaults are what is tested; only the pace and the log are changed.
  SimulatorOptions options;
  options.framesPerSecond = 8;
  options.log = [](const std::string &) {};
  ReceiverSimulator sim(options);
  sim.Start();
  const Outcome run = Recorder(sim.ComDir(), {"--duration", "2", Path("default.edf")}).Wait();
  EXPECT_EQ(run.status, 0) << run.output;

  // Only the version differs from the run above, so the refusal can come from nothing else. Status
  // 5 is also the one for a refused model.
  options.version = "1.36";
  ReceiverSimulator old(options);
  old.Start();
  EXPECT_EQ(Recorder(old.ComDir(), {"--duration", "2", Path("old.edf")}).Wait().status, 5);
}

TEST_F(RecordEndToEnd, AWriteErrorEndsWithItsStatusAndAReadableFile) {
  ReceiverSimulator sim(test::SimulatorOptions(8.0));
  sim.Start();
  // The limit leaves room for the header and six records, so a later write has to fail long before
  // the 30 s are over.
  const std::string file = Path("full.edf");
  const size_t limit =
      recording::HeaderSize() + 6 * recording::RecordSize(recording::FileKind::Edf);
  const Outcome run = Recorder(sim.ComDir(), {"--duration", "30", file}, limit).Wait();
  EXPECT_EQ(run.status, 6) << run.output;
  EXPECT_NE(run.output.find("write error"), std::string::npos) << run.output;
  const EdfReadBack back = ReadEdf(file);
  ASSERT_EQ(back.error, 0);
  EXPECT_GE(back.records, 1);
  // More than six records cannot fit under the limit, and fewer are allowed.
  EXPECT_LE(back.records, 6);
  ExpectFramesAsSent(sim, back, back.records);
  // After a write error the receiver is still told to stop measuring.
  EXPECT_EQ(sim.RequestLetters().back(), 'e');
  // Counts the entries of the directory: the recording must be the only one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1) << "no spare left behind";
}

TEST_F(RecordEndToEnd, FailuresHaveTheirOwnExitStatus) {
  struct Case {
    const char *name;
    // Null where the simulator needs no change. Calling an empty std::function throws, so it is
    // tested before use.
    std::function<void(SimulatorOptions &)> setup;
    std::vector<std::string> extra;
    int status;
    bool existing = false;
    bool interrupt = false;
  } const cases[] = {
      {"refused device", [](SimulatorOptions &o) { o.model = "KRT30"; }, {}, 5},
      {"no answer", [](SimulatorOptions &o) { o.faults.silent = true; }, {}, 4},
      {"start refused", [](SimulatorOptions &o) { o.faults.nak = {'b'}; }, {}, 1},
      {"no port", nullptr, {"--port", "COM9"}, 3},
      {"output exists", nullptr, {}, 2, true},
      {"bad option", nullptr, {"--duration", "soon"}, 2},
      {"not ASCII", nullptr, {"--patient", "J\xC3\xBCrgen"}, 2},
      {"no such birth date", nullptr, {"--birthdate", "1999-02-29"}, 2},
      {"interrupted",
       [](SimulatorOptions &o) { o.faults.startWithoutStream = true; },
       {},
       7,
       false,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorOptions options = test::SimulatorOptions();
    if (c.setup)
      c.setup(options);
    ReceiverSimulator sim(options);
    sim.Start();
    const std::string file = Path("case.edf");
    // Clears what an earlier case may have left, so the check for the file's existence speaks for
    // this case alone.
    fs::remove(file);
    // Only this case starts with a file in place; it must still exist afterwards, and the output
    // must name the option that overrides the refusal.
    if (c.existing)
      std::ofstream(file) << "keep";
    std::vector<std::string> args = c.extra;
    args.push_back(file);
    Recorder recorder(sim.ComDir(), args);
    if (c.interrupt) {
      // Waits up to 4 s for the start request, so the interrupt falls after the start and before
      // any frame. An earlier signal would test a different phase.
      for (int i = 0; i < 200 && sim.RequestLetters().find('b') == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
      std::this_thread::sleep_for(300ms);
      recorder.Signal(SIGINT);
    }
    const Outcome run = recorder.Wait();
    EXPECT_EQ(run.status, c.status) << run.output;
    // A run that fails before its first frame leaves no new file and does not remove one that was
    // there.
    EXPECT_EQ(fs::exists(file), c.existing) << "no file without a frame";
    EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << "one hint, not the whole usage";
    if (c.existing) {
      EXPECT_NE(run.output.find("--force"), std::string::npos) << run.output;
    }
  }
}

} // namespace
