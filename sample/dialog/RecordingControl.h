#pragma once

// The dialog's recording: the file opened with the receiver's identity,
// every notification handed to it on the SDK's worker, its figures and its
// end. What the user sees of it (the save dialog, the line, the caption,
// the menu) stays with the dialog.
#include "QuelvoRecording.h"

#include <QString>

#include <chrono>
#include <string>

// What the file's header says beyond the receiver's own: the patient, a
// remark, and the electrode sites the signals are labelled by ("EEG " and
// "EMG " + site; empty: the library's Ch1 and Ch2).
struct RecordingTexts {
  QString patient, remark, eegSite, emgSite;
};

class RecordingControl {
public:
  RecordingControl() = default;
  ~RecordingControl();
  RecordingControl(const RecordingControl &) = delete;
  RecordingControl &operator=(const RecordingControl &) = delete;

  // Opens `path` (BDF+ when it ends in .bdf, else EDF+) with these header
  // texts; false with the library's reason.
  bool Open(const QString &path, bool overwrite, const RecordingTexts &texts, std::string &error);
  // Ends the recording, none after it; false with the reason when not
  // everything was written. True when none was open.
  bool Close(std::string &error);
  bool IsOpen() const { return m_recording != nullptr; }
  // A write error ended what the file takes; the measurement goes on.
  bool Failed() const;
  // A marker at this moment; false when the file has no room for it.
  bool Mark(const QString &label);
  QREC_STATS Stats() const;
  const QString &FileName() const { return m_fileName; }
  long long SecondsOpen() const;

private:
  QREC_RECORDING *m_recording = nullptr;
  QString m_fileName;
  std::chrono::steady_clock::time_point m_opened;
};
