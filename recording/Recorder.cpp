/*
 * Collects measurement frames as one-second records in memory and has a writer thread publish them
 * to disk. The appending and annotating methods work under m_mutex on the caller's thread and only
 * queue. WriterLoop takes a snapshot under the same mutex but releases it while Publish runs, so
 * callers do not wait for that write. Annotations pass through m_pending into the newest record of
 * m_recent, and m_dirty with m_wake tells the writer of new data. From the thread's start until
 * Close has joined it, only the writer uses m_file.
 */
#include "Recorder.h"

#include "CheckpointFile.h"
#include "DamagedFrame.h"
#include "MarkerOnset.h"
#include "MeasuringStateText.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quelvo::recording {
namespace {

// The equipment shares the header's 80-character recording field with the
// start date and the caller's remark.
constexpr size_t MAX_EQUIPMENT = 48;

// Room kept free in every record until the end, so that the end's
// annotation always fits the last one.
size_t EndReserve() { return EncodeTal(std::numeric_limits<int>::max(), -1, END_TEXT).size(); }

std::string Equipment(const RecordingOptions &options) {
  std::string text = "Quelvo";
  if (!options.receiverVersion.empty())
    text += "_v" + options.receiverVersion;
  if (!options.receiverSerial.empty())
    text += "_SN" + options.receiverSerial;
  // Where char is signed, bytes from 0x80 up are negative and fall to the first test; where it is
  // unsigned, the second catches them.
  for (char &c : text) // a subfield: printable ASCII, no spaces
    if (c <= 0x20 || c > 0x7E)
      c = '_';
  return text.substr(0, MAX_EQUIPMENT);
}

} // namespace

HeaderInfo Recorder::Header(const RecordingOptions &options) {
  return HeaderInfo{options.kind, {}, options.texts, Equipment(options)};
}

std::optional<std::string> Recorder::Check(const RecordingOptions &options) {
  return CheckHeaderText(Header(options));
}

std::unique_ptr<Recorder> Recorder::Open(const std::string &path, const RecordingOptions &options,
                                         std::string &error) {
  std::unique_ptr<Recorder> recorder(new Recorder);
  recorder->m_options = options;
  recorder->m_header = Header(options);
  // Checked before the file is created, so that refused texts leave no file behind.
  if (auto reason = CheckHeaderText(recorder->m_header)) {
    error = *reason;
    return nullptr;
  }
  recorder->m_file = CheckpointFile::Create(path, options.overwrite, options.inPlace, error);
  if (!recorder->m_file)
    return nullptr;
  recorder->m_stats.secondsLeft = recorder->SecondsLeft();
  // Started last: the fields above are set without the lock, which is only right while no second
  // thread exists.
  recorder->m_writer = std::thread(&Recorder::WriterLoop, recorder.get());
  return recorder;
}

// Does nothing more after an explicit Close. After a failed Open no thread was started, so Close
// returns before it touches m_file, which may be null.
Recorder::~Recorder() { Close(); }

void Recorder::AppendFrame(int32_t msgId, int measuringState, const float *microvolts,
                           Clock::time_point arrival) {
  RecordSamples samples;
  for (int i = 0; i < SAMPLES_PER_FRAME; ++i) {
    samples.eeg[static_cast<size_t>(i)] = MicrovoltsToRaw(Channel::Eeg, microvolts[i]);
    samples.emg[static_cast<size_t>(i)] =
        MicrovoltsToRaw(Channel::Emg, microvolts[SAMPLES_PER_FRAME + i]);
  }
  // Damage is judged on the floats, as the coding turns NaN into RAW_ZERO and clamps values out of
  // range.
  Append(msgId, measuringState, samples, IsDamagedFrame(microvolts), arrival);
}

void Recorder::AppendFrame(int32_t msgId, int measuringState, const RecordSamples &samples,
                           Clock::time_point arrival) {
  Append(msgId, measuringState, samples, IsDamagedFrame(samples.eeg.data(), samples.emg.data()),
         arrival);
}

void Recorder::Append(int32_t msgId, int measuringState, const RecordSamples &samples, bool damaged,
                      Clock::time_point arrival) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_closing || !m_error.empty())
    return;
  const FrameEvent event =
      m_frames.Take(msgId, measuringState, damaged,
                    std::chrono::duration<double>(arrival.time_since_epoch()).count());
  if (event.repeated) {
    ++m_stats.repeatedFrames; // already written, or its second already filled
    return;
  }
  if (event.first) {
    // A frame carries the second before its arrival.
    const time_t start = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 1;
#ifdef _WIN32
    localtime_s(&m_header.start, &start);
#else
    localtime_r(&start, &m_header.start);
#endif
    // No record exists yet, so this waits in m_pending until the AddRecord at the end of this
    // call.
    AddAnnotation(0, -1, START_TEXT);
  } else if (event.missing > 0) {
    // Annotated before the zeros are added, while EndOfData is still the start of the gap. With 10
    // records and 3 missing, the onset is 10, the zeros become records 10 to 12 and this frame
    // becomes record 13.
    AddAnnotation(EndOfData(), static_cast<double>(event.missing), MISSING_FRAMES_TEXT);
    RecordSamples zeros;
    zeros.eeg.fill(RAW_ZERO);
    zeros.emg.fill(RAW_ZERO);
    for (long i = 0; i < event.missing; ++i)
      AddRecord(zeros);
    m_stats.missingFrames += event.missing;
  } else if (event.jumped > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Frame numbering jumped by %ld frames in %.1f s; not filled",
                  event.jumped, event.elapsed);
    AddAnnotation(EndOfData(), -1, text);
  }
  if (event.dataAgain)
    AddAnnotation(EndOfData(), -1, DATA_AGAIN_TEXT);
  // This frame's record is not added yet, so EndOfData is the second at which the frame itself
  // will start.
  if (event.stateChanged) {
    AddAnnotation(EndOfData(), -1,
                  STATE_TEXT_PREFIX + std::to_string(measuringState) + ": " +
                      MeasuringStateText(measuringState));
  }
  if (event.damaged)
    AddAnnotation(EndOfData(), 1, DAMAGED_FRAME_TEXT);
  AddRecord(samples);
  ++m_stats.frames;
}

// m_records must be raised before PlacePending, which takes the newest record's number to be
// m_records - 1.
void Recorder::AddRecord(const RecordSamples &samples) {
  m_recent.push_back(Record{samples, {}, 0, m_nextVersion++});
  ++m_records;
  PlacePending();
}

void Recorder::AddAnnotation(double onset, double duration, const std::string &text) {
  m_pending.push_back(EncodeTal(onset, duration, text));
  PlacePending();
}

// Moves waiting annotations, oldest first, into the newest record. The first one that does not fit
// ends the loop, even if a later one would fit, so their order is kept; the rest wait for the next
// record.
void Recorder::PlacePending() {
  if (m_recent.empty())
    return;
  Record &last = m_recent.back();
  // The subtraction is unsigned, so a record's room must be no smaller than the reserve.
  const size_t room = RecordTalRoom(m_options.kind, m_records - 1) - (m_closing ? 0 : EndReserve());
  bool changed = false;
  while (!m_pending.empty() && last.talBytes + m_pending.front().size() <= room) {
    last.talBytes += m_pending.front().size();
    last.tals.push_back(std::move(m_pending.front()));
    m_pending.pop_front();
    changed = true;
  }
  if (changed)
    last.version = m_nextVersion++;
  // The writer waits for the checkpoint's time once something is to write.
  if (!m_dirty)
    m_wake.notify_one();
  m_dirty = true;
}

bool Recorder::Annotate(const std::string &text) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return AddHostAnnotation(EndOfData(), text);
}

bool Recorder::Mark(const std::string &text, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // `now` must be of the same clock as the frames' arrivals, as their difference is the newest
  // frame's age: 105.3 s against an arrival at 105.0 s gives 0.3 s.
  const std::optional<double> onset = MarkerOnset(
      m_frames.Started() ? m_records : 0,
      std::chrono::duration<double>(now.time_since_epoch()).count() - m_frames.LastArrival());
  return onset && AddHostAnnotation(*onset, text);
}

// The caller holds m_mutex. Waiting annotations count as used room because PlacePending places
// them before this one: 300 bytes in the record and 70 waiting leave a new text of 50 needing room
// for 420.
bool Recorder::AddHostAnnotation(double onset, const std::string &text) {
  if (m_closing || !m_error.empty())
    return false;
  // A host's annotation goes into the current second at once, or is refused:
  // none waits where a close could drop it.
  size_t used = 0;
  for (const std::string &tal : m_pending)
    used += tal.size();
  const long second = std::max(m_records - 1, 0L);
  if (!m_recent.empty())
    used += m_recent.back().talBytes;
  if (used + EncodeTal(onset, -1, text).size() >
      RecordTalRoom(m_options.kind, second) - EndReserve())
    return false;
  AddAnnotation(onset, -1, text);
  return true;
}

void Recorder::NoteSilence() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_closing || !m_frames.NoteSilence())
    return;
  AddAnnotation(EndOfData(), -1, SILENCE_TEXT);
}

void Recorder::NoteTransmitterReset() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_closing)
    AddAnnotation(EndOfData(), -1, RESET_TEXT);
}

RecordingStats Recorder::Stats() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  RecordingStats stats = m_stats;
  stats.records = m_records;
  stats.measuringState = m_frames.MeasuringState();
  stats.failed = !m_error.empty();
  return stats;
}

std::string Recorder::Error() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_error;
}

// Needs m_mutex held. It encodes the records into a copy of their own, so that Publish can work
// without the lock while new frames arrive.
Snapshot Recorder::TakeSnapshot() const {
  Snapshot snapshot;
  snapshot.header = BuildHeader(m_header, m_records);
  snapshot.recordSize = RecordSize(m_options.kind);
  snapshot.firstRecord = std::max(m_file->FirstNeeded(), m_recentBase);
  for (long i = snapshot.firstRecord; i < m_records; ++i) {
    // m_recent starts at record m_recentBase: with a base of 100, record 101 is at index 1.
    const Record &record = m_recent[static_cast<size_t>(i - m_recentBase)];
    snapshot.records.push_back(
        {record.version, EncodeRecord(m_options.kind, record.samples, i, record.tals)});
  }
  return snapshot;
}

// Each second costs one record in every copy: 1,000,000 free bytes, records of 1,000 bytes and 2
// copies give 500 seconds.
long long Recorder::SecondsLeft() const {
  const long long free = m_file->FreeBytes();
  return free < 0 ? -1
                  : free / static_cast<long long>(RecordSize(m_options.kind) *
                                                  static_cast<size_t>(m_file->Copies()));
}

// Keeps the first error. Once it is set, Append refuses frames and the writer publishes nothing
// more.
void Recorder::Fail(const std::string &error) {
  if (m_error.empty())
    m_error = error;
}

void Recorder::WriterLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  Clock::time_point next = Clock::now();
  for (;;) {
    // Sleeps without a limit while nothing is to write, and until `next` once something is;
    // closing ends the wait at once.
    while (!m_closing && !(m_dirty && Clock::now() >= next)) {
      if (m_dirty)
        m_wake.wait_until(lock, next);
      else
        m_wake.wait(lock);
    }
    if (m_dirty && m_frames.Started() && m_error.empty()) {
      // Cleared before the lock is released, so that a change made during Publish sets it again
      // and gets a checkpoint of its own.
      m_dirty = false;
      const Snapshot snapshot = TakeSnapshot();
      lock.unlock();
      std::string error;
      const bool published = m_file->Publish(snapshot, error);
      lock.lock();
      if (published) {
        m_stats.fileBytes = m_file->PublishedBytes();
        m_stats.secondsLeft = SecondsLeft();
        // Keep what a copy still lacks, and always the last record, which
        // takes the annotations that come before the next one.
        const long keep = std::min(m_file->FirstNeeded(), m_records - 1);
        // With 120 records and FirstNeeded at 118, records 118 and 119 stay; with FirstNeeded at
        // 120, record 119 still stays.
        while (m_recentBase < keep) {
          m_recent.pop_front();
          ++m_recentBase;
        }
      } else {
        Fail(error);
      }
    }
    next = Clock::now() + m_options.checkpointInterval;
    // A Close that arrives during Publish has set m_dirty again by placing the end annotation, so
    // the loop makes one more round before it leaves.
    if (m_closing && (!m_dirty || !m_frames.Started() || !m_error.empty()))
      return;
  }
}

bool Recorder::Close() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // A joined thread is no longer joinable, so a repeated Close only reports the result.
    if (!m_writer.joinable())
      return m_error.empty();
    m_closing = true;
    if (m_frames.Started() && m_error.empty()) {
      // Put ahead of anything still waiting, and after m_closing is set, which opens the reserved
      // room to it.
      m_pending.push_front(EncodeTal(EndOfData(), -1, END_TEXT));
      PlacePending();
    }
    m_wake.notify_one();
  }
  // Joined without the lock, as the writer needs it for the last checkpoint. Finish follows once
  // no other thread uses the file.
  m_writer.join();
  m_file->Finish();
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_error.empty();
}

} // namespace quelvo::recording
