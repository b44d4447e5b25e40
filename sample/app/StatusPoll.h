#pragma once

// Waits on the GUI thread, without handling events, until the SDK's status
// connect has left STATUS_CONNECT_PENDING, and returns it. The SDK's workers
// end the wait: a good or failed answer, or silence after 5 s. A short sleep
// per poll keeps the wait from burning a core.
int WaitWhileStatusPending();
