#pragma once

// Every notification to the recording first (see NotificationTee.h).
#include "NotificationTee.h"
#include "QuelvoRecording.h"

namespace quelvo {

using RecordingTee = NotificationTee<QREC_RECORDING, QREC_OnNotification, QREC_Mark>;

} // namespace quelvo
