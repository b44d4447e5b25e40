#pragma once

// A recording in progress: frames of the measurement become one-second data
// records of an EDF+ (or BDF+) file, events become annotations, and a writer
// thread checkpoints the file about once a second.
#include "EdfFormat.h"
#include "EventTexts.h"
#include "FrameSequence.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quelvo::recording {

class CheckpointFile;
struct Snapshot;

struct RecordingOptions {
  FileKind kind = FileKind::Edf;
  bool overwrite = false;
  HeaderTexts texts;
  std::string receiverVersion;
  std::string receiverSerial;
  std::chrono::milliseconds checkpointInterval{1000};
  // Updates the one file in place, as on file systems that cannot exchange
  // names; for tests of that path.
  bool inPlace = false;
};

struct RecordingStats {
  long frames = 0;        // frames written
  long missingFrames = 0; // seconds that never arrived, written as 0 uV
  long repeatedFrames = 0;
  long records = 0;
  long long fileBytes = 0; // of the last checkpoint
  // Seconds more that the free space of the file's disk holds; -1 unknown.
  long long secondsLeft = -1;
  int measuringState = -1; // of the last frame
  bool failed = false;
};

class Recorder {
public:
  using Clock = std::chrono::steady_clock;

  // Creates the file (see CheckpointFile); nothing is written before the
  // first frame. Returns null with a reason.
  static std::unique_ptr<Recorder> Open(const std::string &path, const RecordingOptions &options,
                                        std::string &error);
  // Why the header cannot hold the options' texts, or nothing when it can.
  static std::optional<std::string> Check(const RecordingOptions &options);
  ~Recorder();
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // A frame as the host library hands it out: its extended number, the
  // measuring state and 2 x 128 samples in microvolts (EEG, then EMG).
  void AppendFrame(int32_t msgId, int measuringState, const float *microvolts,
                   Clock::time_point arrival = Clock::now());
  void AppendFrame(int32_t msgId, int measuringState, const RecordSamples &samples,
                   Clock::time_point arrival = Clock::now());
  // An annotation at the end of the data so far, in the current second's
  // record; false when it has no room left there (about 470 bytes a second)
  // or the recording has ended.
  bool Annotate(const std::string &text);
  // A marker made at `now` (see MarkerOnset.h); false where Annotate would
  // refuse it, before the first frame, and while data is missing.
  bool Mark(const std::string &text, Clock::time_point now = Clock::now());
  // The receiver reported 5 s of silence (once per silence).
  void NoteSilence();
  void NoteTransmitterReset();

  RecordingStats Stats() const;
  // Why the recording failed; empty while it is fine.
  std::string Error() const;
  // Ends the recording: the end annotation, a last checkpoint, the spare
  // removed. True when everything was written.
  bool Close();

private:
  struct Record {
    RecordSamples samples;
    std::vector<std::string> tals;
    size_t talBytes = 0;
    uint64_t version = 0;
  };

  Recorder() = default;
  void Append(int32_t msgId, int measuringState, const RecordSamples &samples, bool damaged,
              Clock::time_point arrival);
  static HeaderInfo Header(const RecordingOptions &options);
  void AddRecord(const RecordSamples &samples);
  void AddAnnotation(double onset, double duration, const std::string &text);
  bool AddHostAnnotation(double onset, const std::string &text);
  void PlacePending();
  double EndOfData() const { return static_cast<double>(m_records); }
  Snapshot TakeSnapshot() const;
  void WriterLoop();
  void Fail(const std::string &error);
  // Seconds more that the disk holds, every copy growing; -1 unknown.
  long long SecondsLeft() const;

  RecordingOptions m_options;
  HeaderInfo m_header;
  std::unique_ptr<CheckpointFile> m_file;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_closing = false;
  bool m_dirty = false;
  std::string m_error;
  FrameSequence m_frames; // arrivals in seconds of Clock
  long m_records = 0;
  std::deque<Record> m_recent; // records from m_recentBase on
  long m_recentBase = 0;
  std::deque<std::string> m_pending; // annotation lists not yet in a record
  uint64_t m_nextVersion = 1;
  RecordingStats m_stats;
  std::thread m_writer;
};

} // namespace quelvo::recording
