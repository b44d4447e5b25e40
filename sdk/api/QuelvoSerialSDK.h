/*
 * QuelvoSerialSDK: access to the Quelvo wireless biosignal receiver on a
 * serial port. Usable from C, C++ and Python ctypes.
 *
 * Every function that can fail returns 1 for success and 0 for failure.
 * Requests return at once; their outcome arrives as a notification posted to
 * the host's window (QV_WINDOW) or, for the version, clock and clock-set
 * requests, as a change of the status connect value that the host polls.
 */
#ifndef QUELVO_SERIAL_SDK_H
#define QUELVO_SERIAL_SDK_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUELVO_SDK_BUILDING)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

/* A host "window": the SDK's workers call post(context, message, 0, 0) on
 * their own thread for every notification. The function must queue the
 * message and return at once; the SDK never waits for the host. */
typedef void (*QV_POST_PROC)(void *context, unsigned int message, uintptr_t wParam,
                             intptr_t lParam);
typedef struct QV_WINDOW {
  QV_POST_PROC post;
  void *context;
} QV_WINDOW;
typedef QV_WINDOW *QV_HWND; /* null = no window */

#define QV_PORT_NAME_SIZE 64
#define PORT_LIST_SIZE 256
typedef char QV_PORT_NAME[QV_PORT_NAME_SIZE];

/* Notification numbers. */
#define WM_USER 0x400
#define QVW_MSG_STOP_AT_FIRST_DONE (WM_USER + 1)
#define QVW_MSG_SERIAL_NUMBER_OK (WM_USER + 2)
#define QVW_MSG_SERIAL_NUMBER_FAILED (WM_USER + 3)
#define QVW_MSG_START_FAILED (WM_USER + 5)
#define QVW_MSG_RESPONSE_TIMEOUT (WM_USER + 6)
#define QVW_MSG_START_NO_DATA (WM_USER + 7)
#define QVW_MSG_STOP_FOR_NO_DATA_OK (WM_USER + 8)
#define QVW_MSG_STOP_FOR_NO_DATA_FAILED (WM_USER + 9)
#define QVW_MSG_SD_STATUS_OK (WM_USER + 10)
#define QVW_MSG_SD_STATUS_FAILED (WM_USER + 11)
#define QVW_MSG_SENDER_RECEIVER_STATE_OK (WM_USER + 12)
#define QVW_MSG_SENDER_RECEIVER_STATE_FAILED (WM_USER + 13)
#define QVW_MSG_STOP_OK (WM_USER + 14)
#define QVW_MSG_STOP_FAILED (WM_USER + 15)
#define QVW_MSG_STOP_TIMEOUT (WM_USER + 16)
#define QVW_MSG_STOP_RETRY_OK (WM_USER + 17)
#define QVW_MSG_STOP_RETRY_FAILED (WM_USER + 18)
#define QVW_MSG_STOP_RETRY_TIMEOUT (WM_USER + 19)
#define QVW_MSG_NO_DATA (WM_USER + 20)
#define QVW_MSG_MEASUREMENT_STARTED (WM_USER + 21)
#define QVW_MSG_WAVE_DATA (WM_USER + 22)
#define QVW_MSG_SEND_DONE (WM_USER + 24)
#define QVW_MSG_WAVE_DATA_REPEATED (WM_USER + 25)
#define QVW_MSG_TRANSMITTER_RESET (WM_USER + 26)

/* Request kinds: which answer the SDK awaits. */
#define REQUEST_KIND_NONE 0
#define REQUEST_KIND_STOP_AT_FIRST 1
#define REQUEST_KIND_SERIAL_NUMBER 2
#define REQUEST_KIND_START 3
#define REQUEST_KIND_STOP_FOR_NO_DATA 4
#define REQUEST_KIND_SD_STATUS 5
#define REQUEST_KIND_SENDER_RECEIVER_STATE 6
#define REQUEST_KIND_STOP 7
#define REQUEST_KIND_STOP_RETRY 8
#define REQUEST_KIND_SERIAL_NUMBER_POLLED 9
#define REQUEST_KIND_VERSION_INFO 10
#define REQUEST_KIND_TIME_INFO 11
#define REQUEST_KIND_TIME_SET 12

#define STATUS_CONNECT_IDLE 0
#define STATUS_CONNECT_PENDING 1
#define STATUS_CONNECT_DONE 2
#define STATUS_CONNECT_FAILED 3

#define SD_ERROR_NOT_INSERTED 0
#define SD_ERROR_UNREADABLE 1
#define SD_ERROR_OTHER 2

#define DEVICE_KIND_KRT30 0
#define DEVICE_KIND_KRV30 1
#define DEVICE_KIND_OTHER 2

#define MEASURING_STATE_NORMAL 0
#define MEASURING_STATE_BATTERY_LOW 1
#define MEASURING_STATE_RADIO_ERROR 2
#define MEASURING_STATE_NOISE_ERROR 3
#define MEASURING_STATE_NO_TRANSMITTER_DATA 4
#define MEASURING_STATE_NO_DATA 5

/* Raw serial interface: the raw connection only. */
QV_API int QVS_Open(const char *name);
QV_API int QVS_Close(void);
QV_API int QVS_Send(QV_HWND window, const unsigned char *data, int length);
QV_API int QVS_Receive(QV_HWND window);
QV_API void QVS_GetPortList(QV_PORT_NAME *list);
QV_API void QVS_SetIsHandshakeMode(int value);
QV_API int QVS_GetMeasuringState(void);
QV_API void QVS_SetMeasuringState(int value);
QV_API void QVS_SetRequestKind(int value);
QV_API int QVS_GetSdStatusError(void);
QV_API int QVS_GetSdTotalSpace(void);
QV_API int QVS_GetSdFreeSpace(void);
QV_API const char *QVS_GetReceiverSerialNumber(void);
QV_API void QVS_SetReceiverSerialNumber(const char *text);
QV_API const char *QVS_GetReceiverVersionInfo(void);
QV_API const char *QVS_GetReceiverTimeInfo(void);
QV_API int QVS_GetSamplingData(int count, float *out);
QV_API int QVS_GetStatusConnect(void);
QV_API void QVS_SetStatusConnect(int value);

/* Wave interface: the wave connection only. */
QV_API void QVW_Initialize(QV_HWND window);
QV_API int QVW_StopRequestAtFirst(void);
QV_API int QVW_SerialNumberRequest(void);
QV_API int QVW_PortOpenRequest(void);
QV_API int QVW_ReceiverVersionInfoRequest(void);
QV_API int QVW_ReceiverTimeInfoRequest(void);
QV_API int QVW_ReceiverTimeSetRequest(const struct tm *time);
QV_API int QVW_StartRequest(void);
QV_API int QVW_StopRequestForNoData(void);
QV_API int QVW_SdStatusRequest(void);
QV_API int QVW_SenderReceiverStateRequest(void);
QV_API int QVW_StopRequest(void);
QV_API int QVW_StopRequestRetry(void);
QV_API int QVW_Stop(void);
QV_API int QVW_GetMeasuringState(void);
QV_API int QVW_GetSdStatusError(void);
QV_API int QVW_GetSdTotalSpace(void);
QV_API int QVW_GetSdFreeSpace(void);
QV_API const char *QVW_GetReceiverSerialNumber(void);
QV_API const char *QVW_GetReceiverVersionInfo(void);
QV_API const char *QVW_GetReceiverTimeInfo(void);
QV_API int QVW_GetStatusConnect(void);
QV_API int QVW_GetChannelNum(void);
QV_API int QVW_GetReceiveWaveSize(void);
QV_API int QVW_GetWaveData(int count, float *out);
QV_API void QVW_GetSerialPortList(QV_PORT_NAME *list);
QV_API void QVW_GetSerialPortName(char *name);
QV_API void QVW_SetSerialPortName(const char *name);
QV_API int QVW_GetBleDeviceKind(void);
QV_API int QVW_GetMsgID(void);

#ifdef __cplusplus
}
#endif

#endif /* QUELVO_SERIAL_SDK_H */
