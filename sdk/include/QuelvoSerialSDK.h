/**
 * @file QuelvoSerialSDK.h
 * @brief Access to the Quelvo wireless biosignal receiver on a serial port.
 *
 * Usable from C, C++ and Python ctypes. The library holds two connections
 * for its whole life: the wave connection behind the wave interface
 * (`QVW_*`), which runs the receiver's request sequences, and the raw
 * connection behind the raw interface (`QVS_*`), which leaves the request
 * frames and the routing of their answers to the host. The two share
 * nothing.
 *
 * Results: every function that can fail returns 1 for success and 0 for
 * failure; compare with 1. Bad arguments (a null pointer, a negative length,
 * a sample count outside 0 to 128) give 0 and change nothing.
 *
 * Requests return at once, once their bytes are handed to the send worker.
 * Their outcome arrives as a notification posted to the host's window
 * (::QV_WINDOW) or, for the version, clock and clock-set requests, as a
 * change of the status connect value (::QVW_GetStatusConnect), which the
 * host polls until it leaves ::STATUS_CONNECT_PENDING.
 *
 * Threads: notifications are posted on the library's own worker threads.
 * The host may call the library from several threads. The calls that open,
 * close, send, receive, list ports or change the port name take turns on
 * each connection. Made from inside the post function, those calls fail at
 * once with 0; the getters and the sample read-out work there.
 *
 * Texts returned by the getters belong to the library. A returned pointer
 * stays valid for the library's life and is never seen half-written; it
 * keeps its text until 1023 further different texts of that kind were
 * stored.
 *
 * Windows: the library is QuelvoSerialSDK.dll; its functions can be bound by
 * name or by the ordinals of QuelvoSerialSDK.def. They use the default C
 * calling convention. ::QV_HWND is a window handle, to which every
 * notification is posted with `PostMessage(hwnd, WM_USER + n, 0, 0)`. Port
 * names are `char` strings "COMn" there too; the library opens `\\.\COMn`
 * for this program alone. Call ::QVW_Stop and ::QVS_Close before unloading
 * the DLL with `FreeLibrary`: a worker of an open port cannot end while
 * Windows holds its loader lock.
 */
#ifndef QUELVO_SERIAL_SDK_H
#define QUELVO_SERIAL_SDK_H

/* A C header: typedef and <stdint.h> are what C hosts need. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */

#include <stdint.h>
#include <time.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The DLL's exports and their ordinals come from its .def file. */
#define QV_API
#elif defined(QUELVO_SDK_BUILDING)
#define QV_API __attribute__((visibility("default")))
#else
/** Marks a function exported by the library. */
#define QV_API
#endif

#if defined(_WIN32)
/** A host window handle; null means no window. Every notification is posted
 * to it with `PostMessage(hwnd, message, 0, 0)`. It must stay valid while the
 * library may post to it. */
typedef HWND QV_HWND;
#else
/**
 * @brief The post function of a host window.
 *
 * Called as `post(context, message, 0, 0)` on one of the library's worker
 * threads for every notification. It must queue the message and return at
 * once (a Qt host uses `QCoreApplication::postEvent`); the library never
 * waits for the host.
 *
 * @param context the window's context pointer
 * @param message the notification number, `QVW_MSG_*`
 * @param wParam always 0
 * @param lParam always 0
 */
typedef void (*QV_POST_PROC)(void *context, unsigned int message, uintptr_t wParam,
                             intptr_t lParam);

/** @brief A host "window": where notifications are posted. */
typedef struct QV_WINDOW {
  QV_POST_PROC post; /**< called for every notification */
  void *context;     /**< handed to `post` unchanged */
} QV_WINDOW;

/** A host window handle; null means no window. It must stay valid while the
 * library may post to it. */
typedef QV_WINDOW *QV_HWND;
#endif

/** Size in bytes of one port name, NUL included. */
#define QV_PORT_NAME_SIZE 64
/** Entries of a port list: one per port number COM0 to COM255. */
#define PORT_LIST_SIZE 256
/** One port name, "COM0" to "COM255". */
typedef char QV_PORT_NAME[QV_PORT_NAME_SIZE];

#ifndef WM_USER
/** The first message number free for programs; the notifications count from it. */
#define WM_USER 0x400
#endif

/** @name Notifications
 * Posted to the host window (::QV_POST_PROC); both message parameters are 0.
 * @{ */
#define QVW_MSG_STOP_AT_FIRST_DONE (WM_USER + 1)   /**< the first stop was answered (good or bad) */
#define QVW_MSG_SERIAL_NUMBER_OK (WM_USER + 2)     /**< serial number and device kind stored */
#define QVW_MSG_SERIAL_NUMBER_FAILED (WM_USER + 3) /**< the serial-number answer was bad */
#define QVW_MSG_START_FAILED (WM_USER + 5)         /**< the start request was refused */
#define QVW_MSG_RESPONSE_TIMEOUT (WM_USER + 6)     /**< no answer within 5 s; status connect 3 */
#define QVW_MSG_START_NO_DATA                                                                      \
  (WM_USER + 7) /**< start acknowledged, no stream for 5 s (repeats)                               \
                 */
#define QVW_MSG_STOP_FOR_NO_DATA_OK (WM_USER + 8) /**< the stop after no data was acknowledged */
#define QVW_MSG_STOP_FOR_NO_DATA_FAILED (WM_USER + 9)   /**< the stop after no data was refused */
#define QVW_MSG_SD_STATUS_OK (WM_USER + 10)             /**< memory-card space stored */
#define QVW_MSG_SD_STATUS_FAILED (WM_USER + 11)         /**< memory-card error stored */
#define QVW_MSG_SENDER_RECEIVER_STATE_OK (WM_USER + 12) /**< transmitter and receiver are fine */
#define QVW_MSG_SENDER_RECEIVER_STATE_FAILED (WM_USER + 13) /**< the state answer was bad */
#define QVW_MSG_STOP_OK (WM_USER + 14)                      /**< the stop was acknowledged */
#define QVW_MSG_STOP_FAILED (WM_USER + 15)                  /**< the stop was refused */
#define QVW_MSG_STOP_TIMEOUT (WM_USER + 16)                 /**< no answer to the stop in 5 s */
#define QVW_MSG_STOP_RETRY_OK (WM_USER + 17)      /**< the repeated stop was acknowledged */
#define QVW_MSG_STOP_RETRY_FAILED (WM_USER + 18)  /**< the repeated stop was refused */
#define QVW_MSG_STOP_RETRY_TIMEOUT (WM_USER + 19) /**< no answer to the repeated stop in 5 s */
#define QVW_MSG_NO_DATA (WM_USER + 20) /**< 5 s of silence while nothing was awaited (repeats) */
#define QVW_MSG_MEASUREMENT_STARTED (WM_USER + 21) /**< the first stream bytes after the start */
#define QVW_MSG_WAVE_DATA (WM_USER + 22)           /**< a new frame is in the sample store */
#define QVW_MSG_SEND_DONE (WM_USER + 24)           /**< a send worker finished its write */
#define QVW_MSG_WAVE_DATA_REPEATED (WM_USER + 25)  /**< a frame whose number was seen before */
#define QVW_MSG_TRANSMITTER_RESET (WM_USER + 26)   /**< the stream carried a reset marker */
/** @} */

/** @name Request kinds
 * Which answer a connection awaits; the raw interface sets them itself.
 * @{ */
#define REQUEST_KIND_NONE 0                  /**< nothing awaited */
#define REQUEST_KIND_STOP_AT_FIRST 1         /**< the stop that opens a sequence */
#define REQUEST_KIND_SERIAL_NUMBER 2         /**< serial number, notified */
#define REQUEST_KIND_START 3                 /**< start; stays until the stream begins */
#define REQUEST_KIND_STOP_FOR_NO_DATA 4      /**< the stop after no data */
#define REQUEST_KIND_SD_STATUS 5             /**< memory-card space */
#define REQUEST_KIND_SENDER_RECEIVER_STATE 6 /**< transmitter and receiver state */
#define REQUEST_KIND_STOP 7                  /**< stop */
#define REQUEST_KIND_STOP_RETRY 8            /**< the repeated stop */
#define REQUEST_KIND_SERIAL_NUMBER_POLLED 9  /**< serial number, by status connect */
#define REQUEST_KIND_VERSION_INFO 10         /**< version, by status connect */
#define REQUEST_KIND_TIME_INFO 11            /**< clock, by status connect */
#define REQUEST_KIND_TIME_SET 12             /**< clock set, by status connect */
/** @} */

/** @name Status connect
 * The outcome of the requests that post nothing.
 * @{ */
#define STATUS_CONNECT_IDLE 0    /**< nothing asked yet */
#define STATUS_CONNECT_PENDING 1 /**< the answer is awaited */
#define STATUS_CONNECT_DONE 2    /**< a good answer was stored */
#define STATUS_CONNECT_FAILED 3  /**< a bad answer, or none within 5 s */
/** @} */

/** @name Memory-card errors
 * @{ */
#define SD_ERROR_NOT_INSERTED 0 /**< no card in the receiver */
#define SD_ERROR_UNREADABLE 1   /**< the card cannot be read */
#define SD_ERROR_OTHER 2        /**< refused for another reason */
/** @} */

/** @name Device kinds
 * Derived from the model code in the receiver's serial number.
 * @{ */
#define DEVICE_KIND_KRT30 0 /**< model code KRT30 */
#define DEVICE_KIND_KRV30 1 /**< model code KRV30 */
#define DEVICE_KIND_OTHER 2 /**< any other receiver, or none known yet */
/** @} */

/** @name Measuring states
 * From the status bytes of the frames; a non-zero status counts from the
 * fourth such frame in a row.
 * @{ */
#define MEASURING_STATE_NORMAL 0              /**< receiving normally */
#define MEASURING_STATE_BATTERY_LOW 1         /**< the transmitter's battery is low */
#define MEASURING_STATE_RADIO_ERROR 2         /**< the radio link is poor */
#define MEASURING_STATE_NOISE_ERROR 3         /**< the signal is noisy */
#define MEASURING_STATE_NO_TRANSMITTER_DATA 4 /**< the transmitter sends nothing */
#define MEASURING_STATE_NO_DATA 5             /**< silence, or the port was closed */
/** @} */

/** @name Raw serial interface
 * Acts on the raw connection only. The host builds the request frames,
 * sets the request kind, handshake flag and status connect before it sends,
 * and reads the answers through the getters.
 * @{ */

/**
 * @brief Opens a port with the receiver's line settings (38400 baud 8N1, raw).
 * @param name the port name, "COM0" to "COM255" (any letter case)
 * @return 1 when the port opened; 0 when it is missing, in use by another
 *         program or by the wave connection, not a serial tty, or this
 *         connection already holds a port
 */
QV_API int QVS_Open(const char *name);

/**
 * @brief Stops the workers, lets queued bytes go out and closes the port.
 * @return 1, also when no port was open; 0 when the system refused to close
 */
QV_API int QVS_Close(void);

/**
 * @brief Hands bytes to a new send worker, which writes them and then posts
 * ::QVW_MSG_SEND_DONE to the window given to ::QVS_Receive.
 * @param window unused; the notification goes to the receiving window
 * @param data the bytes to write
 * @param length their count, 0 to 2048
 * @return 1 when the worker started; 0 for a closed port, a bad length or
 *         pointer, or while the previous write is still going on
 */
QV_API int QVS_Send(QV_HWND window, const unsigned char *data, int length);

/**
 * @brief Starts the receive worker, which parses answers and the stream
 * and posts notifications to `window`.
 * @param window the host window; must not be null
 * @return 1 when the worker started; 0 when the port is closed, the window
 *         is null or the worker already runs
 */
QV_API int QVS_Receive(QV_HWND window);

/**
 * @brief Lists the ports that open, closing the raw connection's port first.
 * @param list PORT_LIST_SIZE empty names; filled from entry 0 in ascending
 *        number; the first empty entry ends the list
 */
QV_API void QVS_GetPortList(QV_PORT_NAME *list);

/**
 * @brief Sets the handshake flag: 1 routes received bytes to the answer
 * parser of the request kind, 0 to the stream parser.
 * @param value 0 or 1
 */
QV_API void QVS_SetIsHandshakeMode(int value);

/** @brief The measuring state. @return one of `MEASURING_STATE_*` */
QV_API int QVS_GetMeasuringState(void);

/** @brief Sets the measuring state. @param value one of `MEASURING_STATE_*` */
QV_API void QVS_SetMeasuringState(int value);

/** @brief Sets the request kind whose answer is awaited. @param value one of `REQUEST_KIND_*` */
QV_API void QVS_SetRequestKind(int value);

/** @brief The error of the last refused memory-card answer. @return one of `SD_ERROR_*` */
QV_API int QVS_GetSdStatusError(void);

/** @brief The memory card's total space. @return megabytes */
QV_API int QVS_GetSdTotalSpace(void);

/** @brief The memory card's free space. @return megabytes */
QV_API int QVS_GetSdFreeSpace(void);

/** @brief The receiver's serial number. @return a text owned by the library */
QV_API const char *QVS_GetReceiverSerialNumber(void);

/**
 * @brief Sets the serial number as the host knows it.
 * @param text at least (serial-number length - 1) bytes, of which exactly
 *        that many are copied; nothing happens before a version answer gave
 *        the length
 */
QV_API void QVS_SetReceiverSerialNumber(const char *text);

/** @brief The receiver's version, "1.36" or "2.0.1.3". @return a text owned by the library */
QV_API const char *QVS_GetReceiverVersionInfo(void);

/** @brief The receiver's clock, "YYYY/MM/DD hh:mm:ss". @return a text owned by the library */
QV_API const char *QVS_GetReceiverTimeInfo(void);

/**
 * @brief Copies the last frame's samples in microvolts.
 * @param count samples per channel, 0 to 128
 * @param out 2 × count floats: EEG in entries 0 to count-1, EMG in count to
 *        2 × count - 1; 0.0 for a damaged frame
 * @return 1; 0 for a bad count or a null array, which writes nothing
 */
QV_API int QVS_GetSamplingData(int count, float *out);

/** @brief The status connect. @return one of `STATUS_CONNECT_*` */
QV_API int QVS_GetStatusConnect(void);

/** @brief Sets the status connect, usually to ::STATUS_CONNECT_PENDING before a request. @param
 * value one of `STATUS_CONNECT_*` */
QV_API void QVS_SetStatusConnect(int value);

/** @} */

/** @name Wave interface
 * Acts on the wave connection only and runs the receiver's requests.
 * Each request returns 1 once its bytes are handed to the send worker;
 * ::QVW_MSG_SEND_DONE follows every write.
 * @{ */

/**
 * @brief Registers the host window and chooses the lowest port that opens
 * as the port name. Closes the wave connection's port first.
 * @param window where notifications go; may be null (none are posted)
 */
QV_API void QVW_Initialize(QV_HWND window);

/**
 * @brief Opens the port, starts receiving and sends a stop, so that a
 * receiver still measuring stops. ::QVW_MSG_STOP_AT_FIRST_DONE follows the
 * answer, ::QVW_MSG_RESPONSE_TIMEOUT its absence.
 * @return 1 when sent; 0 when the port did not open or the send failed
 */
QV_API int QVW_StopRequestAtFirst(void);

/**
 * @brief Asks for the serial number; its length follows the version read
 * before. ::QVW_MSG_SERIAL_NUMBER_OK (device kind stored) or
 * ::QVW_MSG_SERIAL_NUMBER_FAILED follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_SerialNumberRequest(void);

/**
 * @brief Opens the port under the port name and starts receiving.
 * @return 1 when open and receiving; 0 otherwise (also when already open)
 */
QV_API int QVW_PortOpenRequest(void);

/**
 * @brief Asks for the version; posts nothing. Status connect becomes
 * ::STATUS_CONNECT_PENDING, then ::STATUS_CONNECT_DONE (version stored) or
 * ::STATUS_CONNECT_FAILED.
 * @return 1 when sent, else 0
 */
QV_API int QVW_ReceiverVersionInfoRequest(void);

/**
 * @brief Asks for the receiver's clock; posts nothing. Status connect as for
 * ::QVW_ReceiverVersionInfoRequest; the clock text is stored when done.
 * @return 1 when sent, else 0
 */
QV_API int QVW_ReceiverTimeInfoRequest(void);

/**
 * @brief Sets the receiver's clock; posts nothing. Status connect as for
 * ::QVW_ReceiverVersionInfoRequest.
 * @param time the civil time; each field is sent as the first two
 *        characters of its printed value (year - 100, month + 1, day, hour,
 *        minute, second)
 * @return 1 when sent; 0 for a null time, a year or month whose offset
 *         leaves the range of int (nothing is sent), or a failed send
 */
QV_API int QVW_ReceiverTimeSetRequest(const struct tm *time);

/**
 * @brief Starts the measurement. A good answer posts nothing; the first
 * stream bytes post ::QVW_MSG_MEASUREMENT_STARTED and every frame
 * ::QVW_MSG_WAVE_DATA or ::QVW_MSG_WAVE_DATA_REPEATED. A refusal posts
 * ::QVW_MSG_START_FAILED, a missing stream ::QVW_MSG_START_NO_DATA.
 * @return 1 when sent, else 0
 */
QV_API int QVW_StartRequest(void);

/**
 * @brief Stops a receiver that sends no data: ::QVW_MSG_STOP_FOR_NO_DATA_OK
 * or ::QVW_MSG_STOP_FOR_NO_DATA_FAILED follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_StopRequestForNoData(void);

/**
 * @brief Asks for the memory card's space: ::QVW_MSG_SD_STATUS_OK (space
 * stored) or ::QVW_MSG_SD_STATUS_FAILED (error stored) follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_SdStatusRequest(void);

/**
 * @brief Asks for the transmitter and receiver state:
 * ::QVW_MSG_SENDER_RECEIVER_STATE_OK or
 * ::QVW_MSG_SENDER_RECEIVER_STATE_FAILED follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_SenderReceiverStateRequest(void);

/**
 * @brief Stops the measurement: ::QVW_MSG_STOP_OK, ::QVW_MSG_STOP_FAILED or
 * ::QVW_MSG_STOP_TIMEOUT follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_StopRequest(void);

/**
 * @brief Repeats the stop: ::QVW_MSG_STOP_RETRY_OK,
 * ::QVW_MSG_STOP_RETRY_FAILED or ::QVW_MSG_STOP_RETRY_TIMEOUT follows.
 * @return 1 when sent, else 0
 */
QV_API int QVW_StopRequestRetry(void);

/**
 * @brief Forgets the awaited answer, sets the measuring state to
 * ::MEASURING_STATE_NO_DATA and closes the port after the queued bytes went
 * out (at most 10 ms per byte plus 100 ms).
 * @return 1, also when no port was open; 0 when the system refused to close
 */
QV_API int QVW_Stop(void);

/** @brief The measuring state of the last frame. @return one of `MEASURING_STATE_*` */
QV_API int QVW_GetMeasuringState(void);

/** @brief The error of the last refused memory-card answer. @return one of `SD_ERROR_*` */
QV_API int QVW_GetSdStatusError(void);

/** @brief The memory card's total space. @return megabytes */
QV_API int QVW_GetSdTotalSpace(void);

/** @brief The memory card's free space. @return megabytes */
QV_API int QVW_GetSdFreeSpace(void);

/** @brief The receiver's serial number. @return a text owned by the library */
QV_API const char *QVW_GetReceiverSerialNumber(void);

/** @brief The receiver's version, "1.36" or "2.0.1.3". @return a text owned by the library */
QV_API const char *QVW_GetReceiverVersionInfo(void);

/** @brief The receiver's clock, "YYYY/MM/DD hh:mm:ss". @return a text owned by the library */
QV_API const char *QVW_GetReceiverTimeInfo(void);

/** @brief The outcome of the last version, clock or clock-set request. @return one of
 * `STATUS_CONNECT_*` */
QV_API int QVW_GetStatusConnect(void);

/** @brief The number of channels. @return 2 (EEG and EMG) */
QV_API int QVW_GetChannelNum(void);

/** @brief Samples per channel in one frame. @return 128 */
QV_API int QVW_GetReceiveWaveSize(void);

/**
 * @brief Copies the last frame's samples in microvolts; call it from the
 * handler of ::QVW_MSG_WAVE_DATA.
 * @param count samples per channel, 0 to 128
 * @param out 2 × count floats: EEG in entries 0 to count-1, EMG in count to
 *        2 × count - 1; 0.0 for a damaged frame
 * @return 1; 0 for a bad count or a null array, which writes nothing
 */
QV_API int QVW_GetWaveData(int count, float *out);

/**
 * @brief Lists the ports that open, closing the wave connection's port
 * first; the port name is not changed.
 * @param list PORT_LIST_SIZE empty names; filled from entry 0 in ascending
 *        number; the first empty entry ends the list
 */
QV_API void QVW_GetSerialPortList(QV_PORT_NAME *list);

/** @brief Copies the port name that the open requests use. @param name room for QV_PORT_NAME_SIZE
 * bytes; empty when none is set */
QV_API void QVW_GetSerialPortName(char *name);

/** @brief Sets the port name that the open requests use. @param name "COMn"; null sets none */
QV_API void QVW_SetSerialPortName(const char *name);

/** @brief The device kind from the last good serial number. @return one of `DEVICE_KIND_*` */
QV_API int QVW_GetBleDeviceKind(void);

/**
 * @brief The extended number of the last frame taken: its 16-bit number plus
 * 65536 for every wrap.
 * @return the number; -1 before the first frame
 */
QV_API int QVW_GetMsgID(void);

/** @} */

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif /* QUELVO_SERIAL_SDK_H */
