// The wave interface QVW_*: every function acts on the wave connection only.
#include "QuelvoSerialSDK.h"
#include "api/ConnectionCalls.h"
#include "api/EntryWrapper.h"
#include "api/QuelvoSerialSDKApp.h"
#include "protocol/Frames.h"

#include <cstring>

using namespace quelvo;

namespace {
CWaveIo &Wave() { return TheApp().m_waveIo; }
// This connection sits inside the wave object and has its own call lock, so a slow call here does
// not hold up the raw interface.
CSerialIo &Io() { return TheApp().m_waveIo.SerialIo(); }
template <class Body> auto Control(Body &&body) noexcept { return quelvo::Control(Io(), body); }
} // namespace

extern "C" {

void QVW_Initialize(QV_HWND window) {
  // Runs under the lock because it lists ports and replaces the port name, which the open requests
  // read.
  Control([&] { Wave().Initialize(window); });
}
int QVW_StopRequestAtFirst(void) {
  // One lock covers opening, starting to receive and sending, so no other Control call on this
  // connection can slip in between.
  return Control([] { return Wave().StopRequestAtFirst(); });
}
int QVW_SerialNumberRequest(void) {
  return Control([] { return Wave().Request(REQUEST_KIND_SERIAL_NUMBER, LETTER_SERIAL_NUMBER); });
}
int QVW_PortOpenRequest(void) {
  return Control([] { return Wave().PortOpenRequest(); });
}
int QVW_ReceiverVersionInfoRequest(void) {
  return Control([] { return Wave().ReceiverVersionInfoRequest(); });
}
int QVW_ReceiverTimeInfoRequest(void) {
  return Control([] { return Wave().ReceiverTimeInfoRequest(); });
}
int QVW_ReceiverTimeSetRequest(const struct tm *time) {
  // The null test must come before the dereference; a null time sends nothing.
  return Control([&] { return time == nullptr ? 0 : Wave().ReceiverTimeSetRequest(*time); });
}
int QVW_StartRequest(void) {
  return Control([] { return Wave().Request(REQUEST_KIND_START, LETTER_START); });
}
int QVW_StopRequestForNoData(void) {
  // The same letter as the other stops, so the receiver gets the same request; only the kind
  // differs, and it decides which notifications report the answer.
  return Control([] { return Wave().Request(REQUEST_KIND_STOP_FOR_NO_DATA, LETTER_STOP); });
}
int QVW_SdStatusRequest(void) {
  return Control([] { return Wave().Request(REQUEST_KIND_SD_STATUS, LETTER_SD_STATUS); });
}
int QVW_SenderReceiverStateRequest(void) {
  return Control([] {
    return Wave().Request(REQUEST_KIND_SENDER_RECEIVER_STATE, LETTER_SENDER_RECEIVER_STATE);
  });
}
int QVW_StopRequest(void) {
  return Control([] { return Wave().Request(REQUEST_KIND_STOP, LETTER_STOP); });
}
int QVW_StopRequestRetry(void) {
  return Control([] { return Wave().Request(REQUEST_KIND_STOP_RETRY, LETTER_STOP); });
}
int QVW_Stop(void) {
  return Control([] { return Wave().Stop(); });
}
int QVW_GetMeasuringState(void) {
  return Exported([] { return MeasuringState(Io()); });
}
int QVW_GetSdStatusError(void) {
  return Exported([] { return SdStatusError(Io()); });
}
int QVW_GetSdTotalSpace(void) {
  return Exported([] { return SdTotalSpace(Io()); });
}
int QVW_GetSdFreeSpace(void) {
  return Exported([] { return SdFreeSpace(Io()); });
}
const char *QVW_GetReceiverSerialNumber(void) {
  return Exported([] { return ReceiverSerialNumber(Io()); });
}
const char *QVW_GetReceiverVersionInfo(void) {
  return Exported([] { return ReceiverVersionInfo(Io()); });
}
const char *QVW_GetReceiverTimeInfo(void) {
  return Exported([] { return ReceiverTimeInfo(Io()); });
}
int QVW_GetStatusConnect(void) {
  return Exported([] { return StatusConnect(Io()); });
}
int QVW_GetChannelNum(void) {
  // A constant, as is the wave size below, so a host can size its buffers before any port is open:
  // 2 channels of 128 samples make 256 floats.
  return Exported([] { return 2; });
}
int QVW_GetReceiveWaveSize(void) {
  return Exported([] { return SAMPLES_PER_FRAME; });
}
int QVW_GetWaveData(int count, float *out) {
  return Exported([&] { return ReadSamples(Io(), count, out); });
}
void QVW_GetSerialPortList(QV_PORT_NAME *list) {
  Control([&] { ListPorts(Io(), list); });
}
void QVW_GetSerialPortName(char *name) {
  Control([&] {
    if (name == nullptr)
      return;
    // A reference into the wave object, not a copy. It stays valid through the memcpy because
    // QVW_SetSerialPortName needs the same lock.
    const std::string &portName = Wave().GetSerialPortName();
    // Leaves one byte for the terminator: a 70-character name is cut to 63 characters with the NUL
    // at index 63, and an empty name writes just the NUL.
    const size_t n = std::min(portName.size(), static_cast<size_t>(QV_PORT_NAME_SIZE - 1));
    std::memcpy(name, portName.data(), n);
    name[n] = '\0';
  });
}
void QVW_SetSerialPortName(const char *name) {
  // The name is copied into a std::string, so the caller may free its buffer afterwards. A port
  // that is already open keeps running; the new name counts from the next open request.
  Control([&] { Wave().SetSerialPortName(name == nullptr ? "" : name); });
}
int QVW_GetBleDeviceKind(void) {
  // Takes no call lock, so it can be read from the post function.
  return Exported([] { return Io().Protocol().DeviceKind(); });
}
int QVW_GetMsgID(void) {
  return Exported([] { return Io().Protocol().MsgId(); });
}

} // extern "C"
