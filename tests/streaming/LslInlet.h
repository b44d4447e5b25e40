/*
 * Finds LSL streams and reads their samples, markers and descriptions through function pointers
 * looked up at run time. One object loads the library and binds its functions; each inlet borrows
 * that object, resolves a stream, connects and then answers pulls. The library object therefore
 * has to outlive its inlets, whose destructors still call through it. A library that does not load
 * or a stream that is not found throws from the constructor.
 */
#pragma once

// An independent reader of our streams: liblsl's own inlet, loaded from the
// liblsl the tests use (QUELVO_TEST_LSL_LIBRARY) with its C functions
// declared here from LSL's public C interface.
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelvo::test {

class LslReader {
public:
  using Handle = void *;
  LslReader() {
    m_library = dlopen(QUELVO_TEST_LSL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
      throw std::runtime_error(
          std::string("liblsl for the tests is missing (run tools/setup.sh): ") +
          QUELVO_TEST_LSL_LIBRARY);
    Bind("lsl_resolve_byprop", resolve_byprop);
    Bind("lsl_create_inlet", create_inlet);
    Bind("lsl_destroy_inlet", destroy_inlet);
    Bind("lsl_open_stream", open_stream);
    Bind("lsl_pull_chunk_f", pull_chunk_f);
    Bind("lsl_pull_sample_str", pull_sample_str);
    Bind("lsl_destroy_string", destroy_string);
    Bind("lsl_get_fullinfo", get_fullinfo);
    Bind("lsl_get_xml", get_xml);
    Bind("lsl_get_channel_count", get_channel_count);
    Bind("lsl_get_nominal_srate", get_nominal_srate);
    Bind("lsl_get_channel_format", get_channel_format);
    Bind("lsl_get_source_id", get_source_id);
    Bind("lsl_get_type", get_type);
    Bind("lsl_destroy_streaminfo", destroy_streaminfo);
    Bind("lsl_local_clock", local_clock);
  }

  int32_t (*resolve_byprop)(Handle *buffer, uint32_t elements, const char *prop, const char *value,
                            int32_t minimum, double timeout);
  Handle (*create_inlet)(Handle info, int32_t maxBufferSeconds, int32_t maxChunk, int32_t recover);
  void (*destroy_inlet)(Handle inlet);
  void (*open_stream)(Handle inlet, double timeout, int32_t *error);
  // Both capacities and the result count array elements, not samples: a two-channel sample takes
  // two.
  unsigned long (*pull_chunk_f)(Handle inlet, float *data, double *stamps,
                                unsigned long dataElements, unsigned long stampElements,
                                double timeout, int32_t *error);
  double (*pull_sample_str)(Handle inlet, char **buffer, int32_t elements, double timeout,
                            int32_t *error);
  void (*destroy_string)(char *text);
  Handle (*get_fullinfo)(Handle inlet, double timeout, int32_t *error);
  char *(*get_xml)(Handle info);
  int32_t (*get_channel_count)(Handle info);
  double (*get_nominal_srate)(Handle info);
  int32_t (*get_channel_format)(Handle info);
  // The text belongs to the info and lives only as long as it, unlike the strings of get_xml and
  // pull_sample_str, which the caller frees with destroy_string.
  const char *(*get_source_id)(Handle info);
  const char *(*get_type)(Handle info);
  void (*destroy_streaminfo)(Handle info);
  double (*local_clock)();

private:
  // The pointer's declared type drives the cast and nothing checks it against the library, so each
  // declaration above must match the C function exactly. A missing name throws, so a finished
  // reader has no null pointers.
  template <class Function> void Bind(const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(m_library, name));
    if (function == nullptr)
      throw std::runtime_error(std::string("liblsl lacks ") + name);
  }
  void *m_library;
};

// One inlet on the stream whose `prop` is `value`, connected at once.
class LslInlet {
public:
  LslInlet(const LslReader &lsl, const std::string &prop, const std::string &value,
           double timeout = 15)
      : m_lsl(lsl) {
    LslReader::Handle found[4] = {};
    const int32_t n = lsl.resolve_byprop(found, 4, prop.c_str(), value.c_str(), 1, timeout);
    if (n < 1)
      throw std::runtime_error("no stream with " + prop + " " + value);
    // Buffers up to 360 s, keeps the sender's chunk sizes and recovers a lost stream.
    m_inlet = lsl.create_inlet(found[0], 360, 0, 1);
    // Every match is freed, the first one too, but only after the inlet was made from it.
    for (int32_t i = 0; i < n; ++i)
      lsl.destroy_streaminfo(found[i]);
    int32_t error = 0;
    // Subscribes now rather than at the first pull, so samples sent from here on are queued.
    lsl.open_stream(m_inlet, timeout, &error);
    // Resolved infos lack the stream's extended description; this one, fetched from the sender,
    // has it.
    m_info = lsl.get_fullinfo(m_inlet, timeout, &error);
  }
  ~LslInlet() {
    if (m_info != nullptr)
      m_lsl.destroy_streaminfo(m_info);
    m_lsl.destroy_inlet(m_inlet);
  }
  // A copy would destroy the same inlet and info twice.
  LslInlet(const LslInlet &) = delete;
  LslInlet &operator=(const LslInlet &) = delete;

  LslReader::Handle Info() const { return m_info; }
  std::string Xml() const {
    char *xml = m_lsl.get_xml(m_info);
    std::string text = xml != nullptr ? xml : "";
    m_lsl.destroy_string(xml);
    return text;
  }
  // Samples of two float channels with their timestamps, waiting up to
  // `timeout` for the first; `latest` receives the local clock when they
  // were taken.
  size_t Pull(std::vector<float> &values, std::vector<double> &stamps, double timeout,
              double &taken) {
    constexpr unsigned long SAMPLES = 1024;
    float data[2 * SAMPLES];
    double times[SAMPLES];
    int32_t error = 0;
    const unsigned long n =
        m_lsl.pull_chunk_f(m_inlet, data, times, 2 * SAMPLES, SAMPLES, timeout, &error);
    // Read after the pull, so a stamp later than this lies in the future.
    taken = m_lsl.local_clock();
    values.insert(values.end(), data, data + n);
    // With 256 floats received, 128 stamps are appended and 128 is returned.
    stamps.insert(stamps.end(), times, times + n / 2);
    return n / 2;
  }
  // The next marker, or false when none comes within `timeout`.
  bool PullMarker(std::string &text, double &stamp, double timeout) {
    char *value = nullptr;
    int32_t error = 0;
    stamp = m_lsl.pull_sample_str(m_inlet, &value, 1, timeout, &error);
    // liblsl hands out a string also when nothing came.
    const bool came = stamp != 0 && value != nullptr;
    if (came)
      text = value;
    // Freed only after the text was copied out.
    if (value != nullptr)
      m_lsl.destroy_string(value);
    return came;
  }

private:
  const LslReader &m_lsl;
  LslReader::Handle m_inlet = nullptr;
  LslReader::Handle m_info = nullptr;
};

} // namespace quelvo::test
