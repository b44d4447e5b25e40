// The raw serial interface QVS_*: every function acts on the raw connection
// only; the host routes answers itself through the setters.
#include "QuelvoSerialSDK.h"
#include "api/ConnectionCalls.h"
#include "api/EntryWrapper.h"
#include "api/QuelvoSerialSDKApp.h"

using namespace quelvo;

namespace {
// The port and the parser state below belong to this one connection, so a host that opens the raw
// interface leaves the wave connection's requests undisturbed.
CSerialIo &Io() { return TheApp().m_serialIo; }
CReceiverProtocol &Protocol() { return TheApp().m_serialIo.Protocol(); }
// Takes the connection's call lock and gives up at once, with 0 or without effect, on an SDK
// worker. Functions that only read or set protocol state use Exported instead, so they also work
// from inside the post function.
template <class Body> auto Control(Body &&body) noexcept { return quelvo::Control(Io(), body); }
} // namespace

extern "C" {

int QVS_Open(const char *name) {
  return Control([&] { return Io().Open(name); });
}
int QVS_Close(void) {
  return Control([] { return Io().Close(); });
}
int QVS_Send(QV_HWND, const unsigned char *data, int length) {
  // Null data gives 0 before Send is reached, even with a length of 0.
  return Control([&] { return data == nullptr ? 0 : Io().Send(data, length); });
}
int QVS_Receive(QV_HWND window) {
  return Control([&] { return Io().StartReceive(window); });
}
void QVS_GetPortList(QV_PORT_NAME *list) {
  Control([&] { ListPorts(Io(), list); });
}
void QVS_SetIsHandshakeMode(int value) {
  Exported([&] { Protocol().SetHandshakeMode(value); });
}
int QVS_GetMeasuringState(void) {
  return Exported([] { return MeasuringState(Io()); });
}
void QVS_SetMeasuringState(int value) {
  Exported([&] { Protocol().SetMeasuringState(value); });
}
void QVS_SetRequestKind(int value) {
  // Set this before QVS_Send: the answer may arrive on the receive worker before the host's next
  // call.
  Exported([&] { Protocol().SetRequestKind(value); });
}
int QVS_GetSdStatusError(void) {
  return Exported([] { return SdStatusError(Io()); });
}
int QVS_GetSdTotalSpace(void) {
  return Exported([] { return SdTotalSpace(Io()); });
}
int QVS_GetSdFreeSpace(void) {
  return Exported([] { return SdFreeSpace(Io()); });
}
const char *QVS_GetReceiverSerialNumber(void) {
  return Exported([] { return ReceiverSerialNumber(Io()); });
}
void QVS_SetReceiverSerialNumber(const char *text) {
  Exported([&] { Protocol().SetSerialNumber(text); });
}
const char *QVS_GetReceiverVersionInfo(void) {
  return Exported([] { return ReceiverVersionInfo(Io()); });
}
const char *QVS_GetReceiverTimeInfo(void) {
  return Exported([] { return ReceiverTimeInfo(Io()); });
}
int QVS_GetSamplingData(int count, float *out) {
  // The array needs two floats per count, so 128 needs room for 256; a count of 129 returns 0 and
  // leaves the array untouched.
  return Exported([&] { return ReadSamples(Io(), count, out); });
}
int QVS_GetStatusConnect(void) {
  return Exported([] { return StatusConnect(Io()); });
}
void QVS_SetStatusConnect(int value) {
  // Set the pending value before sending, because a later write could overwrite an outcome that
  // the receive worker has already stored.
  Exported([&] { Protocol().SetStatusConnect(value); });
}

} // extern "C"
