#include "app/CommandLine.h"

const char *const SAMPLE_USAGE =
    "Usage: QuelvoSample [--notch off|50|60] [--eeg-band LOW-HIGH|off]\n"
    "                    [--emg-band LOW-HIGH|off] [--spectrum]\n"
    "\n"
    "Display filters (the graphs and the spectrum only; recordings stay raw), kept\n"
    "for the next run as if chosen in the menu:\n"
    "  --notch off|50|60     mains notch on both graphs\n"
    "  --eeg-band LOW-HIGH   EEG high-pass LOW and low-pass HIGH in Hz; 0 on one\n"
    "                        side: no filter there (e.g. 1-40, 0.5-0); off: none\n"
    "  --emg-band LOW-HIGH   the same for the EMG (e.g. 20-0)\n"
    "  --spectrum            open the spectrum window\n"
    "  --help                this text\n";

std::optional<SampleOptions> ParseSampleOptions(const QStringList &arguments, QString *error,
                                                bool othersAllowed) {
  SampleOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i], value;
    const qsizetype equals = name.indexOf('=');
    const bool inlineValue = name.startsWith("--") && equals > 0;
    if (inlineValue) {
      value = name.mid(equals + 1);
      name = name.left(equals);
    }
    if (name == "--spectrum" || name == "--help") {
      if (inlineValue) {
        *error = name + " takes no value";
        return std::nullopt;
      }
      (name == "--help" ? options.help : options.spectrum) = true;
      continue;
    }
    if (name != "--notch" && name != "--eeg-band" && name != "--emg-band") {
      if (othersAllowed)
        continue;
      *error = QString("unknown argument '%1'").arg(name);
      return std::nullopt;
    }
    if (!inlineValue) {
      if (i + 1 == arguments.size()) {
        *error = name + " needs a value";
        return std::nullopt;
      }
      value = arguments[++i];
    }
    QString why;
    bool ok = false;
    if (name == "--notch") {
      options.filters.notchHz = ParseNotch(value, &why);
      ok = options.filters.notchHz.has_value();
    } else {
      std::optional<FilterBand> &band =
          name == "--eeg-band" ? options.filters.eeg : options.filters.emg;
      band = ParseBand(value, &why);
      ok = band.has_value();
    }
    if (!ok) {
      *error = name + ": " + why;
      return std::nullopt;
    }
  }
  return options;
}
