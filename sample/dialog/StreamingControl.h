#pragma once

// The dialog's LSL streams: opened under a name with the receiver's and the
// program's identity, every notification handed to them on the SDK's
// worker, their figures and their end. The menu and the line stay with the
// dialog.
#include "QuelvoStreaming.h"

#include <QString>

#include <string>

class StreamingControl {
public:
  StreamingControl() = default;
  ~StreamingControl() { Close(); }
  StreamingControl(const StreamingControl &) = delete;
  StreamingControl &operator=(const StreamingControl &) = delete;

  // Opens the streams under `name`; false with liblsl's or the name's reason.
  bool Open(const QString &name, std::string &error);
  void Close();
  bool IsOpen() const { return m_outlet != nullptr; }
  void Mark(const QString &label);
  QLSL_STATS Stats() const;

private:
  QLSL_OUTLET *m_outlet = nullptr;
};
