#pragma once

// What the display filters do, as the menu, the command line and the stored
// settings say it: a mains notch for both graphs and a band for each.
#include "ChannelFilter.h"

#include <QString>

#include <optional>

class QSettings;

struct FilterBand {
  double lowHz = 0;  // high-pass cut-off; 0: none
  double highHz = 0; // low-pass cut-off; 0: none
  bool operator==(const FilterBand &) const = default;
};

struct FilterChoice {
  double notchHz = 0; // 0, 50 or 60
  FilterBand eeg, emg;
  bool operator==(const FilterChoice &) const = default;
};

// Parts of a choice given on the command line, over the stored one.
struct FilterOverrides {
  std::optional<double> notchHz;
  std::optional<FilterBand> eeg, emg;
  FilterChoice Over(FilterChoice choice) const {
    choice.notchHz = notchHz.value_or(choice.notchHz);
    choice.eeg = eeg.value_or(choice.eeg);
    choice.emg = emg.value_or(choice.emg);
    return choice;
  }
};

// Cut-offs lie in this range; the sample rate (128/s) leaves room up to 64 Hz.
inline constexpr double MIN_CUTOFF_HZ = 0.1;
inline constexpr double MAX_CUTOFF_HZ = 60;

// "off", "50" or "60". On a bad value, `error` says why.
std::optional<double> ParseNotch(const QString &text, QString *error);
// "LOW-HIGH" in Hz (0 on one side: no filter there) or "off".
std::optional<FilterBand> ParseBand(const QString &text, QString *error);
QString BandText(const FilterBand &band); // as ParseBand reads it

// The choice kept across runs, under `group` (the live display's by
// default); values that do not parse fall back to none.
inline constexpr const char *DISPLAY_FILTERS_GROUP = "DisplayFilters";
FilterChoice LoadFilterChoice(QSettings &settings, const QString &group = DISPLAY_FILTERS_GROUP);
void SaveFilterChoice(QSettings &settings, const FilterChoice &choice,
                      const QString &group = DISPLAY_FILTERS_GROUP);

// The line above a graph, e.g. "HP 1 Hz · LP 40 Hz · ノッチ 50 Hz"; empty
// with no filter.
QString FilterSummary(const FilterBand &band, double notchHz);

quelvo::dsp::FilterSettings ToFilterSettings(const FilterBand &band, double notchHz);
