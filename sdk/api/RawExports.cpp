// The raw serial interface QVS_*: every function acts on the raw connection
// only; the host routes answers itself through the setters.
#include "EntryWrapper.h"
#include "PortEnumeration.h"
#include "QuelvoSerialSDK.h"
#include "QuelvoSerialSDKApp.h"
#include "StateAccess.h"

#include <cstring>

using namespace quelvo;

namespace {
CSerialIo &Io() { return TheApp().m_serialIo; }
// An exported call on the raw connection's port or workers.
template <class Body> auto Control(Body &&body) noexcept {
  return Exported([&] { return Serialised(Io(), body); });
}
} // namespace

extern "C" {

int QVS_Open(const char *name) {
  return Control([&] { return Io().Open(name); });
}
int QVS_Close(void) {
  return Control([] { return Io().Close(); });
}
int QVS_Send(QV_HWND, const unsigned char *data, int length) {
  return Control([&] { return data == nullptr ? 0 : Io().Send(data, length); });
}
int QVS_Receive(QV_HWND window) {
  return Control([&] { return Io().StartReceive(window); });
}
void QVS_GetPortList(QV_PORT_NAME *list) {
  Control([&] {
    if (list != nullptr)
      EnumerateSerialPorts(Io(), list);
  });
}
void QVS_SetIsHandshakeMode(int value) {
  Exported([&] { Store(Io().m_isHandshakeMode, value); });
}
int QVS_GetMeasuringState(void) {
  return Exported([] { return Load(Io().m_measuringState); });
}
void QVS_SetMeasuringState(int value) {
  Exported([&] { Store(Io().m_measuringState, value); });
}
void QVS_SetRequestKind(int value) {
  Exported([&] { Store(Io().m_requestKind, value); });
}
int QVS_GetSdStatusError(void) {
  return Exported([] { return Load(Io().m_sdStatusError); });
}
int QVS_GetSdTotalSpace(void) {
  return Exported([] { return Load(Io().m_sdTotalSpace); });
}
int QVS_GetSdFreeSpace(void) {
  return Exported([] { return Load(Io().m_sdFreeSpace); });
}
const char *QVS_GetReceiverSerialNumber(void) {
  return Exported([] { return Io().m_receiverSerialNumber.Get(); });
}
void QVS_SetReceiverSerialNumber(const char *text) {
  Exported([&] {
    CSerialIo &io = Io();
    const int n = Load(io.m_serialNumberLength);
    if (text == nullptr || n <= 1)
      return;
    // Exactly n - 1 bytes, so the field stays NUL-terminated at n - 1.
    std::lock_guard<std::mutex> guard(io.m_lock);
    io.m_receiverSerialNumber.Update(
        [&](char *serial) { std::memcpy(serial, text, static_cast<size_t>(n - 1)); });
  });
}
const char *QVS_GetReceiverVersionInfo(void) {
  return Exported([] { return Io().m_receiverVersionInfo.Get(); });
}
const char *QVS_GetReceiverTimeInfo(void) {
  return Exported([] { return Io().m_receiverTimeInfo.Get(); });
}
int QVS_GetSamplingData(int count, float *out) {
  return Exported([&] {
    if (out == nullptr || count < 0 || count > SAMPLES_PER_FRAME)
      return 0;
    return Io().ReadWaveData(count, out);
  });
}
int QVS_GetStatusConnect(void) {
  return Exported([] { return Load(Io().m_statusConnect); });
}
void QVS_SetStatusConnect(int value) {
  Exported([&] { Store(Io().m_statusConnect, value); });
}

} // extern "C"
