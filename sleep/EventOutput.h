#pragma once

// A night's events as CSV, JSON and EDF+ annotations, and its epochs as CSV:
// the tables quelvo-sleep writes and Python reads.
#include "NightEvents.h"
#include "NightPower.h"

#include <string>

namespace quelvo::sleep {

enum class EventKind { Spindle, SlowWave };

// One row an event (seconds from the recording's first sample; the stage is
// empty without a scoring), with a header row.
std::string EventsCsv(const NightEvents &night, EventKind kind);
// {"events": [...], "density_per_min": {"N1": ..., ...}}; the densities only
// with a scoring, null for a stage the night does not have or that was not
// searched.
std::string EventsJson(const NightEvents &night, EventKind kind);
// One row a whole epoch: its stage, whether it holds good data only, the
// share slow waves cover, its events and the spectrogram's band powers.
std::string EpochsCsv(const NightEvents &night, const NightSpectrogram &power);
// The events as an annotation-only EDF+ file spanning the recording.
void WriteEventsEdf(const NightEvents &night, EventKind kind, const std::string &path);

// "N2,N3" and the like, as StageFromToken reads each; nothing when a name is
// not a stage.
std::optional<std::vector<Stage>> StagesFromList(std::string_view list);

} // namespace quelvo::sleep
