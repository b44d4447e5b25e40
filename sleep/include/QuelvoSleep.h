/**
 * @file QuelvoSleep.h
 * @brief Sleep scorings: reading and writing them, the night's figures,
 * agreement between two scorers and the whole-night spectrogram.
 *
 * A scoring is a sequence of 30-s epochs from a start time, each scored W,
 * N1, N2, N3, R or left unscored, with the lights-off and lights-on moments
 * when known. Every function returns a failure result with a reason instead
 * of crashing on bad input; none keeps a pointer to its arguments.
 */
#ifndef QUELVO_SLEEP_H
#define QUELVO_SLEEP_H

/* A C header: typedef and <stddef.h> are what C hosts need. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */
#include <stddef.h>

#if defined(QUELVO_SLEEP_BUILDING)
#define QSLP_API __attribute__((visibility("default")))
#else
/** Marks the library's exported functions. */
#define QSLP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QSLP_STAGE_UNSCORED (-1) /**< an epoch without a stage */
#define QSLP_STAGE_W 0           /**< wake */
#define QSLP_STAGE_N1 1          /**< N1 (R&K stage 1) */
#define QSLP_STAGE_N2 2          /**< N2 (R&K stage 2) */
#define QSLP_STAGE_N3 3          /**< N3 (R&K stages 3 and 4) */
#define QSLP_STAGE_R 4           /**< REM */
#define QSLP_STAGES 5            /**< the number of stages, W to R */

#define QSLP_FORMAT_EDF 0  /**< an annotation-only EDF+C file */
#define QSLP_FORMAT_CSV 1  /**< CSV: epoch,onset_s,clock_time,stage,date and the lights */
#define QSLP_FORMAT_TEXT 2 /**< plain text: one stage a line, ? for unscored */

#define QSLP_BANDS 5 /**< delta, theta, alpha, sigma, beta */

#define QSLP_EVENTS_SPINDLES 1   /**< sleep spindles (a table, and a kind to detect) */
#define QSLP_EVENTS_SLOW_WAVES 2 /**< slow waves (a table, and a kind to detect) */
#define QSLP_EVENTS_EPOCHS 4     /**< the epochs' table (needs both kinds) */

/** @brief A civil date and time of day (local, whole seconds). */
typedef struct QSLP_TIME {
  int known;  /**< nonzero when the fields hold a time */
  int year;   /**< e.g. 2026 */
  int month;  /**< 1 to 12 */
  int day;    /**< 1 to 31 */
  int hour;   /**< 0 to 23 */
  int minute; /**< 0 to 59 */
  int second; /**< 0 to 59 */
} QSLP_TIME;

/**
 * @brief The night's figures. Times are in seconds from the scoring's start,
 * durations in minutes; a figure that does not exist (no sleep, no REM) is NaN.
 */
typedef struct QSLP_FIGURES {
  double lightsOffSeconds;          /**< lights off */
  double lightsOnSeconds;           /**< lights on */
  double tibMinutes;                /**< time in bed: lights on - lights off */
  double solMinutes;                /**< sleep onset latency */
  double tstMinutes;                /**< total sleep time */
  double sptMinutes;                /**< sleep period time: sleep onset to final awakening */
  double wasoMinutes;               /**< wake after sleep onset */
  double sePercent;                 /**< sleep efficiency: 100 TST / TIB */
  double remLatencyMinutes;         /**< sleep onset to the first R epoch */
  double stageMinutes[QSLP_STAGES]; /**< minutes of W, N1, N2, N3 and R */
  double unscoredMinutes;           /**< minutes unscored */
  double stagePercent[4];           /**< N1, N2, N3 and R as percent of TST */
  int awakenings;                   /**< runs of W between sleep onset and final awakening */
} QSLP_FIGURES;

/** @brief Agreement between two scorings; figures that do not exist are NaN. */
typedef struct QSLP_AGREEMENT {
  long long epochs;                              /**< epochs scored in both */
  double agreementPercent;                       /**< percent of those epochs with the same stage */
  double kappa;                                  /**< Cohen's kappa */
  long long confusion[QSLP_STAGES][QSLP_STAGES]; /**< rows: reference, columns: other */
  double f1[QSLP_STAGES];                        /**< F1 per stage, the reference as truth */
} QSLP_AGREEMENT;

/**
 * @brief A scoring judged against a consensus, each epoch weighted by the
 * consensus' confidence; figures that do not exist are NaN.
 */
typedef struct QSLP_JUDGEMENT {
  double accuracyPercent; /**< weighted percent of epochs equal to the consensus */
  double kappa;           /**< Cohen's kappa of the weighted confusion matrix */
  double f1Weighted;      /**< each stage's F1 weighted by the consensus' weight in it */
  double f1[QSLP_STAGES]; /**< F1 per stage, the consensus as truth */
} QSLP_JUDGEMENT;

/** @brief One scorer of a panel. */
typedef struct QSLP_PANEL_SCORER {
  double softAgreement;     /**< mean share of the other scorers' votes for this one's stages */
  int rank;                 /**< 1 for the scorer the others agree with most */
  QSLP_JUDGEMENT judgement; /**< against the consensus of the other scorers */
} QSLP_PANEL_SCORER;

/** @brief A panel's shape. */
typedef struct QSLP_PANEL_INFO {
  size_t scorers;    /**< the scorings of the panel */
  size_t firstEpoch; /**< the span's first epoch, counted from 0 in the first scoring */
  size_t epochs;     /**< the span's length */
  int judged;        /**< nonzero when a candidate was judged */
} QSLP_PANEL_INFO;

/** @brief The spectrogram's shape. */
typedef struct QSLP_SPECTROGRAM_INFO {
  size_t epochs;     /**< whole 30-s epochs from the file's start */
  size_t bins;       /**< density bins from 0 Hz, QSLP_SPECTROGRAM_INFO::binHz apart */
  double binHz;      /**< the bins' spacing */
  double rateHz;     /**< the EEG's sampling rate */
  QSLP_TIME start;   /**< the recording's start */
  char eegLabel[17]; /**< the EEG signal's label */
  char emgLabel[17]; /**< the EMG signal's label; empty when the file has none */
} QSLP_SPECTROGRAM_INFO;

/** @brief The shape of a recording's night signals. */
typedef struct QSLP_RECORDING_INFO {
  size_t samples;       /**< samples of each signal on the time line, gaps included */
  double rateHz;        /**< the signals' sampling rate */
  QSLP_TIME start;      /**< the first sample's clock time, to the whole second */
  double startFraction; /**< seconds after QSLP_RECORDING_INFO::start, below 1 */
  size_t annotations;   /**< annotations other than the time-keeping ones */
  size_t gaps;          /**< stretches no record covers (EDF+D) */
  char eegLabel[17];    /**< the EEG signal's label */
  char emgLabel[17];    /**< the EMG signal's label; empty without one */
  char notice[256];     /**< why an EMG the file has was left out; empty when none was */
} QSLP_RECORDING_INFO;

/** @brief A recording's night signals in memory; opaque. */
typedef struct QSLP_RECORDING QSLP_RECORDING;
/** @brief A scoring in memory; opaque. */
typedef struct QSLP_SCORING QSLP_SCORING;
/** @brief A panel of scorers judged; opaque. */
typedef struct QSLP_PANEL QSLP_PANEL;
/** @brief A night's spectrogram in memory; opaque. */
typedef struct QSLP_SPECTROGRAM QSLP_SPECTROGRAM;
/** @brief A recording's detected spindles and slow waves. */
typedef struct QSLP_EVENTS QSLP_EVENTS;

/**
 * @brief Reads a scoring: EDF/EDF+/BDF+ stage annotations, CSV
 * (onset,duration,stage or epoch,stage) or plain text (one stage a line).
 * @param path the file
 * @param error room for the reason of a failure (names the file, line or annotation)
 * @param errorSize size of @p error
 * @return the scoring, or null
 */
QSLP_API QSLP_SCORING *QSLP_ReadScoring(const char *path, char *error, size_t errorSize);

/**
 * @brief Makes a scoring from stage codes.
 * @param stages one QSLP_STAGE_* per epoch
 * @param count the number of epochs
 * @param start the first epoch's start; null or not known for none
 * @param lightsOff seconds from the start; NaN for none
 * @param lightsOn seconds from the start; NaN for none
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the scoring, or null for an unknown code or a bad time
 */
QSLP_API QSLP_SCORING *QSLP_NewScoring(const signed char *stages, size_t count,
                                       const QSLP_TIME *start, double lightsOff, double lightsOn,
                                       char *error, size_t errorSize);

/**
 * @brief Frees a scoring.
 * @param scoring may be null
 */
QSLP_API void QSLP_FreeScoring(QSLP_SCORING *scoring);

/**
 * @brief The number of epochs.
 * @param scoring a scoring
 * @return its epochs; 0 for null
 */
QSLP_API size_t QSLP_GetEpochs(const QSLP_SCORING *scoring);

/**
 * @brief Copies the stage codes out.
 * @param scoring a scoring
 * @param stages room for QSLP_GetEpochs() codes
 * @param size the room's size in codes
 * @return the number copied
 */
QSLP_API size_t QSLP_GetStages(const QSLP_SCORING *scoring, signed char *stages, size_t size);

/**
 * @brief The start time and the lights.
 * @param scoring a scoring
 * @param start receives the start (known 0 when there is none); may be null
 * @param lightsOff receives seconds from the start, NaN when not given; may be null
 * @param lightsOn likewise; may be null
 */
QSLP_API void QSLP_GetTimes(const QSLP_SCORING *scoring, QSLP_TIME *start, double *lightsOff,
                            double *lightsOn);

/**
 * @brief Writes a scoring whole: a temporary file beside @p path, flushed,
 * then renamed over it.
 * @param scoring a scoring
 * @param path the file
 * @param format QSLP_FORMAT_EDF, QSLP_FORMAT_CSV or QSLP_FORMAT_TEXT
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1 on success, 0 on failure
 */
QSLP_API int QSLP_WriteScoring(const QSLP_SCORING *scoring, const char *path, int format,
                               char *error, size_t errorSize);

/**
 * @brief Reads a time as seconds from the scoring's start.
 * @param scoring a scoring (its start time is needed for a clock time)
 * @param text seconds ("5400") or a clock time "HH:MM[:SS]", after midnight
 *        the next day when earlier than the start
 * @param seconds receives the seconds
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1 on success, 0 on failure
 */
QSLP_API int QSLP_ParseTime(const QSLP_SCORING *scoring, const char *text, double *seconds,
                            char *error, size_t errorSize);

/**
 * @brief The night's figures.
 * @param scoring a scoring
 * @param lightsOff seconds from the start, NaN for the scoring's own (or the first scored epoch)
 * @param lightsOn seconds from the start, NaN for the scoring's own (or the last scored epoch's
 * end)
 * @param figures receives the figures
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1 on success, 0 on failure
 */
QSLP_API int QSLP_Figures(const QSLP_SCORING *scoring, double lightsOff, double lightsOn,
                          QSLP_FIGURES *figures, char *error, size_t errorSize);

/**
 * @brief The latency to persistent sleep: from lights off to the start of the
 * first 20 consecutive epochs (10 minutes) scored N1, N2, N3 or R, all
 * between lights off and lights on.
 * @param scoring a scoring
 * @param lightsOff as for QSLP_Figures()
 * @param lightsOn as for QSLP_Figures()
 * @param minutes receives the minutes, NaN when there are no such epochs
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1 on success, 0 on failure
 */
QSLP_API int QSLP_PersistentSleepLatency(const QSLP_SCORING *scoring, double lightsOff,
                                         double lightsOn, double *minutes, char *error,
                                         size_t errorSize);

/**
 * @brief Agreement of @p other with @p reference, epochs paired by clock time
 * when both have a start time, else by index.
 * @param reference the reference scoring
 * @param other the other scoring
 * @param agreement receives the figures
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1 on success, 0 on failure
 */
QSLP_API int QSLP_Compare(const QSLP_SCORING *reference, const QSLP_SCORING *other,
                          QSLP_AGREEMENT *agreement, char *error, size_t errorSize);

/**
 * @brief The scoring file of a recording: NIGHT.edf gives NIGHT.scoring.edf.
 * @param recording the recording's path
 * @param path room for the result
 * @param size size of @p path
 * @return the length of the result; a result of @p size or more did not fit
 */
QSLP_API size_t QSLP_ScoringPathFor(const char *recording, char *path, size_t size);

/**
 * @brief The scoring file meant by a path: itself, unless it is a recording
 * (a .edf or .bdf file, not NAME.scoring.edf) beside which its scoring file
 * (QSLP_ScoringPathFor()) exists.
 * @param given a scoring's or a recording's path
 * @param path room for the result
 * @param size size of @p path
 * @return the length of the result; a result of @p size or more did not fit
 */
QSLP_API size_t QSLP_ResolveScoringPath(const char *given, char *path, size_t size);

/**
 * @brief Judges a panel of scorers of one night: each scorer against the
 * consensus of the others, and @p candidate against the consensus of the
 * panel's best @p count - 1. Epochs are aligned by clock time when all
 * scorings have a start, else by index; only the span counts, from the latest
 * of the scorers' first scored epochs to the earliest of their last ones,
 * inside lights off and on.
 * @param scorings the panel, at least two
 * @param count the number of @p scorings
 * @param candidate a scoring to judge; may be null
 * @param lightsOff seconds from the first scoring's start, NaN for its own
 * @param lightsOn likewise
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the panel, or null
 */
QSLP_API QSLP_PANEL *QSLP_JudgePanel(const QSLP_SCORING *const *scorings, size_t count,
                                     const QSLP_SCORING *candidate, double lightsOff,
                                     double lightsOn, char *error, size_t errorSize);

/**
 * @brief Frees a panel.
 * @param panel may be null
 */
QSLP_API void QSLP_FreePanel(QSLP_PANEL *panel);

/**
 * @brief The panel's shape.
 * @param panel a panel
 * @param info receives the shape
 */
QSLP_API void QSLP_GetPanelInfo(const QSLP_PANEL *panel, QSLP_PANEL_INFO *info);

/**
 * @brief One scorer's figures.
 * @param panel a panel
 * @param index the scorer, in the order given
 * @param scorer receives the figures
 * @return 1, or 0 for an index out of range
 */
QSLP_API int QSLP_GetPanelScorer(const QSLP_PANEL *panel, size_t index, QSLP_PANEL_SCORER *scorer);

/**
 * @brief The candidate's figures.
 * @param panel a panel
 * @param judgement receives the figures
 * @return 1, or 0 when no candidate was judged
 */
QSLP_API int QSLP_GetJudged(const QSLP_PANEL *panel, QSLP_JUDGEMENT *judgement);

/**
 * @brief The consensus of every scorer, ranked, as a scoring on the first
 * scoring's epochs (unscored outside the span).
 * @param panel a panel
 * @return a new scoring, freed with QSLP_FreeScoring(); null for a null panel
 */
QSLP_API QSLP_SCORING *QSLP_GetConsensus(const QSLP_PANEL *panel);

/**
 * @brief Computes the whole-night spectrogram of a recording.
 * @param path an EDF/EDF+/BDF/BDF+ file
 * @param eegLabel the EEG signal's label; null or empty for the first "EEG ..."
 * @param emgLabel the EMG signal's label; null for the first "EMG ..." (left
 *        out when its rate is not the EEG's), empty for none
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the spectrogram, or null
 */
QSLP_API QSLP_SPECTROGRAM *QSLP_Spectrogram(const char *path, const char *eegLabel,
                                            const char *emgLabel, char *error, size_t errorSize);

/**
 * @brief Frees a spectrogram.
 * @param spectrogram may be null
 */
QSLP_API void QSLP_FreeSpectrogram(QSLP_SPECTROGRAM *spectrogram);

/**
 * @brief The spectrogram's shape.
 * @param spectrogram a spectrogram
 * @param info receives the shape
 */
QSLP_API void QSLP_GetSpectrogramInfo(const QSLP_SPECTROGRAM *spectrogram,
                                      QSLP_SPECTROGRAM_INFO *info);

/**
 * @brief The spectrogram's arrays, owned by it. An epoch that holds a
 * "BAD_"-annotated second is not valid and has NaN throughout.
 * @param spectrogram a spectrogram
 * @param valid receives epochs flags, 1 for a valid epoch; may be null
 * @param density receives epochs x bins densities in uV^2/Hz; may be null
 * @param bandPower receives epochs x QSLP_BANDS powers in uV^2; may be null
 * @param emgRms receives epochs EMG RMS values in uV (NaN without EMG); may be null
 */
QSLP_API void QSLP_GetSpectrogramData(const QSLP_SPECTROGRAM *spectrogram,
                                      const unsigned char **valid, const double **density,
                                      const double **bandPower, const double **emgRms);

/**
 * @brief Reads a recording's EEG and EMG, its start and its annotations: the
 * same reader and the same rule for finding the signals as quelvo-sleep and
 * the review window.
 * @param path an EDF/EDF+/BDF/BDF+ file, continuous or not
 * @param eegLabel the EEG signal's label; null or empty for the first "EEG ..."
 * @param emgLabel the EMG signal's label; null for the first "EMG ..." (left
 *        out when its rate is not the EEG's), empty for none
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the recording, or null
 */
QSLP_API QSLP_RECORDING *QSLP_ReadRecording(const char *path, const char *eegLabel,
                                            const char *emgLabel, char *error, size_t errorSize);

/**
 * @brief Frees a recording.
 * @param recording may be null
 */
QSLP_API void QSLP_FreeRecording(QSLP_RECORDING *recording);

/**
 * @brief The recording's shape.
 * @param recording a recording
 * @param info receives the shape
 */
QSLP_API void QSLP_GetRecordingInfo(const QSLP_RECORDING *recording, QSLP_RECORDING_INFO *info);

/**
 * @brief The recording's samples in microvolts, owned by it; NaN in gaps.
 * @param recording a recording
 * @param eeg receives QSLP_RECORDING_INFO::samples EEG samples; may be null
 * @param emg receives as many EMG samples, or null without an EMG; may be null
 */
QSLP_API void QSLP_GetRecordingSamples(const QSLP_RECORDING *recording, const double **eeg,
                                       const double **emg);

/**
 * @brief One of the recording's annotations, in order of onset.
 * @param recording a recording
 * @param index from 0
 * @param onset receives seconds from the first sample
 * @param duration receives seconds, negative when the file gives none
 * @param text receives its UTF-8 text, owned by the recording
 * @return 0, or -1 for no such annotation
 */
QSLP_API int QSLP_GetRecordingAnnotation(const QSLP_RECORDING *recording, size_t index,
                                         double *onset, double *duration, const char **text);

/**
 * @brief One of the stretches no record covers, in seconds from the first sample.
 * @param recording a recording
 * @param index from 0
 * @param from receives where it begins
 * @param to receives where it ends
 * @return 0, or -1 for no such gap
 */
QSLP_API int QSLP_GetRecordingGap(const QSLP_RECORDING *recording, size_t index, double *from,
                                  double *to);

/**
 * @brief Detects a recording's spindles and slow waves, as quelvo-sleep
 * spindles and slow-waves do.
 * @param path an EDF/EDF+/BDF/BDF+ recording
 * @param eegLabel the EEG signal's label; null or empty for the first "EEG ..."
 * @param scoringPath the night's scoring; null for the recording's own when it exists
 * @param stages look only in epochs scored so ("N2,N3"); null or empty for all
 * @param kinds QSLP_EVENTS_SPINDLES, QSLP_EVENTS_SLOW_WAVES or both (or'ed)
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the events, or null
 */
QSLP_API QSLP_EVENTS *QSLP_DetectEvents(const char *path, const char *eegLabel,
                                        const char *scoringPath, const char *stages, int kinds,
                                        char *error, size_t errorSize);

/**
 * @brief Frees events.
 * @param events may be null
 */
QSLP_API void QSLP_FreeEvents(QSLP_EVENTS *events);

/**
 * @brief A table of the events as the CSV text quelvo-sleep writes (a header
 * row, then a row an event or an epoch), owned by @p events.
 * @param events events
 * @param table QSLP_EVENTS_SPINDLES, QSLP_EVENTS_SLOW_WAVES or
 *        QSLP_EVENTS_EPOCHS (which also computes the spectrogram's band powers)
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return the text, or null for a table of a kind not detected
 */
QSLP_API const char *QSLP_GetEventTable(QSLP_EVENTS *events, int table, char *error,
                                        size_t errorSize);

/**
 * @brief Events a minute of a stage's epochs.
 * @param events events
 * @param kind QSLP_EVENTS_SPINDLES or QSLP_EVENTS_SLOW_WAVES
 * @param stage QSLP_STAGE_W to QSLP_STAGE_R
 * @param perMinute receives the density
 * @return 0, or -1 without a scoring, for a stage not searched or not in the night
 */
QSLP_API int QSLP_GetEventDensity(const QSLP_EVENTS *events, int kind, int stage,
                                  double *perMinute);

/**
 * @brief The number of events a scoring keeps (the annotations of an EDF+
 * scoring that are neither stages nor lights: spindles, slow waves,
 * arousals, artefacts, texts of the scorer's own).
 * @param scoring a scoring
 * @return its events; 0 for null
 */
QSLP_API size_t QSLP_GetScoringEventCount(const QSLP_SCORING *scoring);

/**
 * @brief One of a scoring's events, in order of onset.
 * @param scoring a scoring
 * @param index from 0 to QSLP_GetScoringEventCount() - 1
 * @param onset receives seconds from the start; may be null
 * @param duration receives seconds, 0 for an instant; may be null
 * @return its text (UTF-8), owned by @p scoring, or null for an index out of range
 */
QSLP_API const char *QSLP_GetScoringEvent(const QSLP_SCORING *scoring, size_t index, double *onset,
                                          double *duration);

/**
 * @brief Adds an event to a scoring, in order of onset, for QSLP_WriteScoring()
 * to write (as an EDF+ annotation).
 * @param scoring a scoring
 * @param onset seconds from the start
 * @param duration seconds, 0 for an instant
 * @param text its text (UTF-8), not empty
 * @param error room for the reason of a failure
 * @param errorSize size of @p error
 * @return 1, or 0 for a time that is no finite number, a negative duration or no text
 */
QSLP_API int QSLP_AddScoringEvent(QSLP_SCORING *scoring, double onset, double duration,
                                  const char *text, char *error, size_t errorSize);

#ifdef __cplusplus
}
#endif
/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif
