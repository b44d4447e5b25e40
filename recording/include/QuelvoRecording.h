/**
 * @file QuelvoRecording.h
 * @brief Recording a measurement to an EDF+ (or BDF+) file.
 *
 * Each frame becomes a one-second data record with the signals "EEG" and
 * "EMG" in microvolts, stored as the receiver's raw codes; missing seconds
 * are written as 0 uV and annotated, and so are damaged frames, changes of
 * the measuring state, silences, transmitter resets, the start and the end.
 * The file is checkpointed about once a second and stays readable after a
 * crash or power cut at any moment.
 *
 * The functions may be called from any thread, also from inside the
 * QuelvoSerialSDK post function; they never wait for the disk.
 */
#ifndef QUELVO_RECORDING_H
#define QUELVO_RECORDING_H

/* A C header: typedef and <stddef.h> are what C hosts need. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */
#include <stddef.h>

#if defined(QUELVO_RECORDING_BUILDING) && defined(_WIN32)
#define QREC_API __declspec(dllexport)
#elif defined(QUELVO_RECORDING_BUILDING)
#define QREC_API __attribute__((visibility("default")))
#else
/** Marks the library's exported functions. */
#define QREC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QREC_FORMAT_EDF 0 /**< EDF+, 16-bit samples */
#define QREC_FORMAT_BDF 1 /**< BDF+, 24-bit samples */

/**
 * @brief How to create a recording. Zero-initialised fields take their defaults.
 *
 * The header's texts are printable ASCII (EDF allows nothing else); spaces
 * in them are written as '_'. Null or empty is unknown.
 */
typedef struct QREC_OPTIONS {
  int format;                   /**< QREC_FORMAT_EDF (default) or QREC_FORMAT_BDF */
  int overwrite;                /**< nonzero: replace an existing file (at the first checkpoint) */
  const char *patient;          /**< the patient's name */
  const char *recording;        /**< a remark for the recording field */
  const char *receiverVersion;  /**< receiver version for the header */
  const char *receiverSerial;   /**< receiver serial number for the header */
  const char *patientCode;      /**< the patient's code, as a hospital or study numbers them */
  const char *patientSex;       /**< "F" or "M" */
  const char *patientBirthdate; /**< the patient's birth date, YYYY-MM-DD */
  const char *technician;       /**< who made the recording */
  const char *eegSite;          /**< the EEG signal's site: its label is "EEG " + site
                                     (at most 12 characters; default "Ch1") */
  const char *emgSite;          /**< the EMG signal's site: its label is "EMG " + site
                                     (default "Ch2") */
} QREC_OPTIONS;

/** @brief How far a recording has come. */
typedef struct QREC_STATS {
  long long frames;         /**< frames written */
  long long missingFrames;  /**< seconds that never arrived, written as 0 uV */
  long long repeatedFrames; /**< frames not written because their second was written */
  long long records;        /**< data records (seconds) in the file */
  long long fileBytes;      /**< size of the file at the last checkpoint */
  int measuringState;       /**< measuring state of the last frame; -1 before one */
  int failed;               /**< nonzero after a write error (see ::QREC_GetError) */
  long long secondsLeft;    /**< seconds more that the disk's free space holds (the file
                                 and its spare copy both grow); -1 when unknown */
} QREC_STATS;

/** @brief Room enough for any reason that these functions write to an error buffer. */
#define QREC_ERROR_SIZE 512

/** @brief A recording in progress; opaque. */
typedef struct QREC_RECORDING QREC_RECORDING;

/**
 * @brief Creates the file; it holds data from the first frame on.
 * @param path the file to create
 * @param options may be null for the defaults
 * @param error receives the reason on failure (may be null)
 * @param errorSize room in @p error
 * @return the recording, or null when the file exists (and overwriting was
 *         not asked for), cannot be created, or a header text is refused
 */
QREC_API QREC_RECORDING *QREC_Open(const char *path, const QREC_OPTIONS *options, char *error,
                                   size_t errorSize);

/**
 * @brief Checks the options as ::QREC_Open would, without creating a file:
 * for hosts that refuse bad texts before a measurement starts.
 * @param options the options (null: the defaults)
 * @param error receives the reason when they are refused (may be null)
 * @param errorSize room in @p error
 * @return 1 when a recording can be opened with them, else 0
 */
QREC_API int QREC_CheckOptions(const QREC_OPTIONS *options, char *error, size_t errorSize);

/**
 * @brief Appends one frame.
 * @param recording the recording
 * @param msgId the frame's extended number (::QVW_GetMsgID); a number not
 *        above the last one is not written again
 * @param measuringState the measuring state (::QVW_GetMeasuringState)
 * @param microvolts 256 samples: 128 EEG, then 128 EMG (::QVW_GetWaveData)
 * @return 1; 0 for a null argument or an ended recording
 */
QREC_API int QREC_AppendFrame(QREC_RECORDING *recording, int msgId, int measuringState,
                              const float *microvolts);

/**
 * @brief Adds an annotation (UTF-8) at the end of the data so far.
 * @param recording the recording
 * @param text the annotation
 * @return 1; 0 when the current second's record has no room left for it
 *         (about 470 bytes of annotations a second) or the recording ended
 */
QREC_API int QREC_Annotate(QREC_RECORDING *recording, const char *text);

/**
 * @brief Adds a marker (UTF-8) at the moment of the call, for events of a
 * task. A frame arrives after its second has ended and its bytes have
 * crossed the line (0.2 s), so the moment of the call lies that transfer
 * plus the time since the newest frame arrived past the data received: the
 * onset, relative to the recording's first sample, may lie past the data
 * written, and is never rounded to the record. Frames arrive up to a
 * receive pass (50 ms) later still, so a marker lands that much early at
 * most.
 * @param recording the recording
 * @param text the marker's text
 * @return 1; 0 before the first frame, while no frame has arrived for more
 *         than 1.5 s (the moment lies in data that may never come), when the
 *         current second's record has no room left (as ::QREC_Annotate) or
 *         the recording ended
 */
QREC_API int QREC_Mark(QREC_RECORDING *recording, const char *text);

/**
 * @brief Records what a QuelvoSerialSDK notification means for the file:
 * call it from the SDK's post function with every message number. A new
 * frame is read from the wave interface there, where it is still the
 * frame notified; silence and transmitter resets become annotations.
 * @param recording the recording
 * @param message the notification number (`QVW_MSG_*`)
 * @return 1 when the message concerned the recording, else 0
 */
QREC_API int QREC_OnNotification(QREC_RECORDING *recording, unsigned int message);

/**
 * @brief The recording's progress.
 * @param recording the recording
 * @param stats receives the figures
 */
QREC_API void QREC_GetStats(QREC_RECORDING *recording, QREC_STATS *stats);

/**
 * @brief Why the recording ended early.
 * @param recording the recording
 * @param error receives the reason, empty while the recording is fine
 * @param errorSize room in @p error
 * @return 1 when it failed, else 0
 */
QREC_API int QREC_GetError(QREC_RECORDING *recording, char *error, size_t errorSize);

/**
 * @brief Ends the recording (annotation, last checkpoint) and frees it.
 * @param recording the recording; not valid afterwards
 * @param error receives the reason of a write error (may be null)
 * @param errorSize room in @p error
 * @return 1 when everything was written; 0 after a write error, whose
 *         reason goes to @p error; what was written stays readable
 */
QREC_API int QREC_Close(QREC_RECORDING *recording, char *error, size_t errorSize);

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#ifdef __cplusplus
}
#endif

#endif /* QUELVO_RECORDING_H */
