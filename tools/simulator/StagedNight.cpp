#include "simulator/StagedNight.h"

#include <cmath>
#include <numbers>

namespace quelvo::receiver {
namespace {

constexpr double TAU = 2 * std::numbers::pi;
constexpr double RATE = 128;

// One 90-minute cycle, in minutes of each stage; deep sleep early in the
// night, more REM towards the morning.
struct Span {
  NightStage stage;
  int minutes;
};
constexpr std::array<Span, 7> FIRST_CYCLE = {{{NightStage::W, 12},
                                              {NightStage::N1, 5},
                                              {NightStage::N2, 18},
                                              {NightStage::N3, 30},
                                              {NightStage::N2, 10},
                                              {NightStage::R, 12},
                                              {NightStage::N1, 3}}};
constexpr std::array<Span, 7> LATER_CYCLE = {{{NightStage::W, 2},
                                              {NightStage::N1, 4},
                                              {NightStage::N2, 30},
                                              {NightStage::N3, 12},
                                              {NightStage::N2, 14},
                                              {NightStage::R, 25},
                                              {NightStage::N1, 3}}};

double Uniform(uint64_t &random) { // -1 .. 1
  random ^= random << 13;
  random ^= random >> 7;
  random ^= random << 17;
  return static_cast<double>(random >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

double Normalish(uint64_t &random) { // sum of uniforms: about N(0, 1)
  return Uniform(random) + Uniform(random) + Uniform(random);
}

} // namespace

NightStage StagedNightStage(long epoch) {
  const long minute = epoch / 2;
  const long cycle = minute / 90;
  long inCycle = minute % 90;
  for (const Span &span : cycle == 0 ? FIRST_CYCLE : LATER_CYCLE) {
    if (inCycle < span.minutes)
      return span.stage;
    inCycle -= span.minutes;
  }
  return NightStage::W;
}

NightSecond StagedNightSecond(long second, uint64_t &random) {
  NightSecond out;
  const NightStage stage = StagedNightStage(second / 30);
  // Events recur at fixed places in their stage's seconds: a spindle in
  // every sixth second of N2 and a K-complex in every 25th; in N3 a slow
  // wave starts every 1.6 s.
  const bool spindle = stage == NightStage::N2 && second % 6 == 2;
  const bool kComplex = stage == NightStage::N2 && second % 25 == 11;
  for (size_t i = 0; i < out.eeg.size(); ++i) {
    const double t = static_cast<double>(second) + static_cast<double>(i) / RATE;
    const double u = static_cast<double>(i) / RATE; // within the second
    double eeg = 6 * Normalish(random) + 8 * std::sin(TAU * 0.35 * t);
    double emg = 0;
    switch (stage) {
    case NightStage::W:
      eeg += 25 * std::sin(TAU * 10 * t) + 5 * std::sin(TAU * 21 * t);
      emg = 18 * Normalish(random);
      break;
    case NightStage::N1:
      eeg += 18 * std::sin(TAU * 6 * t);
      emg = 10 * Normalish(random);
      break;
    case NightStage::N2:
      eeg += 12 * std::sin(TAU * 5 * t) + 10 * std::sin(TAU * 2 * t);
      if (spindle && u >= 0.1 && u < 1.0) // 0.9 s, waxing and waning
        eeg += 30 * std::sin(std::numbers::pi * (u - 0.1) / 0.9) * std::sin(TAU * 13 * t);
      if (kComplex && u < 0.9) // a sharp negative wave and its positive after
        eeg -= 110 * std::sin(TAU * u / 0.9);
      emg = 8 * Normalish(random);
      break;
    case NightStage::N3: {
      const double phase = std::fmod(t, 1.6) / 1.6;
      eeg += -85 * std::sin(TAU * phase) + 8 * std::sin(TAU * 5 * t);
      emg = 6 * Normalish(random);
      break;
    }
    case NightStage::R:
      eeg += 15 * std::sin(TAU * 5.5 * t) + 8 * std::sin(TAU * 9 * t);
      emg = 2 * Normalish(random); // the chin's tone is gone
      break;
    }
    out.eeg[i] = eeg;
    out.emg[i] = emg;
  }
  return out;
}

} // namespace quelvo::receiver
