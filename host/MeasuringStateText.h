#pragma once

// The receiving-status text of each measuring state, as the sample dialog
// shows it and as recordings annotate it (UTF-8).
namespace quelvo {

inline constexpr int MEASURING_STATE_TEXTS = 6;

// The text of a measuring state; empty for a value outside the states.
const char *MeasuringStateText(int state);

} // namespace quelvo
