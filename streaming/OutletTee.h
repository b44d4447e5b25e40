#pragma once

// Every notification to the LSL outlet first (see NotificationTee.h).
#include "QuelvoStreaming.h"
#include "recording/NotificationTee.h"

namespace quelvo::streaming {

using OutletTee = NotificationTee<QLSL_OUTLET, QLSL_OnNotification, QLSL_Mark>;

} // namespace quelvo::streaming
