#include "api/QuelvoSerialSDKApp.h"

namespace quelvo {
namespace {
// Constructed when the library is loaded; destroyed (ports closed) at unload.
CQuelvoSerialSDKApp theApp;
} // namespace

CQuelvoSerialSDKApp &TheApp() { return theApp; }

} // namespace quelvo
