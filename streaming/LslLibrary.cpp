/*
 * Finds liblsl at run time, resolves the C functions the streams need into one table and hands
 * that same table to every caller. LoadLsl tries the candidate names through the platform's
 * loader, binds the functions, then checks the version, and publishes the table only once all of
 * that has succeeded. After a success the table and its library are kept and later calls return at
 * once; a failed attempt releases both, so the next call searches again. One mutex covers the
 * whole load, so simultaneous first calls share one result.
 */
#include "LslLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <mutex>
#include <vector>

namespace quelvo::streaming {
namespace {

// The platform's loader.
#ifdef _WIN32
const std::vector<std::string> DEFAULT_NAMES = {"lsl.dll", "liblsl64.dll"};
void *OpenLibrary(const std::string &name) { return LoadLibraryA(name.c_str()); }
void *Symbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string OpenError() { return "error " + std::to_string(GetLastError()); }
// The user's own setting, as PATH is.
const char *Setting(const char *name) { return std::getenv(name); }
#else
const std::vector<std::string> DEFAULT_NAMES = {"liblsl.so.2", "liblsl.so", "liblsl64.so"};
// RTLD_NOW makes a library with unresolved functions fail here rather than at its first use;
// RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded later.
void *OpenLibrary(const std::string &name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *Symbol(void *library, const char *name) { return dlsym(library, name); }
void CloseLibrary(void *library) { dlclose(library); }
// dlerror clears its message when read, so it is called once and the result kept.
std::string OpenError() {
  const char *reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}
// The user's own setting, as LD_LIBRARY_PATH is; ignored where the
// environment is not to be trusted (set-user-ID programs).
const char *Setting(const char *name) { return secure_getenv(name); }
#endif

std::mutex loadLock;
const LslApi *loaded = nullptr;

// The function's type is deduced from the table's field, so the cast follows the declaration in
// LslApi. A name already in `missing` is kept, which leaves the first failure there.
template <class Function>
bool Bind(void *library, const char *name, Function &function, std::string &missing) {
  function = reinterpret_cast<Function>(Symbol(library, name));
  if (function == nullptr && missing.empty())
    missing = name;
  return function != nullptr;
}

// The functions of `library`; false with the first one missing.
bool BindAll(void *library, LslApi &api, std::string &missing) {
  // The &= below does not short-circuit: every field is looked up even after a failure.
  bool all = Bind(library, "lsl_library_version", api.library_version, missing);
  all &= Bind(library, "lsl_local_clock", api.local_clock, missing);
  all &= Bind(library, "lsl_create_streaminfo", api.create_streaminfo, missing);
  all &= Bind(library, "lsl_destroy_streaminfo", api.destroy_streaminfo, missing);
  all &= Bind(library, "lsl_get_desc", api.get_desc, missing);
  all &= Bind(library, "lsl_append_child", api.append_child, missing);
  all &= Bind(library, "lsl_append_child_value", api.append_child_value, missing);
  all &= Bind(library, "lsl_create_outlet", api.create_outlet, missing);
  all &= Bind(library, "lsl_destroy_outlet", api.destroy_outlet, missing);
  all &= Bind(library, "lsl_push_chunk_ftn", api.push_chunk_ftn, missing);
  all &= Bind(library, "lsl_push_sample_strt", api.push_sample_strt, missing);
  all &= Bind(library, "lsl_have_consumers", api.have_consumers, missing);
  return all;
}

// Splits hundreds from the rest: 110 gives "1.10", 116 gives "1.16".
std::string VersionText(int version) {
  return std::to_string(version / 100) + "." + std::to_string(version % 100);
}

} // namespace

const LslApi *LoadLsl(std::string &error) {
  std::lock_guard<std::mutex> guard(loadLock);
  if (loaded != nullptr)
    return loaded;
  const char *chosen = Setting("QUELVO_LSL_LIBRARY");
  std::vector<std::string> names;
  // A variable set to nothing counts as unset. A path that is set replaces the default names, so
  // its failure is reported instead of another copy being loaded quietly.
  if (chosen != nullptr && *chosen != '\0')
    names = {chosen};
  else
    names = DEFAULT_NAMES;
  void *library = nullptr;
  std::string tried;
  for (const std::string &name : names) {
    library = OpenLibrary(name);
    if (library != nullptr)
      break;
    tried += (tried.empty() ? "" : ", ") + name;
  }
  if (library == nullptr && !names.empty() && chosen != nullptr && *chosen != '\0') {
    error = std::string("liblsl could not be loaded from QUELVO_LSL_LIBRARY: ") + OpenError();
    return nullptr;
  }
  if (library == nullptr) {
    error = "liblsl was not found (tried " + tried +
            "); install liblsl 1.10 or newer, or name it in QUELVO_LSL_LIBRARY";
    return nullptr;
  }
  auto *api = new LslApi{};
  std::string missing;
  // The version can be asked only after BindAll has succeeded, since library_version may be null
  // before that.
  if (!BindAll(library, *api, missing)) {
    error = "the liblsl found lacks " + missing + "; install liblsl 1.10 or newer";
  } else if (const int version = api->library_version(); version < MIN_LSL_VERSION) {
    error = "liblsl " + VersionText(version) + " is too old; install liblsl 1.10 or newer";
  } else {
    loaded = api;
    return loaded;
  }
  // The table's pointers lead into the library, so neither is kept without the other; `loaded` is
  // still null here.
  delete api;
  CloseLibrary(library);
  return nullptr;
}

} // namespace quelvo::streaming
