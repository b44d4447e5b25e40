// The C interface of the recording library; every function runs behind the
// exception barrier, so that only a result and a reason cross it.
#include "ExceptionBarrier.h"
#include "QuelvoRecording.h"
#include "QuelvoSerialSDK.h"
#include "Recorder.h"
#include "SdkNotification.h"

#include <memory>

using quelvo::CopyText;
using quelvo::Exported;
using quelvo::recording::FileKind;
using quelvo::recording::Recorder;
using quelvo::recording::RecordingOptions;

// The C++ side of the opaque C handle. It owns the recorder, so deleting the handle also closes a
// recording that is still open.
struct QREC_RECORDING {
  std::unique_ptr<Recorder> recorder;
};

namespace {

// Null becomes an empty text, as building a std::string from a null pointer is undefined.
std::string Text(const char *text) { return text == nullptr ? std::string() : text; }

// A site, or its default when none is given.
std::string Site(const char *site, const char *fallback) {
  return site == nullptr || *site == '\0' ? fallback : site;
}

// The options as the recorder takes them; false with a reason for a value
// that no recording can have.
bool Settings(const QREC_OPTIONS *options, RecordingOptions &settings, std::string &reason) {
  // Null options leave the settings as constructed: EDF, no overwriting and a checkpoint interval
  // of 1000 ms.
  if (options == nullptr)
    return true;
  // Refused here because the choice below would take any unknown number for EDF.
  if (options->format != QREC_FORMAT_EDF && options->format != QREC_FORMAT_BDF) {
    reason = "unknown format " + std::to_string(options->format);
    return false;
  }
  settings.kind = options->format == QREC_FORMAT_BDF ? FileKind::Bdf : FileKind::Edf;
  settings.overwrite = options->overwrite != 0;
  settings.receiverVersion = Text(options->receiverVersion);
  settings.receiverSerial = Text(options->receiverSerial);
  // Filled by position, in an order that differs from that of QREC_OPTIONS: the code comes first
  // here and the name fourth. All the values are strings, so two swapped lines would still compile
  // and put texts into the wrong header fields.
  settings.texts = {Text(options->patientCode),
                    Text(options->patientSex),
                    Text(options->patientBirthdate),
                    Text(options->patient),
                    Text(options->technician),
                    Text(options->recording),
                    Site(options->eegSite, quelvo::recording::DEFAULT_EEG_SITE),
                    Site(options->emgSite, quelvo::recording::DEFAULT_EMG_SITE)};
  return true;
}

} // namespace

int QREC_CheckOptions(const QREC_OPTIONS *options, char *error, size_t errorSize) {
  return Exported(error, errorSize, [&] {
    RecordingOptions settings;
    std::string reason;
    if (Settings(options, settings, reason)) {
      if (auto refused = Recorder::Check(settings))
        reason = *refused;
    }
    // Both checks report through `reason`, so an empty one means that the options were accepted,
    // and it is copied in that case too.
    CopyText(reason, error, errorSize);
    return reason.empty() ? 1 : 0;
  });
}

QREC_RECORDING *QREC_Open(const char *path, const QREC_OPTIONS *options, char *error,
                          size_t errorSize) {
  // The return type is spelled out because nullptr and the new handle would otherwise deduce
  // different types.
  return Exported(error, errorSize, [&]() -> QREC_RECORDING * {
    if (path == nullptr || *path == '\0') {
      CopyText("a file name is needed", error, errorSize);
      return nullptr;
    }
    RecordingOptions settings;
    std::string reason;
    if (!Settings(options, settings, reason)) {
      CopyText(reason, error, errorSize);
      return nullptr;
    }
    auto recorder = Recorder::Open(path, settings, reason);
    if (!recorder) {
      CopyText(reason, error, errorSize);
      return nullptr;
    }
    // The local pointer owns the recorder until the handle takes it over, so a failed allocation
    // still closes the recording.
    return new QREC_RECORDING{std::move(recorder)};
  });
}

int QREC_AppendFrame(QREC_RECORDING *recording, int msgId, int measuringState,
                     const float *microvolts) {
  return Exported([&] {
    if (recording == nullptr || microvolts == nullptr)
      return 0;
    recording->recorder->AppendFrame(msgId, measuringState, microvolts);
    // AppendFrame returns nothing and the disk is written later by another thread. A 0 here
    // therefore usually tells of an earlier checkpoint's failure, while a failure to write this
    // frame shows in a later call. A repeated frame still gives 1.
    return recording->recorder->Stats().failed ? 0 : 1;
  });
}

int QREC_Annotate(QREC_RECORDING *recording, const char *text) {
  return Exported([&] {
    return recording != nullptr && text != nullptr && recording->recorder->Annotate(text) ? 1 : 0;
  });
}

int QREC_Mark(QREC_RECORDING *recording, const char *text) {
  return Exported([&] {
    // The default time is taken as the call is made, before Mark waits for the recorder's lock, so
    // that wait does not move the marker.
    return recording != nullptr && text != nullptr && recording->recorder->Mark(text) ? 1 : 0;
  });
}

int QREC_OnNotification(QREC_RECORDING *recording, unsigned int message) {
  return Exported([&] {
    if (recording == nullptr)
      return 0;
    return quelvo::DispatchSdkNotification(message, *recording->recorder);
  });
}

void QREC_GetStats(QREC_RECORDING *recording, QREC_STATS *stats) {
  Exported([&] {
    if (recording == nullptr || stats == nullptr)
      return;
    // One copy taken under the recorder's lock, so the figures belong to the same moment. The
    // result is filled by position, with secondsLeft last, unlike in RecordingStats.
    const auto s = recording->recorder->Stats();
    *stats = QREC_STATS{s.frames,    s.missingFrames,  s.repeatedFrames, s.records,
                        s.fileBytes, s.measuringState, s.failed ? 1 : 0, s.secondsLeft};
  });
}

int QREC_GetError(QREC_RECORDING *recording, char *error, size_t errorSize) {
  return Exported(error, errorSize, [&] {
    // A null recording counts as one without an error: an empty reason and 0.
    const std::string reason = recording == nullptr ? std::string() : recording->recorder->Error();
    CopyText(reason, error, errorSize);
    return reason.empty() ? 0 : 1;
  });
}

int QREC_Close(QREC_RECORDING *recording, char *error, size_t errorSize) {
  return Exported(error, errorSize, [&] {
    if (recording == nullptr)
      return 0;
    // Freed however the closing ends, an exception included.
    const std::unique_ptr<QREC_RECORDING> owned(recording);
    // Closed before the error is read, as the last checkpoint can still fail in Close.
    const bool complete = owned->recorder->Close();
    CopyText(owned->recorder->Error(), error, errorSize);
    return complete ? 1 : 0;
  });
}
