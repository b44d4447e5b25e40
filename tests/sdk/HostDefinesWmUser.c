/* A C host that has its own WM_USER, as a program ported from another
 * platform may: the header must still compile and give the same numbers. */
#define WM_USER 0x0400
#include "QuelvoSerialSDK.h"

unsigned int HostWaveDataMessage(void) { return QVW_MSG_WAVE_DATA; }
