#pragma once

// Every notification to the LSL outlet first (see NotificationTee.h).
#include "NotificationTee.h"
#include "QuelvoStreaming.h"

namespace quelvo {

using OutletTee = NotificationTee<QLSL_OUTLET, QLSL_OnNotification, QLSL_Mark>;

} // namespace quelvo
