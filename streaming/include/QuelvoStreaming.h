/**
 * @file QuelvoStreaming.h
 * @brief Streaming a measurement to the lab's network through the Lab
 * Streaming Layer (LSL).
 *
 * Two streams: the signals (type "EEG", 2 float32 channels "EEG" and "EMG"
 * in microvolts, 128 Hz, source id the receiver's serial number) and the
 * events (type "Markers", one string channel, irregular rate): changes of
 * the measuring state, missing and damaged frames, silences, transmitter
 * resets, and the host's markers. Every sample carries its own timestamp on
 * LSL's clock (lsl_local_clock): 1/128 s apart within a frame, the running
 * sample clock from frame to frame, drift corrected against the arrivals in
 * steps of at most 1 ms a frame, never later than the moment of its push.
 * A missing frame leaves a hole in the timestamps; a repeated frame is not
 * sent twice.
 *
 * liblsl (1.10 or newer) is loaded when first needed, from the path in the
 * environment variable QUELVO_LSL_LIBRARY or else the system's search
 * (liblsl.so.2, liblsl.so, liblsl64.so); without it the functions fail with
 * a reason and nothing else is affected.
 *
 * The functions may be called from any thread, also from inside the
 * QuelvoSerialSDK post function.
 */
#ifndef QUELVO_STREAMING_H
#define QUELVO_STREAMING_H

/* A C header: typedef and <stddef.h> are what C hosts need. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */
#include <stddef.h>

#if defined(QUELVO_STREAMING_BUILDING) && defined(_WIN32)
#define QLSL_API __declspec(dllexport)
#elif defined(QUELVO_STREAMING_BUILDING)
#define QLSL_API __attribute__((visibility("default")))
#else
/** Marks the library's exported functions. */
#define QLSL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @brief How to open the streams. Null or empty texts take their defaults. */
typedef struct QLSL_OPTIONS {
  const char *name;            /**< the signals' stream name (default "Quelvo"); the markers'
                                    is this and " Markers" */
  const char *receiverVersion; /**< the receiver's version, for the description */
  const char *receiverSerial;  /**< the receiver's serial number: the source id */
  const char *program;         /**< the acquisition program, for the description */
  const char *programVersion;  /**< its version */
} QLSL_OPTIONS;

/** @brief How far the streams have come. */
typedef struct QLSL_STATS {
  long long frames;         /**< frames sent */
  long long missingFrames;  /**< frames that never arrived (holes in the timestamps) */
  long long repeatedFrames; /**< frames not sent because their samples went out already */
  long long markers;        /**< markers sent */
  int connected;            /**< 1 while at least one inlet takes the signals */
  int measuringState;       /**< measuring state of the last frame; -1 before one */
  double lastResidual;      /**< seconds between the last frame's arrival and its end on
                                 the timestamps' line */
  double largestStep;       /**< the largest correction of the line from one frame to the
                                 next, in seconds */
} QLSL_STATS;

/** @brief Room enough for any reason that these functions write to an error buffer. */
#define QLSL_ERROR_SIZE 512

/** @brief Open streams; opaque. */
typedef struct QLSL_OUTLET QLSL_OUTLET;

/**
 * @brief Whether liblsl can be used, loading it on the first call.
 * @param error receives why not (may be null)
 * @param errorSize room in @p error
 * @return 1 when liblsl loaded and is new enough, else 0
 */
QLSL_API int QLSL_Available(char *error, size_t errorSize);

/**
 * @brief Checks a stream name: UTF-8, at most 200 bytes, no control
 * characters and no quotation marks (LSL's queries cannot carry them).
 * @param name the name
 * @param error receives why it is refused (may be null)
 * @param errorSize room in @p error
 * @return 1 when streams can have the name, else 0
 */
QLSL_API int QLSL_CheckName(const char *name, char *error, size_t errorSize);

/**
 * @brief Opens both streams; consumers find them at once.
 * @param options may be null for the defaults
 * @param error receives the reason on failure (may be null)
 * @param errorSize room in @p error
 * @return the streams, or null when liblsl is missing or too old, the name
 *         is refused or liblsl could not open them
 */
QLSL_API QLSL_OUTLET *QLSL_Open(const QLSL_OPTIONS *options, char *error, size_t errorSize);

/**
 * @brief Sends what a QuelvoSerialSDK notification carries: call it from
 * the SDK's post function with every message number. A new frame is read
 * from the wave interface there, where it is still the frame notified. A
 * measurement started again on the same streams (a port reopened) numbers
 * its frames anew: they go on after the last samples sent, marked
 * "Measurement started again".
 * @param outlet the streams
 * @param message the notification number (`QVW_MSG_*`)
 * @return 1 when the message concerned the streams, else 0
 */
QLSL_API int QLSL_OnNotification(QLSL_OUTLET *outlet, unsigned int message);

/**
 * @brief Sends a marker (UTF-8) stamped with this moment.
 * @param outlet the streams
 * @param text the marker's text
 * @return 1; 0 for a null or empty text
 */
QLSL_API int QLSL_Mark(QLSL_OUTLET *outlet, const char *text);

/**
 * @brief The streams' progress.
 * @param outlet the streams
 * @param stats receives the figures
 */
QLSL_API void QLSL_GetStats(QLSL_OUTLET *outlet, QLSL_STATS *stats);

/**
 * @brief Closes both streams and frees them; consumers see them end.
 * @param outlet the streams; not valid afterwards (null is ignored)
 */
QLSL_API void QLSL_Close(QLSL_OUTLET *outlet);

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#ifdef __cplusplus
}
#endif

#endif /* QUELVO_STREAMING_H */
