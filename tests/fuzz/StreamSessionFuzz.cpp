// The measurement stream with oracles. The input describes a session: an
// optional start answer, then frames (intact, damaged, repeated, with gaps),
// noise, reset markers, stray answers and long noise runs that reach the
// receive-buffer bound, cut into random batches. Every notification, its
// order, every frame's samples and numbering and the measuring state are
// checked against what was sent.
//
// The generator keeps the stream free of accidental frame starts and markers
// (noise, stray answers and frame tails hold no 'S' or 's' and never start
// with 0x01; only a frame can end in 'S'), so what the parser
// must find follows from the items alone.
#include "ProtocolProbe.h"
#include "protocol/Frames.h"
#include "protocol/ReceiverFrames.h"
#include "protocol/ReceiverProtocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace quelvo;
using receiver::Bytes;
using receiver::FrameContent;

namespace {

[[noreturn]] void Fail(const char *what, long a = 0, long b = 0) {
  std::fprintf(stderr, "oracle: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

enum class Kind { Frame, Marker, Noise, StartAnswer };

struct Item {
  Kind kind;
  size_t size;
  FrameContent content{};
  bool damaged = false;
  bool garbled = false; // damaged in its number too
  int64_t extended = 0; // the frame's true extended number
};

// Bytes [from, to) of one item, as they lie in the receive buffer.
struct Span {
  size_t item;
  size_t from;
  size_t to;
  size_t Size() const { return to - from; }
};

constexpr uint8_t STATUS_PAIRS[][2] = {{0, 0}, {0, 0}, {0, 0},    {1, 0},
                                       {0, 1}, {0, 2}, {0x11, 0}, {0x22, 0}};

// The receive worker reads at most this much in one pass.
constexpr size_t MAX_BATCH = 2048;

uint8_t NoiseByte(uint8_t b) { return b == 'S' || b == 's' ? static_cast<uint8_t>(b + 1) : b; }

class Session : public CNotifier {
public:
  explicit Session(FuzzedDataProvider &in) : m_in(in) { Generate(); }

  void Run() {
    size_t at = 0;
    while (at < m_stream.size()) {
      size_t n =
          m_in.remaining_bytes() > 0 ? m_in.ConsumeIntegralInRange<size_t>(1, MAX_BATCH) : 1024;
      n = std::min(n, m_stream.size() - at);
      Deliver(at, n);
      at += n;
    }
    // The parser takes one frame per batch; empty passes take the rest.
    for (int pass = 0; pass < 64; ++pass) {
      const size_t before = m_posted.size();
      Deliver(at, 0);
      if (m_posted.size() == before && m_io.IsHandshakeMode() == 0)
        break;
    }
    // Whether a frame was new is checked per frame where it is known.
    const auto frames = [](std::vector<unsigned int> v) {
      for (unsigned int &m : v)
        if (m == QVW_MSG_WAVE_DATA_REPEATED)
          m = QVW_MSG_WAVE_DATA;
      return v;
    };
    if (frames(m_posted) != frames(m_expected)) {
      for (size_t i = 0; i < std::max(m_posted.size(), m_expected.size()); ++i)
        std::fprintf(stderr, "%zu: posted %u expected %u\n", i,
                     i < m_posted.size() ? m_posted[i] : 0u,
                     i < m_expected.size() ? m_expected[i] : 0u);
      Fail("notifications differ", static_cast<long>(m_posted.size()),
           static_cast<long>(m_expected.size()));
    }
  }

private:
  void Add(Kind kind, Bytes bytes, Item item = {}) {
    if (kind == Kind::Noise) {
      for (uint8_t &b : bytes)
        b = NoiseByte(b);
      if (bytes[0] == 0x01)
        bytes[0] = 0x02;
    }
    item.kind = kind;
    item.size = bytes.size();
    m_items.push_back(item);
    m_starts.push_back(m_stream.size());
    m_stream.insert(m_stream.end(), bytes.begin(), bytes.end());
  }

  void Generate() {
    m_started = m_in.ConsumeBool();
    if (m_started) {
      m_io.SetHandshakeMode(1);
      m_io.SetRequestKind(REQUEST_KIND_START);
      Add(Kind::StartAnswer, receiver::BuildAnswer('B', ACK, Bytes{0}));
    }
    uint16_t number = m_in.ConsumeIntegral<uint16_t>();
    int64_t extended = number;
    bool anyFrame = false;
    bool lastDamaged = false;
    while (m_in.remaining_bytes() > 8 && m_stream.size() < 96 * 1024) {
      switch (m_in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        // Next number, a repeat of the last, or a gap of up to three that
        // never skips the wrap (the wrap is counted from 65535 and 0).
        const int step = m_in.ConsumeIntegralInRange(0, 4);
        bool repeat = step == 0 && anyFrame && !lastDamaged;
        const uint16_t previousNumber = number;
        const int64_t previousExtended = extended;
        if (!repeat && anyFrame) {
          int advance = std::max(step - 1, 0) + 1;
          for (int k = 1; k < advance; ++k) {
            const uint16_t skipped = static_cast<uint16_t>(number + k);
            if (skipped == 65535 || skipped == 0)
              advance = 1;
          }
          number = static_cast<uint16_t>(number + advance);
          extended += advance;
        }
        Item item;
        item.content.number = number;
        const auto &pair = STATUS_PAIRS[m_in.ConsumeIntegralInRange<size_t>(0, 7)];
        item.content.statusA = pair[0];
        item.content.statusB = pair[1];
        uint32_t seed = m_in.ConsumeIntegral<uint32_t>();
        for (size_t i = 0; i < SAMPLES_PER_FRAME; ++i) {
          seed = seed * 1664525u + 1013904223u;
          item.content.eeg[i] = static_cast<uint16_t>((seed >> 8) % 16384);
          item.content.emg[i] = static_cast<uint16_t>((seed >> 20) % 16384);
        }
        item.damaged = !repeat && m_in.ConsumeIntegralInRange(0, 7) == 0;
        item.extended = extended;
        const int variant = m_in.ConsumeIntegralInRange(0, 15);
        const int behind = 240 - m_in.ConsumeIntegralInRange(0, 239);
        if (variant == 0 && anyFrame && !repeat &&
            static_cast<uint16_t>(previousNumber - behind) != 0) {
          // A late frame of the previous wrap: its number lies within 240 of
          // a whole wrap ahead. It is a repeat and moves nothing (a 0 would
          // count as a wrap).
          number = previousNumber;
          extended = previousExtended;
          item.content.number = static_cast<uint16_t>(number - behind);
          item.extended = extended - behind;
          item.damaged = false;
        }
        Bytes frame = receiver::BuildMeasurementFrame(item.content);
        if (item.damaged) {
          // Damage that reaches the number too: what it is counted as is
          // not checked from here on.
          if (variant == 1) {
            item.garbled = true;
            frame[FRAME_NUMBER] = m_in.ConsumeIntegral<uint8_t>();
            frame[FRAME_NUMBER + 1] = m_in.ConsumeIntegral<uint8_t>();
          }
          frame[FRAME_CHECKSUM] = Checksum(frame.data() + 3, frame.data() + FRAME_END) ^
                                  static_cast<uint8_t>(m_in.ConsumeIntegralInRange(1, 255));
        }
        Add(Kind::Frame, frame, item);
        if (item.extended == extended) {
          anyFrame = true;
          lastDamaged = item.damaged;
        }
        break;
      }
      case 5: {
        const Bytes noise = m_in.ConsumeBytes<uint8_t>(m_in.ConsumeIntegralInRange<size_t>(1, 300));
        if (!noise.empty())
          Add(Kind::Noise, noise);
        break;
      }
      case 6: {
        // A long run of noise: the receive buffer keeps only its newest bytes.
        Bytes noise(m_in.ConsumeIntegralInRange<size_t>(1, 40) * 1024);
        uint32_t seed = m_in.ConsumeIntegral<uint32_t>();
        for (uint8_t &b : noise) {
          seed = seed * 1664525u + 1013904223u;
          b = static_cast<uint8_t>(seed >> 24);
        }
        Add(Kind::Noise, noise);
        break;
      }
      case 7:
        Add(Kind::Marker, {'S', 0x01, 0x00});
        break;
      case 8: {
        // An answer arriving while no request awaits one: noise to the stream.
        const Bytes answer = m_in.ConsumeBool() ? receiver::BuildAnswer('V', ACK,
                                                                        "00000000002013"
                                                                        "0")
                                                : receiver::BuildAnswer('E', ACK, Bytes{0});
        Add(Kind::Noise, answer);
        break;
      }
      default: {
        // The tail of a frame whose head was lost.
        FrameContent content;
        content.number = m_in.ConsumeIntegral<uint16_t>();
        const Bytes frame = receiver::BuildMeasurementFrame(content);
        const size_t from = m_in.ConsumeIntegralInRange<size_t>(1, MEASUREMENT_FRAME_SIZE - 1);
        Add(Kind::Noise, Bytes(frame.begin() + static_cast<ptrdiff_t>(from), frame.end()));
        break;
      }
      }
    }
  }

  // Hands bytes [at, at + n) to the parser that the handshake flag selects,
  // and advances the model the same way.
  void Deliver(size_t at, size_t n) {
    const bool handshake = m_io.IsHandshakeMode() == 1;
    Append(at, n);
    if (handshake) {
      ModelAnswer();
      m_io.DispatchHandshake(m_stream.data() + at, n);
    } else {
      ModelStream();
      m_io.ParseStream(n == 0 ? nullptr : m_stream.data() + at, n);
    }
    if (ProtocolProbe::ReceiveBuffer(m_io).size() != m_size)
      Fail("receive buffer size", static_cast<long>(ProtocolProbe::ReceiveBuffer(m_io).size()),
           static_cast<long>(m_size));
  }

  // Stream bytes [at, at + n) join the model's buffer, item by item.
  void Append(size_t at, size_t n) {
    const size_t end = at + n;
    while (at < end) {
      const size_t item = static_cast<size_t>(
          std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin() - 1);
      const size_t from = at - m_starts[item];
      const size_t to = std::min(m_items[item].size, end - m_starts[item]);
      if (!m_buffer.empty() && m_buffer.back().item == item && m_buffer.back().to == from)
        m_buffer.back().to = to;
      else
        m_buffer.push_back({item, from, to});
      m_size += to - from;
      at += to - from;
    }
  }

  void DropFront(size_t n) {
    while (n > 0) {
      Span &front = m_buffer.front();
      const size_t k = std::min(n, front.Size());
      front.from += k;
      m_size -= k;
      n -= k;
      if (front.Size() == 0)
        m_buffer.pop_front();
    }
  }

  void Bound() {
    if (m_size <= CReceiverProtocol::RECEIVE_BUFFER_LIMIT)
      return;
    size_t excess = m_size - CReceiverProtocol::RECEIVE_BUFFER_LIMIT;
    for (const Span &span : m_buffer) {
      if (excess == 0)
        break;
      if (m_items[span.item].kind == Kind::Frame)
        m_inexact = true;
      excess -= std::min(excess, span.Size());
    }
    DropFront(m_size - CReceiverProtocol::RECEIVE_BUFFER_LIMIT);
  }

  bool Whole(const Span &span) const {
    return span.from == 0 && span.to == m_items[span.item].size;
  }

  void ModelAnswer() {
    Bound();
    // The start answer comes first in the stream: it is taken once whole.
    if (!m_buffer.empty() && m_items[m_buffer.front().item].kind == Kind::StartAnswer &&
        Whole(m_buffer.front()))
      DropFront(SHORT_ANSWER_SIZE);
  }

  void ModelStream() {
    if (m_started && !m_startPosted) {
      m_expected.push_back(QVW_MSG_MEASUREMENT_STARTED);
      m_startPosted = true;
    }
    Bound();
    if (m_size < MEASUREMENT_FRAME_SIZE)
      return;
    size_t j = 0;
    for (const Span &span : m_buffer) {
      if (j + MEASUREMENT_FRAME_SIZE > m_size)
        return;
      const Kind kind = m_items[span.item].kind;
      if (kind == Kind::Frame && Whole(span)) {
        TakeFrame(span.item);
        DropFront(j + MEASUREMENT_FRAME_SIZE);
        return;
      }
      if (kind == Kind::Marker && Whole(span))
        m_expected.push_back(QVW_MSG_TRANSMITTER_RESET);
      j += span.Size();
    }
  }

  void TakeFrame(size_t index) {
    const Item &item = m_items[index];
    const bool isNew = item.extended > m_maxExtended;
    m_maxExtended = std::max(m_maxExtended, item.extended);
    const uint8_t a = item.content.statusA, b = item.content.statusB;
    if (a == 0 && b == 0) {
      m_statusCount = 0;
      m_state = MEASURING_STATE_NORMAL;
    } else {
      ++m_statusCount;
      m_state = m_statusCount <= 3 ? MEASURING_STATE_NORMAL
                : a == 0x01        ? MEASURING_STATE_BATTERY_LOW
                : b == 0x01        ? MEASURING_STATE_RADIO_ERROR
                : b == 0x02        ? MEASURING_STATE_NOISE_ERROR
                : a == 0x11        ? MEASURING_STATE_NO_TRANSMITTER_DATA
                                   : MEASURING_STATE_NORMAL;
    }
    m_inexact = m_inexact || item.garbled;
    m_taken.push_back({index, isNew, m_inexact, m_state});
    m_expected.push_back(isNew ? QVW_MSG_WAVE_DATA : QVW_MSG_WAVE_DATA_REPEATED);
  }

  // The host: checks each frame notification against the frame taken.
  void Post(unsigned int message) const override {
    auto *self = const_cast<Session *>(this);
    self->m_posted.push_back(message);
    if (message == QVW_MSG_WAVE_DATA || message == QVW_MSG_WAVE_DATA_REPEATED)
      self->CheckFrame(message);
  }

  void CheckFrame(unsigned int message) {
    if (m_checked >= m_taken.size())
      Fail("a frame taken that was not expected", static_cast<long>(m_checked));
    const Taken &taken = m_taken[m_checked++];
    const Item &item = m_items[taken.item];
    float samples[2 * SAMPLES_PER_FRAME];
    m_io.ReadWaveData(SAMPLES_PER_FRAME, samples);
    for (size_t i = 0; i < SAMPLES_PER_FRAME; ++i) {
      const float eeg = item.damaged ? 0.0f : RawToEegMicrovolts(item.content.eeg[i]);
      const float emg = item.damaged ? 0.0f : RawToEmgMicrovolts(item.content.emg[i]);
      if (samples[i] != eeg || samples[SAMPLES_PER_FRAME + i] != emg)
        Fail("samples differ from the frame", item.content.number, static_cast<long>(i));
    }
    if (m_io.MeasuringState() != taken.state)
      Fail("measuring state", m_io.MeasuringState(), taken.state);
    // Numbering is exact while no frame was lost to the buffer bound and no
    // number was damaged: the extended number is the true one and only
    // repeats and late frames are reported as repeated.
    if (!taken.inexact) {
      if (m_io.MsgId() != item.extended)
        Fail("extended number", m_io.MsgId(), static_cast<long>(item.extended));
      if ((message == QVW_MSG_WAVE_DATA) != taken.isNew)
        Fail("new or repeated", item.content.number, taken.isNew);
    }
  }

  struct Taken {
    size_t item;
    bool isNew;
    bool inexact;
    int state;
  };

  FuzzedDataProvider &m_in;
  CReceiverProtocol m_io{*this};
  bool m_started = false;
  bool m_startPosted = false;
  std::vector<Item> m_items;
  Bytes m_stream;
  std::vector<size_t> m_starts; // where each item begins in the stream
  std::deque<Span> m_buffer;
  size_t m_size = 0;
  bool m_inexact = false; // a frame was lost to the bound or its number damaged
  int64_t m_maxExtended = -1;
  int m_statusCount = 0;
  int m_state = MEASURING_STATE_NORMAL;
  std::vector<Taken> m_taken;
  size_t m_checked = 0;
  std::vector<unsigned int> m_expected;
  std::vector<unsigned int> m_posted;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session session(in);
  session.Run();
  return 0;
}
