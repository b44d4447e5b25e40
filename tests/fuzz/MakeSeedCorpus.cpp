// Writes seed inputs for the fuzz targets: real answers and frames in batches.
#include "ReceiverFrames.h"

#include <filesystem>
#include <fstream>

using namespace quelvo;
using namespace quelvo::receiver;

namespace {

// Wraps bytes into batches of at most `piece` bytes, as the fuzz input reads them.
Bytes Batches(const Bytes &bytes, size_t piece) {
  // A batch is its length in one byte, then its bytes: 20 bytes with a piece of 7 become batches
  // of 7, 7 and 6. The piece must lie in 1 to 255, since 0 would never advance and 256 would be
  // written as length 0.
  Bytes out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
               bytes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  return out;
}

void Write(const std::filesystem::path &file, const Bytes &bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  const std::filesystem::path answers = argv[1], stream = argv[2];
  std::filesystem::create_directories(answers);
  std::filesystem::create_directories(stream);
  struct Seed {
    uint8_t kind, length;
    Bytes answer;
  };
  // The 'B' answer and the second 'D' answer carry NAK, so refusals are seeded beside the ACK
  // answers.
  const Seed seeds[] = {
      {0, 0, BuildAnswer('E', ACK, Bytes{0})},
      {1, 2, BuildAnswer('N', ACK, "QVKRV30-000000000042")},
      {1, 1, BuildAnswer('N', ACK, "0042")},
      {2, 0, BuildAnswer('B', NAK, Bytes{0})},
      {4, 0, BuildAnswer('D', ACK, "007580007400")},
      {4, 0,
       BuildAnswer('D', NAK, Bytes{0x12, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'})},
      {5, 0, BuildAnswer('W', ACK, Bytes{0, 0x11, 0})},
      {9, 0,
       BuildAnswer('V', ACK,
                   "0000000000"
                   "2013"
                   "0")},
      {10, 0, BuildAnswer('G', ACK, "240305070809")},
      {11, 0, BuildAnswer('S', ACK, Bytes{0})},
  };
  int n = 0;
  // Each seed file is the kind byte, the length byte, then the answer in batches of at most 7
  // bytes, so a 12-byte payload always spans several batches.
  for (const Seed &seed : seeds) {
    Bytes input{seed.kind, seed.length};
    const Bytes batches = Batches(seed.answer, 7);
    input.insert(input.end(), batches.begin(), batches.end());
    Write(answers / ("seed" + std::to_string(n++)), input);
  }
  FrameContent content;
  // The ramps part from 0x2000 in opposite directions, up to 10351 and down to 6541, within 16
  // bits and with no value repeated in a channel.
  for (size_t i = 0; i < 128; ++i) {
    content.eeg[i] = static_cast<uint16_t>(0x2000 + 17 * i);
    content.emg[i] = static_cast<uint16_t>(0x2000 - 13 * i);
  }
  Bytes twoFrames;
  // Consecutive numbers across the 16-bit wrap: 65535 is followed by 0.
  for (uint16_t number : {65535, 0}) {
    content.number = number;
    const Bytes frame = BuildMeasurementFrame(content);
    twoFrames.insert(twoFrames.end(), frame.begin(), frame.end());
  }
  Write(stream / "frames", Batches(twoFrames, 192));
  // Three bytes precede the first frame, and the copy stops after 780 frame bytes, which twoFrames
  // must hold. The 783 bytes make batches of 200, 200, 200 and 183.
  Bytes reset{'S', 0x01, 0x00};
  reset.insert(reset.end(), twoFrames.begin(), twoFrames.begin() + 780);
  Write(stream / "reset", Batches(reset, 200));
  return 0;
}
