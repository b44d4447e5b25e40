/*
 * Converts filter choices between numbers and the text kept in the settings, and into the form the
 * channel filters take. The parsers answer a bad value with an empty optional and a reason;
 * LoadFilterChoice drops the reason and uses no filter instead. What SaveFilterChoice writes must
 * stay readable for ParseNotch and ParseBand, or the choice is lost at the next load.
 */
#include "common/FilterChoice.h"

#include <QSettings>
#include <QStringList>

namespace {

// Cut-offs from 0.1 to 60 come out as plain decimals, without an exponent whose minus sign
// ParseBand would take for the separator.
QString Hz(double value) { return QString::number(value, 'g', 6); }

std::optional<double> ParseCutoff(const QString &text, QString *error) {
  bool ok = false;
  const double hz = text.trimmed().toDouble(&ok);
  // Written as the negation of the accepted ranges so that NaN, which fails these comparisons, is
  // refused too.
  if (!ok || !(hz == 0 || (hz >= MIN_CUTOFF_HZ && hz <= MAX_CUTOFF_HZ))) {
    *error = QString("'%1' is not 0 or a frequency from %2 to %3 Hz")
                 .arg(text, Hz(MIN_CUTOFF_HZ), Hz(MAX_CUTOFF_HZ));
    return std::nullopt;
  }
  return hz;
}

} // namespace

std::optional<double> ParseNotch(const QString &text, QString *error) {
  const QString t = text.trimmed().toLower();
  if (t == "off" || t == "0")
    return 0.0;
  if (t == "50" || t == "60")
    return t.toDouble();
  *error = QString("'%1' is not off, 50 or 60").arg(text);
  return std::nullopt;
}

std::optional<FilterBand> ParseBand(const QString &text, QString *error) {
  if (text.trimmed().toLower() == "off")
    return FilterBand{};
  // A negative edge adds a dash: "-1-40" gives three parts and is refused here.
  const QStringList sides = text.split('-');
  if (sides.size() != 2) {
    *error = QString("'%1' is not LOW-HIGH in Hz or off").arg(text);
    return std::nullopt;
  }
  const std::optional<double> low = ParseCutoff(sides[0], error);
  // The high side is parsed after a good low side alone, so `error` keeps the first reason.
  const std::optional<double> high = low ? ParseCutoff(sides[1], error) : std::nullopt;
  if (!low || !high)
    return std::nullopt;
  // Zero means an open side, so "0.5-0" passes while "40-1" and "8-8" do not.
  if (*low > 0 && *high > 0 && *low >= *high) {
    *error = QString("'%1': the low edge must lie below the high edge").arg(text);
    return std::nullopt;
  }
  return FilterBand{*low, *high};
}

QString BandText(const FilterBand &band) {
  if (band == FilterBand{})
    return "off";
  return Hz(band.lowHz) + "-" + Hz(band.highHz);
}

FilterChoice LoadFilterChoice(QSettings &settings, const QString &group) {
  FilterChoice choice;
  QString ignored;
  settings.beginGroup(group);
  // The three values fall back separately: a bad "eegBand" leaves the notch and the EMG band as
  // stored.
  choice.notchHz = ParseNotch(settings.value("notch", "off").toString(), &ignored).value_or(0);
  choice.eeg =
      ParseBand(settings.value("eegBand", "off").toString(), &ignored).value_or(FilterBand{});
  choice.emg =
      ParseBand(settings.value("emgBand", "off").toString(), &ignored).value_or(FilterBand{});
  settings.endGroup();
  return choice;
}

void SaveFilterChoice(QSettings &settings, const FilterChoice &choice, const QString &group) {
  settings.beginGroup(group);
  settings.setValue("notch", choice.notchHz > 0 ? Hz(choice.notchHz) : QString("off"));
  settings.setValue("eegBand", BandText(choice.eeg));
  settings.setValue("emgBand", BandText(choice.emg));
  settings.endGroup();
}

QString FilterSummary(const FilterBand &band, double notchHz) {
  QStringList parts;
  if (band.lowHz > 0)
    parts << QString("HP %1 Hz").arg(Hz(band.lowHz));
  if (band.highHz > 0)
    parts << QString("LP %1 Hz").arg(Hz(band.highHz));
  if (notchHz > 0)
    parts << QString("ノッチ %1 Hz").arg(Hz(notchHz));
  return parts.join(" · ");
}

quelvo::dsp::FilterSettings ToFilterSettings(const FilterBand &band, double notchHz) {
  return {band.lowHz, band.highHz, notchHz};
}
