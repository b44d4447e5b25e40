#pragma once

// The texts of a measurement's events (UTF-8), in one place for the
// recorder that writes them as annotations, the LSL outlet that sends them
// as markers and readers such as replay. The measuring states' texts are in
// MeasuringStateText.h, shared with the dialog.
namespace quelvo {

inline constexpr const char *START_TEXT = "Recording start";
inline constexpr const char *END_TEXT = "Recording end";
inline constexpr const char *SILENCE_TEXT = "No data received (5 s of silence)";
inline constexpr const char *DATA_AGAIN_TEXT = "Data received again";
inline constexpr const char *RESET_TEXT = "Transmitter reset";
// "Measuring state N: " and the state's text.
inline constexpr const char *STATE_TEXT_PREFIX = "Measuring state ";

// The texts that mark seconds without data; replay reads them. Their prefix
// makes readers such as MNE-Python leave those seconds out of epochs; files
// before it have the words alone.
inline constexpr const char *BAD_PREFIX = "BAD_";
inline constexpr const char *MISSING_FRAMES_TEXT = "BAD_Missing frames, written as 0 uV";
inline constexpr const char *DAMAGED_FRAME_TEXT =
    "BAD_Damaged frame (bad checksum), written as 0 uV";

} // namespace quelvo
