/*
 * Plays the receiver on a pseudo-terminal: Start opens it and publishes a link to its host side,
 * and a worker thread then loops in Run until Stop or a simulated unplugging. Host bytes gather in
 * m_input, HandleInput cuts requests out of them, and Answer appends the replies to m_output. Step
 * adds frames to that same queue while streaming, and Flush writes it out at the configured pace.
 * m_mutex guards this state between the worker and callers on other threads, so functions that run
 * inside the loop must not lock it again.
 */
#include "simulator/ReceiverSimulator.h"

#include "simulator/StagedNight.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <stdexcept>

namespace quelvo::receiver {
namespace {

using Clock = std::chrono::steady_clock;
// The longest wait of the worker's poll, and so the usual grain of frame times and line pacing.
constexpr auto STEP = std::chrono::milliseconds(5);
constexpr size_t MAX_QUEUED_FRAMES = 3; // a receiver whose line is full loses frames
// Answers that a host does not read are dropped beyond this, as by a
// receiver whose line is full; the request log keeps only the latest letters.
constexpr size_t MAX_QUEUED_BYTES = MAX_QUEUED_FRAMES * MEASUREMENT_FRAME_SIZE + 1024;
constexpr size_t MAX_REQUEST_LETTERS = 4096;

// Civil time of this machine's clock, held as if it were UTC.
time_t LocalCivilNow() {
  // Reading the local fields back with timegm lets ClockLocked use gmtime_r and still show local
  // time, with no daylight saving jump in between.
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return timegm(&local);
}

// YYMMDDhhmmss as a civil time, when it names a real moment of 2000 to 2099.
std::optional<time_t> ParseClock(const Bytes &digits) {
  // Needs at least 12 bytes; Answer passes exactly the 12 between the letter and the checksum.
  int values[6];
  for (size_t i = 0; i < 6; ++i) {
    const uint8_t hi = digits[2 * i], lo = digits[2 * i + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
      return std::nullopt;
    values[i] = (hi - '0') * 10 + (lo - '0');
  }
  std::tm tm{};
  // tm_year counts from 1900, so the digits "24" become 124, the year 2024.
  tm.tm_year = 100 + values[0];
  tm.tm_mon = values[1] - 1;
  tm.tm_mday = values[2];
  tm.tm_hour = values[3];
  tm.tm_min = values[4];
  tm.tm_sec = values[5];
  // timegm moves impossible fields on to a real moment: 30 February 2024 turns into 1 March.
  // Comparing with this copy exposes such a shift, also for month 00 or second 60.
  const std::tm asked = tm;
  const time_t t = timegm(&tm);
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
      tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec)
    return std::nullopt;
  return t;
}

// Whether any process holds a flock on the file open as `fd`, as
// /proc/locks lists them (major:minor:inode, the first two in hex).
bool FlockHeld(int fd) {
  struct stat file {};
  // A file that cannot be examined counts as locked, so the caller leaves the exclusive flag
  // alone.
  if (fstat(fd, &file) != 0)
    return true;
  char id[64];
  // Major 0, minor 25 and inode 7 give "00:19:7". The blanks added in the search keep inode 7 from
  // matching 71.
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (line.find("FLOCK") != std::string::npos &&
        line.find(std::string(" ") + id + " ") != std::string::npos)
      return true;
  // Reading through to the end sets eof and yields false; a list that could not be opened does not
  // set it and yields true.
  return !locks.eof(); // unreadable: assume a holder
}

std::string Hex(const Bytes &bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  if (!text.empty())
    text.pop_back();
  return text;
}

} // namespace

ReceiverSimulator::ReceiverSimulator(SimulatorOptions options)
    : m_options(std::move(options)), m_faults(m_options.faults) {
  if (!m_options.frameLog.empty()) {
    m_frameLog.open(m_options.frameLog, std::ios::trunc);
    if (!m_frameLog)
      throw std::runtime_error("cannot write the frame log " + m_options.frameLog);
  }
  // The clock is a pair: a civil time and the steady moment at which it held. ClockLocked adds the
  // time passed since, so both must change together.
  m_clockBase = LocalCivilNow();
  m_clockSetAt = Clock::now();
  if (m_options.comDir.empty()) {
    // A writable array, because mkdtemp puts the name it chose in place of the X characters.
    char pattern[] = "/tmp/quelvo-sim-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      throw std::runtime_error("cannot create a port-map directory");
    m_comDir = pattern;
    m_ownsComDir = true;
  } else {
    m_comDir = m_options.comDir;
    std::filesystem::create_directories(m_comDir);
  }
}

// Stop comes first because it removes the port link; the directory must be empty for remove to
// succeed. A directory given by the caller stays.
ReceiverSimulator::~ReceiverSimulator() {
  Stop();
  if (m_ownsComDir) {
    std::error_code ignored;
    std::filesystem::remove(m_comDir, ignored);
  }
}

void ReceiverSimulator::Start() {
  if (m_running.load())
    return;
  // A worker that ended by itself is still joinable, and assigning a new thread over it would
  // terminate the program.
  if (m_thread.joinable())
    m_thread.join(); // the worker of a device that vanished
  // Non-blocking, so that a full or empty line cannot stall the worker. The host side can be
  // opened only after grantpt and unlockpt.
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  termios t{};
  tcgetattr(m_master, &t);
  // Raw mode switches off echo and the translation of line ends, which would alter the protocol's
  // binary bytes.
  cfmakeraw(&t);
  tcsetattr(m_master, TCSANOW, &t);
  char slaveName[64] = {};
  if (ptsname_r(m_master, slaveName, sizeof slaveName) != 0)
    throw std::runtime_error("no name for the pseudo-terminal");
  const std::string slave = slaveName;
  // Kept open so that the pseudo-terminal survives hosts coming and going; with no holder of this
  // side, reads on the master fail on Linux. Run and ReleaseExclusiveOfGoneHost also query the
  // line through it.
  m_slave = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_slave >= 0 && tcgetattr(m_slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
  }
  std::error_code ignored;
  // A link left from an earlier run would make create_symlink throw.
  std::filesystem::remove(PortPath(), ignored);
  std::filesystem::create_symlink(slave, PortPath());
  {
    // Unread requests, unsent bytes and the stream do not carry over to a new start. The clock,
    // the request log and the sent frames do.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.clear();
    m_output.clear();
    m_streaming = false;
    m_lastFlush = Clock::now();
  }
  Log("receiver on " + slave + " published as " + PortPath());
  // Set before the thread starts, as Run would otherwise find it false and return at once.
  m_running = true;
  m_thread = std::thread(&ReceiverSimulator::Run, this);
}

// The worker is joined before the device closes, so it cannot use a closed descriptor. After a
// simulated unplugging CloseDevice finds nothing left to do.
void ReceiverSimulator::Stop() {
  m_running = false;
  if (m_thread.joinable())
    m_thread.join();
  CloseDevice();
}

void ReceiverSimulator::CloseDevice() {
  if (m_master < 0)
    return;
  std::error_code ignored;
  std::filesystem::remove(PortPath(), ignored);
  close(m_master);
  if (m_slave >= 0)
    close(m_slave);
  m_master = m_slave = -1;
  Log("receiver gone: pty closed, " + PortPath() + " removed");
}

// The worker calls this with m_mutex held, so a log callback must not call back into methods that
// lock it, such as Frame or Streaming.
void ReceiverSimulator::Log(const std::string &line) const {
  if (m_options.log)
    m_options.log(line);
  else
    std::cerr << "quelvo-receiver-sim: " << line << std::endl;
}

void ReceiverSimulator::Run() {
  uint8_t buffer[512];
  while (m_running.load()) {
    // Waiting and reading happen before the lock is taken, so other threads are not held up for
    // the length of the poll.
    pollfd pfd{m_master, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(STEP.count()));
    const ssize_t n = (pfd.revents & POLLIN) ? read(m_master, buffer, sizeof buffer) : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (n > 0)
      HandleInput(buffer, static_cast<size_t>(n));
    Step(Clock::now());
    ReleaseExclusiveOfGoneHost(Clock::now());
    // Vanish once the host has read the last frame, as a receiver unplugged
    // right after sending it. Bytes written reach the slave's queue a moment
    // later, so the line must also have been quiet for a while.
    int unread = 0;
    if (m_faults.vanishAfter >= 0 && m_framesSent >= m_faults.vanishAfter && m_output.empty() &&
        Clock::now() - m_lastWrite > std::chrono::milliseconds(150) &&
        ioctl(m_slave, FIONREAD, &unread) == 0 && unread == 0) {
      Log("fault: vanishing after " + std::to_string(m_framesSent) + " frames");
      // Cleared so that a receiver started again does not vanish a second time.
      m_faults.vanishAfter = -1;
      m_running = false;
      CloseDevice();
      return;
    }
  }
}

// The simulator holds the slave open, so the exclusive flag that a host set
// would outlive a host that was killed; a real port drops it with its last
// holder. A host of the library takes its flock before it sets the flag and
// clears the flag before it lets the flock go, so a flag without any flock
// belongs to a host that has gone. (A program that sets the flag without a
// flock loses it here; the simulator serves the library's hosts.)
void ReceiverSimulator::ReleaseExclusiveOfGoneHost(Clock::time_point now) {
  if (now < m_nextHostCheck)
    return;
  // Looking at most every 20 ms spares a scan of /proc/locks on each pass of the loop.
  m_nextHostCheck = now + std::chrono::milliseconds(20);
  int exclusive = 0;
  // The flag must be read before the locks. In the opposite order, a host that takes its lock and
  // sets the flag between the two looks would be mistaken for a gone one.
  if (ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && !FlockHeld(m_slave) &&
      ioctl(m_slave, TIOCNXCL) == 0)
    Log("host gone: its exclusive flag on the port is cleared");
}

void ReceiverSimulator::HandleInput(const uint8_t *bytes, size_t count) {
  m_input.insert(m_input.end(), bytes, bytes + count);
  // Requests: STX letter [12 digits for 's'] checksum ETX. Anything else is
  // skipped a byte at a time, unanswered, as by a real receiver.
  while (!m_input.empty()) {
    if (m_input[0] != STX) {
      m_input.erase(m_input.begin());
      continue;
    }
    // The letter decides the length, so nothing can be judged until it is there. An incomplete
    // request stays in m_input for the next read.
    if (m_input.size() < 2)
      return;
    const size_t length = m_input[1] == LETTER_TIME_SET ? TIME_SET_REQUEST_SIZE : REQUEST_SIZE;
    if (m_input.size() < length)
      return;
    const Bytes request(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(length));
    // The checksum covers the bytes from the letter up to, but not including, the checksum itself.
    const bool valid = request[length - 1] == ETX &&
                       request[length - 2] == Checksum(&request[1], &request[length - 2]);
    if (!valid) {
      Log("ignored: " + Hex(request) + " (not a request)");
      // Drops just the STX, so that a real request that begins within the rejected bytes is still
      // found: with a stray STX in front, the next pass starts at the proper one.
      m_input.erase(m_input.begin());
      continue;
    }
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(length));
    Answer(request[1], request);
  }
}

void ReceiverSimulator::Answer(uint8_t letter, const Bytes &request) {
  // Logged before anything else, so RequestLetters also shows requests that are unknown or left
  // unanswered.
  m_requests.push_back(static_cast<char>(letter));
  // Cuts back to half, not to the limit: at 4097 letters 2049 go and 2048 stay, so the cut is
  // rare.
  if (m_requests.size() > MAX_REQUEST_LETTERS)
    m_requests.erase(0, m_requests.size() - MAX_REQUEST_LETTERS / 2);
  if (m_faults.silent) {
    Log(std::string("fault: request '") + char(letter) + "' left unanswered (silent)");
    return;
  }
  const bool nak = m_faults.nak.count(static_cast<char>(letter)) != 0;
  const uint8_t status = nak ? NAK : ACK;
  Bytes answer;
  std::string what;
  switch (letter) {
  case LETTER_STOP:
    m_streaming = false;
    // Must come before the answer is appended below, or the answer would be thrown away with the
    // frames.
    m_output.clear(); // the stream stops mid-frame
    answer = BuildAnswer('E', status, Bytes{0});
    what = "stop";
    break;
  case LETTER_START:
    answer = BuildAnswer('B', status, Bytes{0});
    what = "start";
    if (!nak && !m_faults.startWithoutStream) {
      m_streaming = true;
      // Numbering begins again at firstFrame, and the first frame is due one full period after the
      // start.
      m_frameIndex = 0;
      m_nextFrame =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(1.0 / m_options.framesPerSecond));
    } else if (m_faults.startWithoutStream) {
      Log("fault: start acknowledged, no stream follows");
    }
    break;
  case LETTER_VERSION:
    answer = BuildAnswer('V', status, "0000000000" + VersionCharacters() + "0");
    what = "version " + VersionCharacters();
    break;
  case LETTER_SERIAL_NUMBER:
    answer = BuildAnswer('N', status, SerialNumber());
    what = "serial number " + SerialNumber();
    break;
  case LETTER_SD_STATUS: {
    const SdError error = m_faults.sdError;
    // Tested first, so this kind of error wins over a NAK fault for the same letter.
    if (error == SdError::Other) {
      // Refused with neither ACK nor NAK: the host cannot tell why.
      answer = BuildAnswer('D', 0x00, Bytes(12, '0'));
      what = "memory card error of another kind";
    } else if (nak || error != SdError::None) {
      const uint8_t code = error == SdError::Unreadable ? SD_CODE_UNREADABLE : SD_CODE_NOT_INSERTED;
      answer =
          BuildAnswer('D', NAK, Bytes{code, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'});
      what = "memory card error";
    } else {
      char digits[16];
      // Six digits for each figure: 30000 and 1200 give "030000001200". The remainder keeps a
      // larger figure from widening its field.
      std::snprintf(digits, sizeof digits, "%06d%06d", m_options.sdTotalMb % 1000000,
                    m_options.sdFreeMb % 1000000);
      answer = BuildAnswer('D', ACK, std::string(digits));
      what = std::string("memory card ") + digits;
    }
    break;
  }
  case LETTER_SENDER_RECEIVER_STATE:
    answer = BuildAnswer('W', status, Bytes{0x00, SENDER_RECEIVER_OK, 0x00});
    what = "transmitter and receiver state";
    break;
  case LETTER_TIME_INFO: {
    // Run holds m_mutex here, so ReceiverClock, which locks it, cannot be used.
    const std::tm now = ClockLocked();
    char digits[64];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d", now.tm_year % 100,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    answer = BuildAnswer('G', status, std::string(digits));
    what = std::string("clock ") + digits;
    break;
  }
  case LETTER_TIME_SET: {
    // Skips STX and the letter. The twelve digits are present because HandleInput waited for the
    // full length.
    const std::optional<time_t> t = ParseClock(Bytes(request.begin() + 2, request.begin() + 14));
    const bool ok = t.has_value() && !nak;
    if (ok) {
      m_clockBase = *t;
      m_clockSetAt = Clock::now();
    }
    answer = BuildAnswer('S', ok ? ACK : NAK, Bytes{0});
    what = std::string("clock set to ") + std::string(request.begin() + 2, request.begin() + 14) +
           (t ? "" : " (impossible date)");
    break;
  }
  default:
    Log(std::string("ignored: unknown request '") + char(letter) + "'");
    return;
  }
  // What the request asked for has already been done at this point; just the reply is lost.
  if (m_output.size() + answer.size() > MAX_QUEUED_BYTES) {
    Log(std::string("fault: line full, answer to '") + char(letter) + "' dropped");
    return;
  }
  Log(std::string("request '") + char(letter) + "': " + what + (nak ? " -> NAK" : " -> ACK"));
  m_output.insert(m_output.end(), answer.begin(), answer.end());
}

void ReceiverSimulator::Step(Clock::time_point now) {
  if (m_streaming && now >= m_nextFrame) {
    // Advances from the due time, not from now, so late passes do not add up to a drift. After a
    // stall, frames catch up one per pass.
    m_nextFrame += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / m_options.framesPerSecond));
    // With frames of 780 bytes the limit is 2340: 2339 queued bytes still admit a frame, 2340 do
    // not. A frame refused here uses up no number.
    if (m_output.size() < MAX_QUEUED_FRAMES * MEASUREMENT_FRAME_SIZE) {
      QueueFrame();
    } else {
      // Whatever the rate asked, a line that cannot carry it is told of, at
      // once and then every 10 s while it lasts.
      ++m_framesNotSent;
      if (!m_toldNotSent || now - *m_toldNotSent >= std::chrono::seconds(10)) {
        m_toldNotSent = now;
        const std::string line =
            m_options.lineBytesPerSecond > 0
                ? "a line of " + std::to_string(m_options.lineBytesPerSecond) + " bytes a second"
                : "the host's reading";
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", m_options.framesPerSecond);
        Log("the line cannot carry " + std::string(rate) + " frames a second (" + line +
            " falls behind): " + std::to_string(m_framesNotSent) + " frames not sent so far");
      }
    }
  }
  Flush(now);
}

FrameContent ReceiverSimulator::MakeContent(long index, uint16_t number) {
  FrameContent content;
  content.number = number;
  if (m_options.replay) {
    // QueueFrame has already checked that the index is in range and the second is present, which
    // both dereferences rely on.
    const ReplaySecond &second = *(*m_options.replay)[static_cast<size_t>(index)];
    content.eeg = second.eeg;
    content.emg = second.emg;
    return content;
  }
  // The generator's state is shared with the noise bytes in QueueFrame, so switching those on also
  // changes later signals.
  const auto noise = [this] {
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return static_cast<double>(m_random % 2001) / 1000.0 - 1.0; // -1 .. 1
  };
  if (m_options.signal == SimulatedSignal::Night) {
    const NightSecond second = StagedNightSecond(index, m_nightRandom);
    for (size_t i = 0; i < content.eeg.size(); ++i) {
      content.eeg[i] = MicrovoltsToRaw(Channel::Eeg, second.eeg[i]);
      content.emg[i] = MicrovoltsToRaw(Channel::Emg, second.emg[i]);
    }
    return content;
  }
  // The usual EEG stays within 40 + 15 + 4 = 59 uV of zero; the bench one lies between 150 - 102 =
  // 48 and 150 + 102 = 252 uV.
  const bool bench = m_options.signal == SimulatedSignal::Bench;
  for (size_t i = 0; i < content.eeg.size(); ++i) {
    // Seconds since the stream began: sample 64 of frame 3 is at 3.5. The waves therefore run on
    // across frames without a jump.
    const double t = static_cast<double>(index) + static_cast<double>(i) / 128.0;
    const double hum = std::sin(2 * std::numbers::pi * 50.0 * t);
    // Alpha rhythm, a slow drift and some noise; on the bench, alpha under an
    // electrode offset and mains hum.
    const double eeg = bench ? 150.0 + 80.0 * hum +
                                   20.0 * std::sin(2 * std::numbers::pi * 10.0 * t) + 2.0 * noise()
                             : 40.0 * std::sin(2 * std::numbers::pi * 10.0 * t) +
                                   15.0 * std::sin(2 * std::numbers::pi * 0.1 * t) + 4.0 * noise();
    // A quiet baseline with a burst in 0.6 s of every 4 s.
    const bool burst = std::fmod(t, 4.0) >= 2.0 && std::fmod(t, 4.0) < 2.6;
    const double emg = (burst ? 150.0 : 6.0) * noise() + (bench ? 300.0 + 40.0 * hum : 0.0);
    content.eeg[i] = MicrovoltsToRaw(Channel::Eeg, eeg);
    content.emg[i] = MicrovoltsToRaw(Channel::Emg, emg);
  }
  return content;
}

void ReceiverSimulator::QueueFrame() {
  // Advances before the checks below, so a dropped frame or a missing replay second leaves a gap
  // in the numbers for the host to notice.
  const long index = m_frameIndex++;
  // The number wraps in 16 bits: with firstFrame 65535 the second frame is 0.
  const uint16_t number = static_cast<uint16_t>(m_options.firstFrame + index);
  if (m_faults.resetAt && *m_faults.resetAt == number) {
    Log("fault: transmitter reset marker before frame " + std::to_string(number));
    m_output.insert(m_output.end(), std::begin(RESET_MARKER), std::end(RESET_MARKER));
  }
  if (m_faults.drop.count(number)) {
    Log("fault: frame " + std::to_string(number) + " dropped");
    return;
  }
  if (m_options.replay) {
    if (index >= static_cast<long>(m_options.replay->size())) {
      Log("replay: the recording ends");
      m_streaming = false;
      return;
    }
    if (!(*m_options.replay)[static_cast<size_t>(index)]) {
      Log("replay: second " + std::to_string(index) + " is missing in the recording");
      return;
    }
  }
  FrameContent content = MakeContent(index, number);
  // Switches on at this frame and stays on for those after it.
  if (m_faults.statusFrom && *m_faults.statusFrom == number)
    m_statusActive = true;
  if (m_statusActive) {
    content.statusA = m_faults.statusA;
    content.statusB = m_faults.statusB;
  }
  // Built after the status bytes are set, so that the checksum covers them.
  Bytes frame = BuildMeasurementFrame(content);
  // Counted by place in the stream, not by frame number: with 3, the frames at index 2, 5 and 8
  // are damaged.
  const bool corrupted =
      m_faults.badChecksumEvery > 0 && (index + 1) % m_faults.badChecksumEvery == 0;
  if (corrupted) {
    frame[FRAME_CHECKSUM] ^= 0xFF;
    Log("fault: frame " + std::to_string(number) + " with a bad checksum");
  }
  const int copies = m_faults.repeat.count(number) ? 2 : 1;
  if (copies == 2)
    Log("fault: frame " + std::to_string(number) + " sent twice");
  for (int c = 0; c < copies; ++c) {
    m_output.insert(m_output.end(), frame.begin(), frame.end());
    // The top bit is set in these bytes, so none can pass for an STX or ETX.
    for (size_t i = 0; i < m_faults.noiseBytes; ++i)
      m_output.push_back(
          static_cast<uint8_t>(0x80 | (m_random = m_random * 1103515245 + 12345) >> 24));
    ++m_framesSent;
  }
  // Holds the content as built, even if its checksum was then spoiled. After the numbers wrap, a
  // newer frame replaces the older one of the same number.
  m_sent[number] = SentFrame{content, corrupted, Clock::now()};
  if (m_frameLog.is_open()) {
    m_frameLog << number;
    for (const ChannelRaw *channel : {&content.eeg, &content.emg})
      for (uint16_t raw : *channel)
        m_frameLog << ' ' << raw;
    // Flushed at once so that another program can follow the log while the simulator runs.
    m_frameLog << (corrupted ? " corrupted\n" : "\n") << std::flush;
  }
  // Ends the stream but leaves the queue; Run closes the device after these bytes have gone out
  // and been read.
  if (m_faults.vanishAfter >= 0 && m_framesSent >= m_faults.vanishAfter)
    m_streaming = false; // the last frame before vanishing
  if (m_sent.size() > 4096)
    m_sent.erase(m_sent.begin());
}

void ReceiverSimulator::Flush(Clock::time_point now) {
  // Measured on every pass, also with an empty queue, so the budget grows by the time that really
  // passed.
  const double elapsed = std::chrono::duration<double>(now - m_lastFlush).count();
  m_lastFlush = now;
  size_t allowed = m_output.size();
  // At 11520 bytes a second, 5 ms add 57.6 bytes and the budget stops at 576, a twentieth of a
  // second's worth, however long the line was idle.
  if (m_options.lineBytesPerSecond > 0) {
    // Pace the line: bytes leave at the line rate, never in a burst.
    m_lineBudget = std::min(m_lineBudget + elapsed * m_options.lineBytesPerSecond,
                            static_cast<double>(m_options.lineBytesPerSecond) / 20.0);
    allowed = std::min(allowed, static_cast<size_t>(m_lineBudget));
  }
  if (allowed == 0)
    return;
  const ssize_t n = write(m_master, m_output.data(), allowed);
  // A full line gives an error here; the bytes stay queued for the next pass.
  if (n <= 0)
    return;
  // A write may take fewer bytes than allowed, so just those taken leave the queue and are charged
  // to the budget.
  m_output.erase(m_output.begin(), m_output.begin() + n);
  m_lastWrite = now;
  if (m_options.lineBytesPerSecond > 0)
    m_lineBudget -= static_cast<double>(n);
}

std::string ReceiverSimulator::VersionCharacters() const {
  // Versions of 2 and above go out as four digits: 2.0.1.3 as 2013.
  std::string v = m_options.version;
  if (!v.empty() && v[0] >= '2' && v[0] <= '9')
    std::erase(v, '.');
  // Pads or cuts to four characters: "2.1" becomes "21" and then "2100", while "1.36" passes
  // unchanged.
  v.resize(4, '0');
  return v;
}

std::string ReceiverSimulator::SerialNumber() const {
  const double value = std::strtod(VersionCharacters().c_str(), nullptr);
  // "1.36" still counts as short and "1.37" does not; the test of the first character excludes
  // four-digit forms such as 2013.
  const bool shortNumber = VersionCharacters()[0] < '2' && value <= 1.36;
  if (shortNumber)
    return "0042"; // four characters hold no model code
  std::string serial = "QV" + m_options.model + "-";
  // Padding to 20 and then replacing the last three characters gives, for model "X1", "QVX1-",
  // twelve zeros and "042".
  serial.resize(20, '0');
  serial.replace(17, 3, "042");
  return serial;
}

// The change runs under the lock, so the worker sees several altered fields together. The function
// passed in must not call a method that locks again.
void ReceiverSimulator::ChangeFaults(const std::function<void(Faults &)> &change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  change(m_faults);
}
void ReceiverSimulator::SetVersion(const std::string &version) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_options.version = version;
}
void ReceiverSimulator::SetModel(const std::string &model) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_options.model = model;
}

std::optional<SentFrame> ReceiverSimulator::Frame(uint16_t number) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_sent.find(number);
  if (it == m_sent.end())
    return std::nullopt;
  return it->second;
}
bool ReceiverSimulator::Streaming() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streaming;
}
// Counts what waits inside the simulator in both directions, not bytes already handed to the
// pseudo-terminal.
size_t ReceiverSimulator::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_output.size() + m_input.size();
}

std::string ReceiverSimulator::RequestLetters() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::tm ReceiverSimulator::ReceiverClock() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ClockLocked();
}

// The caller must hold m_mutex. The steady clock keeps the result free of changes to the machine's
// time, and part seconds are cut: 1.9 s adds 1.
std::tm ReceiverSimulator::ClockLocked() const {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_clockSetAt);
  const time_t t = m_clockBase + static_cast<time_t>(since.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

} // namespace quelvo::receiver
