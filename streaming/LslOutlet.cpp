/*
 * Sends a running measurement out as two LSL streams, one of samples and one of text markers. Open
 * checks the name and gives either both streams or none. A frame goes first through the frame
 * sequence, which tells repeats, gaps and state changes, then through the sample clock, which
 * places it in time; the markers about it are pushed before its samples. One mutex guards the
 * sequence, the clock and the counts, so frames, marks and notices from different threads are
 * handled one after another.
 */
#include "LslOutlet.h"

#include "DamagedFrame.h"
#include "EventTexts.h"
#include "MeasuringStateText.h"
#include "SampleCoding.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cmath>

namespace quelvo::streaming {
namespace {

// The values of one frame: 128 samples of two channels.
constexpr size_t FRAME_VALUES = size_t{2} * SAMPLES_PER_FRAME;

// The stream's description: the channels as XDF readers expect them, the
// receiver and the program that acquired the data.
void Describe(const LslApi &lsl, LslApi::Handle info, const OutletOptions &options) {
  // The elements appended below belong to the stream info and go with it, so none is released
  // here.
  LslApi::Handle desc = lsl.get_desc(info);
  LslApi::Handle channels = lsl.append_child(desc, "channels");
  // The order is that of the values in each sample AppendFrame pushes: EEG, then EMG.
  for (const char *name : {"EEG", "EMG"}) {
    LslApi::Handle channel = lsl.append_child(channels, "channel");
    lsl.append_child_value(channel, "label", name);
    lsl.append_child_value(channel, "type", name);
    lsl.append_child_value(channel, "unit", "microvolts");
  }
  LslApi::Handle acquisition = lsl.append_child(desc, "acquisition");
  lsl.append_child_value(acquisition, "model", "Quelvo receiver");
  lsl.append_child_value(acquisition, "serial_number", options.receiverSerial.c_str());
  lsl.append_child_value(acquisition, "receiver_version", options.receiverVersion.c_str());
  lsl.append_child_value(acquisition, "software", options.program.c_str());
  lsl.append_child_value(acquisition, "software_version", options.programVersion.c_str());
}

} // namespace

std::optional<std::string> LslOutlet::CheckName(const std::string &name) {
  // True for an empty name as well as for one of spaces alone.
  if (name.find_first_not_of(' ') == std::string::npos)
    return "a stream needs a name";
  // Bytes, not characters: 70 characters of three bytes each make 210 and are refused.
  if (name.size() > MAX_NAME_BYTES)
    return "the stream name is longer than " + std::to_string(MAX_NAME_BYTES) + " bytes";
  if (ValidUtf8(name) != name)
    return "the stream name is not UTF-8 text";
  // The cast matters where char is signed: the bytes of non-ASCII characters would be negative
  // there and pass for control characters.
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return "the stream name holds a control character";
    // Consumers find streams by queries such as name='...'.
    if (c == '\'' || c == '"')
      return "the stream name holds a quotation mark, which LSL queries cannot carry";
  }
  return std::nullopt;
}

std::unique_ptr<LslOutlet> LslOutlet::Open(const LslApi &lsl, const OutletOptions &options,
                                           std::string &error) {
  if (auto refused = CheckName(options.name)) {
    error = *refused;
    return nullptr;
  }
  std::unique_ptr<LslOutlet> outlet(new LslOutlet(lsl));
  // An outlet copies its stream's description.
  LslApi::Handle signals = lsl.create_streaminfo(options.name.c_str(), "EEG", 2, SAMPLE_RATE,
                                                 LSL_FLOAT32, options.receiverSerial.c_str());
  const std::string markersName = options.name + MARKERS_NAME_SUFFIX;
  // Without a serial the source id stays empty, as the signals' does; the suffix alone would be
  // the same id for every such receiver.
  const std::string markersSource = options.receiverSerial.empty()
                                        ? std::string()
                                        : options.receiverSerial + MARKERS_SOURCE_SUFFIX;
  LslApi::Handle markers = lsl.create_streaminfo(
      markersName.c_str(), "Markers", 1, LSL_IRREGULAR_RATE, LSL_STRING, markersSource.c_str());
  if (signals != nullptr && markers != nullptr) {
    // Has to come before create_outlet, because what is appended after the outlet's copy would not
    // reach consumers.
    Describe(lsl, signals, options);
    // Up to six minutes are kept for a consumer that falls behind.
    outlet->m_signals = lsl.create_outlet(signals, 0, 360);
    outlet->m_markers = lsl.create_outlet(markers, 0, 360);
  }
  // The infos are released whether or not the outlets opened, including when only one of the two
  // was created.
  if (signals != nullptr)
    lsl.destroy_streaminfo(signals);
  if (markers != nullptr)
    lsl.destroy_streaminfo(markers);
  // If just one outlet opened, returning null destroys the object and its destructor closes that
  // one.
  if (outlet->m_signals == nullptr || outlet->m_markers == nullptr) {
    error = "liblsl could not open the streams (is the network available?)";
    return nullptr;
  }
  return outlet;
}

LslOutlet::~LslOutlet() {
  if (m_signals != nullptr)
    m_lsl.destroy_outlet(m_signals);
  if (m_markers != nullptr)
    m_lsl.destroy_outlet(m_markers);
}

// Takes no lock itself: the caller holds m_lock, which also guards the marker count.
void LslOutlet::PushMarker(const std::string &text, double timestamp) {
  // LSL's strings are UTF-8 by contract; inlets may refuse anything else.
  const std::string valid = ValidUtf8(text);
  const char *sample[] = {valid.c_str()};
  m_lsl.push_sample_strt(m_markers, sample, timestamp);
  ++m_stats.markers;
}

void LslOutlet::AppendFrame(int32_t msgId, int measuringState, const float *microvolts) {
  // Read before waiting for the lock, so that a wait does not count as a late arrival.
  const double arrival = m_lsl.local_clock();
  std::lock_guard<std::mutex> guard(m_lock);
  // The host's one rule says which frames were lost, as for a recording;
  // the line says where the frame's samples go (see SampleClock.h).
  const FrameEvent event =
      m_frames.Take(msgId, measuringState, IsDamagedFrame(microvolts), arrival);
  // Returning before Place keeps a repeat from moving the clock's line, and a pending restart
  // marker waits for the next new frame.
  if (event.repeated) {
    ++m_stats.repeatedFrames; // its samples went out already
    return;
  }
  const Placement placed = m_clock.Place(event, arrival);
  // At most one of these two markers goes out for a frame, the restart taking precedence. The
  // first frame of all anchors the clock too, which is why the count is checked: there is nothing
  // before it to be anchored anew.
  if (m_startedAgain)
    PushMarker(MEASURING_AGAIN_MARKER, placed.first);
  else if (placed.anchored && m_stats.frames > 0)
    PushMarker(CLOCK_ANCHORED_MARKER, placed.first);
  m_startedAgain = false;
  // A frame lasts one second, so the count is also the length of the gap: three lost frames give
  // "3 s", stamped where the gap begins.
  if (placed.missing > 0) {
    PushMarker(MISSING_FRAMES_MARKER + std::to_string(placed.missing) + " s", placed.missingStart);
    m_stats.missingFrames += placed.missing;
  }
  if (event.dataAgain)
    PushMarker(DATA_AGAIN_TEXT, placed.first);
  if (event.stateChanged) {
    PushMarker(STATE_TEXT_PREFIX + std::to_string(measuringState) + ": " +
                   MeasuringStateText(measuringState),
               placed.first);
  }
  if (event.damaged)
    PushMarker(DAMAGED_FRAME_MARKER, placed.first);
  // Sample by sample, both channels: LSL's order.
  float chunk[FRAME_VALUES];
  double stamps[SAMPLES_PER_FRAME];
  // The input holds all EEG, then all EMG: chunk[0] is microvolts[0], chunk[1] is microvolts[128],
  // chunk[2] is microvolts[1]. The spacing is the clock's, since a frame squeezed in after a late
  // one has its samples closer together.
  for (size_t i = 0; i < SAMPLES_PER_FRAME; ++i) {
    chunk[2 * i] = microvolts[i];
    chunk[2 * i + 1] = microvolts[SAMPLES_PER_FRAME + i];
    stamps[i] = placed.first + static_cast<double>(i) * placed.spacing;
  }
  // The length counts values, 256 for both channels, while there are 128 stamps, one a sample.
  m_lsl.push_chunk_ftn(m_signals, chunk, FRAME_VALUES, stamps);
  ++m_stats.frames;
  m_stats.lastResidual = placed.residual;
  // Compared by size but stored with its sign: -0.003 replaces 0.002. A new anchor is no move of
  // the old line and is left out.
  if (!placed.anchored && std::fabs(placed.step) > std::fabs(m_stats.largestStep))
    m_stats.largestStep = placed.step;
}

bool LslOutlet::Mark(const std::string &text) {
  if (text.empty())
    return false;
  // Taken before the lock, so the marker carries the moment of the call even if a frame is being
  // pushed.
  const double now = m_lsl.local_clock();
  std::lock_guard<std::mutex> guard(m_lock);
  PushMarker(text, now);
  return true;
}

void LslOutlet::NoteSilence() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_frames.NoteSilence())
    return;
  // Lets the clock anchor anew at the first frame that comes far too late after the silence,
  // without waiting for a run of late ones. EndOfData is empty until a frame has been placed, and
  // the present time then stands in.
  m_clock.NoteSilence();
  // The silence began where the data ended.
  PushMarker(SILENCE_TEXT, m_clock.EndOfData().value_or(m_lsl.local_clock()));
}

// The clock is left alone, so stamps go on after the last one given. The marker is held back until
// a frame supplies its time, and a start before any frame leaves none.
void LslOutlet::NoteMeasurementStarted() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_frames.Restart();
  m_startedAgain = m_stats.frames > 0;
}

void LslOutlet::NoteTransmitterReset() {
  const double now = m_lsl.local_clock();
  std::lock_guard<std::mutex> guard(m_lock);
  PushMarker(RESET_TEXT, now);
}

// The connection and the state are filled in on the copy at each call, as m_stats does not track
// them. Only the signals stream is asked: a consumer of the markers alone does not count as
// connected.
OutletStats LslOutlet::Stats() const {
  std::lock_guard<std::mutex> guard(m_lock);
  OutletStats stats = m_stats;
  stats.connected = m_lsl.have_consumers(m_signals) != 0;
  stats.measuringState = m_frames.MeasuringState();
  return stats;
}

} // namespace quelvo::streaming
