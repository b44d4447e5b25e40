/*
 * Ties the menus' command ids to the values they stand for. CQuelvoDlg::ConnectCommands walks
 * these tables and connects the ids of a row to a shared handler, so a new row is wired by being
 * in its table. The ids have gaps and strays, 32847 for ±30μV for instance, so a row has to be
 * looked up by its id and cannot be computed from it.
 */
#pragma once

// The time-range and voltage-range presets of the display commands.
#include <QString>

#include <array>

// `seconds` and `xMax` give the same span in different units: 300 s is 5.0 with the unit 分, 7200 s
// is 2.0 with 時間. `format` is in printf style.
struct TimeRangePreset {
  const char *menuText;
  int command;      // menu 134
  int popupCommand; // menu 143
  int seconds;      // 0 for "ALL"
  bool selectable;  // left enabled by the menu
  const char *unit;
  double xMax;
  int xDivisions;
  const char *format;
};

// The "ALL" row has a null `unit` and `format` and a zero `xMax`, so code that uses a row must
// test `seconds` first.
inline constexpr std::array<TimeRangePreset, 16> TIME_RANGE_PRESETS{{
    {"2秒", 32787, 32821, 2, true, "[秒]", 2.0, 3, "%1.1f"},
    {"5秒", 32788, 32822, 5, true, "[秒]", 5.0, 4, "%2.0f"},
    {"10秒", 32789, 32823, 10, true, "[秒]", 10.0, 4, "%2.0f"},
    {"15秒", 32790, 32824, 15, true, "[秒]", 15.0, 2, "%2.0f"},
    {"30秒", 32791, 32826, 30, true, "[秒]", 30.0, 5, "%2.0f"},
    {"1分", 32792, 32827, 60, true, "[秒]", 60.0, 5, "%2.0f"},
    {"2分", 32793, 32828, 120, true, "[分]", 2.0, 3, "%1.1f"},
    {"5分", 32794, 32829, 300, false, "[分]", 5.0, 4, "%2.0f"},
    {"10分", 32795, 32830, 600, false, "[分]", 10.0, 4, "%2.0f"},
    {"15分", 32796, 32831, 900, false, "[分]", 15.0, 2, "%2.0f"},
    {"30分", 32797, 32832, 1800, false, "[分]", 30.0, 5, "%2.0f"},
    {"1時間", 32798, 32833, 3600, false, "[分]", 60.0, 5, "%2.0f"},
    {"2時間", 32799, 32834, 7200, false, "[時間]", 2.0, 3, "%1.1f"},
    {"3時間", 32800, 32835, 10800, false, "[時間]", 3.0, 5, "%1.1f"},
    {"4時間", 32802, 32836, 14400, false, "[時間]", 4.0, 3, "%2.0f"},
    {"ALL", 32803, 32837, 0, false, nullptr, 0, 0, nullptr},
}};

struct VoltagePreset {
  const char *menuText;
  int eegCommand;   // menu 134
  int emgCommand;   // menu 134
  int popupCommand; // menu 143
  int microvolts;
};

inline constexpr std::array<VoltagePreset, 9> VOLTAGE_PRESETS{{
    {"±10μV", 32805, 32813, 32838, 10},
    {"±20μV", 32806, 32814, 32839, 20},
    {"±30μV", 32847, 32848, 32840, 30},
    {"±50μV", 32807, 32815, 32841, 50},
    {"±100μV", 32808, 32816, 32842, 100},
    {"±200μV", 32809, 32817, 32843, 200},
    {"±300μV", 32810, 32818, 32844, 300},
    {"±500μV", 32811, 32819, 32845, 500},
    {"±1000μV", 32812, 32820, 32846, 1000},
}};

// The display filters' presets in the "フィルタ" menu.
struct NotchPreset {
  const char *menuText;
  int command;
  double hz; // 0: none
};

// Other frequencies would be lost at the next start: the choice is stored as text, and ParseNotch
// accepts off, 0, 50 and 60.
inline constexpr std::array<NotchPreset, 3> NOTCH_PRESETS{{
    {"なし", 32880, 0},
    {"50 Hz", 32881, 50},
    {"60 Hz", 32882, 60},
}};

// A band must be one that ParseBand accepts, because it is stored as text too: edges from 0.1 to
// 60 Hz, the low one below the high one.
struct BandPreset {
  const char *menuText;
  int command;
  double lowHz, highHz; // 0: no filter on that side
};

// The last is the display band the AASM manual gives for sleep EEG.
inline constexpr std::array<BandPreset, 6> EEG_BAND_PRESETS{{
    {"なし", 32883, 0, 0},
    {"0.5 Hz ハイパス", 32884, 0.5, 0},
    {"0.5–40 Hz", 32885, 0.5, 40},
    {"1–40 Hz", 32886, 1, 40},
    {"1–30 Hz", 32887, 1, 30},
    {"0.3–35 Hz (AASM)", 32898, 0.3, 35},
}};

inline constexpr std::array<BandPreset, 4> EMG_BAND_PRESETS{{
    {"なし", 32888, 0, 0},
    {"10 Hz ハイパス", 32889, 10, 0},
    {"10–60 Hz", 32890, 10, 60},
    {"20–60 Hz", 32891, 20, 60},
}};
