// Runs the display filters and the Welch estimate on numbers from standard
// input, so that a test can hold them against an independent implementation.
//
//   dsp_probe design hp|lp ORDER HZ | design notch HZ | design bp ORDER LOW HIGH RATE
//       prints one section per line: b0 b1 b2 a1 a2
//   dsp_probe bandfiltfilt ORDER LOW HIGH RATE PAD
//       the samples on standard input band-passed forward and backward in
//       place, their ends mirrored over PAD samples.
//   dsp_probe filter HP LP NOTCH
//       filters the samples on standard input in blocks of one frame (128);
//       a token "gap:N" stands for N samples not received. Prints one output
//       per received sample.
//   dsp_probe filtfilt HP LP NOTCH FROM COUNT MARGIN
//       the samples FROM to FROM + COUNT of those on standard input,
//       filtered forward and backward with MARGIN samples on either side.
//   dsp_probe welch
//       the density of the samples on standard input ("nan" marks a sample
//       not received); prints "segments N", then "f density" per bin.
#include "ChannelFilter.h"
#include "Welch.h"
#include "ZeroPhase.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quelvo::dsp;

namespace {

constexpr double RATE = 128;
constexpr int FRAME = 128;

int Design(int argc, char **argv) {
  const std::string kind = argc > 2 ? argv[2] : "";
  Sections sections;
  if (kind == "notch" && argc == 4)
    sections = MainsNotch(std::stod(argv[3]), RATE);
  else if (kind == "bp" && argc == 7)
    sections = ButterworthBandPass(std::stoi(argv[3]), std::stod(argv[4]), std::stod(argv[5]),
                                   std::stod(argv[6]));
  else if ((kind == "hp" || kind == "lp") && argc == 5)
    sections = kind == "hp" ? ButterworthHighPass(std::stoi(argv[3]), std::stod(argv[4]), RATE)
                            : ButterworthLowPass(std::stoi(argv[3]), std::stod(argv[4]), RATE);
  else
    throw std::invalid_argument(
        "usage: design hp|lp ORDER HZ | design notch HZ | design bp ORDER LOW HIGH RATE");
  for (const Biquad &s : sections)
    std::printf("%.17g %.17g %.17g %.17g %.17g\n", s.b0, s.b1, s.b2, s.a1, s.a2);
  return 0;
}

int Filter(int argc, char **argv) {
  if (argc != 5)
    throw std::invalid_argument("usage: filter HP LP NOTCH");
  ChannelFilter filter;
  filter.Configure({std::stod(argv[2]), std::stod(argv[3]), std::stod(argv[4])}, RATE);
  std::vector<double> block;
  const auto flush = [&] {
    filter.Process(block.data(), block.data(), static_cast<int>(block.size()));
    for (double y : block)
      std::printf("%.17g\n", y);
    block.clear();
  };
  std::string token;
  while (std::cin >> token) {
    if (token.rfind("gap:", 0) == 0) {
      flush();
      filter.Skip(std::stol(token.substr(4)));
      continue;
    }
    block.push_back(std::stod(token));
    if (static_cast<int>(block.size()) == FRAME)
      flush();
  }
  flush();
  return 0;
}

int BandFiltFilt(int argc, char **argv) {
  if (argc != 7)
    throw std::invalid_argument("usage: bandfiltfilt ORDER LOW HIGH RATE PAD");
  std::vector<float> samples;
  double x = 0;
  while (std::cin >> x)
    samples.push_back(static_cast<float>(x));
  quelvo::dsp::FiltFilt(ButterworthBandPass(std::stoi(argv[2]), std::stod(argv[3]),
                                            std::stod(argv[4]), std::stod(argv[5])),
                        samples, std::stoul(argv[6]));
  for (const float y : samples)
    std::printf("%.9g\n", static_cast<double>(y));
  return 0;
}

int FiltFilt(int argc, char **argv) {
  if (argc != 8)
    throw std::invalid_argument("usage: filtfilt HP LP NOTCH FROM COUNT MARGIN");
  std::vector<float> samples;
  double x = 0;
  while (std::cin >> x)
    samples.push_back(static_cast<float>(x));
  const std::vector<float> out =
      ZeroPhaseWindow({std::stod(argv[2]), std::stod(argv[3]), std::stod(argv[4])}, RATE, samples,
                      std::stoul(argv[5]), std::stoul(argv[6]), std::stoul(argv[7]));
  for (float y : out)
    std::printf("%.9g\n", static_cast<double>(y));
  return 0;
}

int Welch() {
  std::vector<double> samples;
  std::vector<uint8_t> received;
  std::string token;
  while (std::cin >> token) {
    const double x = std::stod(token);
    samples.push_back(std::isnan(x) ? 0 : x);
    received.push_back(std::isnan(x) ? 0 : 1);
  }
  const WelchEstimator welch(2 * FRAME, RATE);
  const Spectrum spectrum = welch.Estimate(samples, received);
  std::printf("segments %d\n", spectrum.segments);
  for (size_t k = 0; k < spectrum.density.size(); ++k)
    std::printf("%.17g %.17g\n", static_cast<double>(k) * spectrum.binHz, spectrum.density[k]);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "design")
      return Design(argc, argv);
    if (command == "filter")
      return Filter(argc, argv);
    if (command == "filtfilt")
      return FiltFilt(argc, argv);
    if (command == "bandfiltfilt")
      return BandFiltFilt(argc, argv);
    if (command == "welch")
      return Welch();
    std::cerr << "usage: dsp_probe design|filter|filtfilt|bandfiltfilt|welch ...\n";
  } catch (const std::exception &e) {
    std::cerr << "dsp_probe: " << e.what() << "\n";
  }
  return 2;
}
