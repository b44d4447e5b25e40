#pragma once

// Every notification to the recording first (see NotificationTee.h).
#include "QuelvoRecording.h"
#include "recording/NotificationTee.h"

namespace quelvo::recording {

using RecordingTee = NotificationTee<QREC_RECORDING, QREC_OnNotification, QREC_Mark>;

} // namespace quelvo::recording
