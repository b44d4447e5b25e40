// The C interface of the streaming library; every function runs behind the
// exception barrier, so that only a result and a reason cross it.
#include "ExceptionBarrier.h"
#include "LslOutlet.h"
#include "QuelvoSerialSDK.h"
#include "QuelvoStreaming.h"
#include "SdkNotification.h"

using quelvo::CopyText;
using quelvo::Exported;
using quelvo::streaming::LoadLsl;
using quelvo::streaming::LslOutlet;
using quelvo::streaming::OutletOptions;

// The header's opaque handle. It owns the outlet, and QLSL_Open makes one only around an outlet
// that opened, so the other functions test the handle for null and not the member.
struct QLSL_OUTLET {
  std::unique_ptr<LslOutlet> outlet;
};

namespace {

// Null and empty both give the fallback, so a std::string is never built from a null pointer.
std::string Text(const char *text, const char *fallback = "") {
  return text == nullptr || *text == '\0' ? fallback : text;
}

} // namespace

int QLSL_Available(char *error, size_t errorSize) {
  return Exported(error, errorSize, [&] {
    std::string reason;
    const bool loaded = LoadLsl(reason) != nullptr;
    CopyText(reason, error, errorSize);
    return loaded ? 1 : 0;
  });
}

int QLSL_CheckName(const char *name, char *error, size_t errorSize) {
  return Exported(error, errorSize, [&] {
    // CheckName returns the reason for a refusal, so a value here means 0. A null name is checked
    // as an empty one, not replaced by the default as in QLSL_Open.
    const auto refused = LslOutlet::CheckName(Text(name));
    CopyText(refused.value_or(""), error, errorSize);
    return refused ? 0 : 1;
  });
}

QLSL_OUTLET *QLSL_Open(const QLSL_OPTIONS *options, char *error, size_t errorSize) {
  return Exported(error, errorSize, [&]() -> QLSL_OUTLET * {
    OutletOptions settings;
    // With null options the settings stay as OutletOptions initialises them.
    if (options != nullptr) {
      settings.name = Text(options->name, quelvo::streaming::DEFAULT_STREAM_NAME);
      settings.receiverVersion = Text(options->receiverVersion);
      settings.receiverSerial = Text(options->receiverSerial);
      settings.program = Text(options->program);
      settings.programVersion = Text(options->programVersion);
    }
    std::string reason;
    const auto *lsl = LoadLsl(reason);
    // A library that did not load and an outlet that did not open both end as a null pointer with
    // the text in `reason`, so one branch reports either.
    std::unique_ptr<LslOutlet> outlet =
        lsl != nullptr ? LslOutlet::Open(*lsl, settings, reason) : nullptr;
    if (!outlet) {
      CopyText(reason, error, errorSize);
      return nullptr;
    }
    return new QLSL_OUTLET{std::move(outlet)};
  });
}

int QLSL_OnNotification(QLSL_OUTLET *outlet, unsigned int message) {
  return Exported([&] {
    if (outlet == nullptr)
      return 0;
    // Handled before the general dispatch, which is not called for this message.
    if (message == QVW_MSG_MEASUREMENT_STARTED) {
      outlet->outlet->NoteMeasurementStarted();
      return 1;
    }
    return quelvo::DispatchSdkNotification(message, *outlet->outlet);
  });
}

int QLSL_Mark(QLSL_OUTLET *outlet, const char *text) {
  // The order of the tests matters: the outlet is reached only when neither pointer is null.
  return Exported(
      [&] { return outlet != nullptr && text != nullptr && outlet->outlet->Mark(text) ? 1 : 0; });
}

void QLSL_GetStats(QLSL_OUTLET *outlet, QLSL_STATS *stats) {
  Exported([&] {
    if (outlet == nullptr || stats == nullptr)
      return;
    // Taken once, so that the figures come from a single call. The initialiser below goes by
    // position and must keep the field order of QLSL_STATS.
    const auto s = outlet->outlet->Stats();
    *stats = QLSL_STATS{s.frames,       s.missingFrames,     s.repeatedFrames,
                        s.markers,      s.connected ? 1 : 0, s.measuringState,
                        s.lastResidual, s.largestStep};
  });
}

void QLSL_Close(QLSL_OUTLET *outlet) {
  // Deleting the handle destroys the outlet it owns; deleting null does nothing.
  Exported([&] { delete outlet; });
}
