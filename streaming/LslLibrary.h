#pragma once

// liblsl, loaded at run time: Debian does not package it, so users install it
// as LSL distributes it and everything else works without it. The few C
// functions used here are declared from LSL's public C interface.
#include <cstdint>
#include <string>

namespace quelvo::streaming {

// The oldest liblsl whose C interface has everything used here.
inline constexpr int MIN_LSL_VERSION = 110;
// liblsl's channel formats and its irregular rate.
inline constexpr int LSL_FLOAT32 = 1;
inline constexpr int LSL_STRING = 3;
inline constexpr double LSL_IRREGULAR_RATE = 0.0;

struct LslApi {
  using Handle = void *;
  int32_t (*library_version)();
  double (*local_clock)();
  Handle (*create_streaminfo)(const char *name, const char *type, int32_t channels, double rate,
                              int32_t format, const char *sourceId);
  void (*destroy_streaminfo)(Handle info);
  Handle (*get_desc)(Handle info);
  Handle (*append_child)(Handle element, const char *name);
  Handle (*append_child_value)(Handle element, const char *name, const char *value);
  Handle (*create_outlet)(Handle info, int32_t chunkSize, int32_t maxBufferedSeconds);
  void (*destroy_outlet)(Handle outlet);
  int32_t (*push_chunk_ftn)(Handle outlet, const float *data, unsigned long elements,
                            const double *timestamps);
  int32_t (*push_sample_strt)(Handle outlet, const char **data, double timestamp);
  int32_t (*have_consumers)(Handle outlet);
};

// liblsl from the path in QUELVO_LSL_LIBRARY, else from the system's search
// (liblsl.so.2, liblsl.so, liblsl64.so); null with the reason when none
// loads, one lacks a function or is older than MIN_LSL_VERSION. A library
// that loaded stays loaded: its threads may outlive any outlet.
const LslApi *LoadLsl(std::string &error);

} // namespace quelvo::streaming
