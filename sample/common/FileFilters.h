#pragma once

// The file dialogs' filter for recordings, the same in every window.
inline constexpr const char *RECORDING_FILE_FILTER = "EDF/BDF (*.edf *.EDF *.bdf *.BDF)";
