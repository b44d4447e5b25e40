/*
 * Turns the argument list into a SampleOptions in one pass from left to right. An argument without
 * a leading dash is a recording; the display options take their value after "=" or from the next
 * argument, and ParseNotch or ParseBand judges it. The first bad argument ends the pass with an
 * error text and no options. Qt's own options are stepped over only when the caller allows it.
 */
#include "app/CommandLine.h"

// Written by hand, so a change to the options in ParseSampleOptions has to be repeated here.
const char *const SAMPLE_USAGE =
    "Usage: QuelvoSample [--notch off|50|60] [--eeg-band LOW-HIGH|off]\n"
    "                    [--emg-band LOW-HIGH|off] [--spectrum] [FILE.edf...]\n"
    "\n"
    "Each FILE (EDF, EDF+, BDF or BDF+ with an EEG and an EMG signal) opens in a\n"
    "review window of its own, to page through and score; the scoring is saved\n"
    "at once to FILE.scoring.edf beside it.\n"
    "\n"
    "Display filters (the graphs and the spectrum only; recordings stay raw), kept\n"
    "for the next run as if chosen in the menu:\n"
    "  --notch off|50|60     mains notch on both graphs\n"
    "  --eeg-band LOW-HIGH   EEG high-pass LOW and low-pass HIGH in Hz; 0 on one\n"
    "                        side: no filter there (e.g. 1-40, 0.5-0); off: none\n"
    "  --emg-band LOW-HIGH   the same for the EMG (e.g. 20-0)\n"
    "  --spectrum            open the spectrum window\n"
    "  --help                this text\n";

namespace {

// Qt's own options (QGuiApplication's and QApplication's, with one dash or
// two), which QApplication takes out of the arguments; those that take a
// value, then those that do not.
const QStringList QT_VALUE_OPTIONS = {"platform",
                                      "platformpluginpath",
                                      "platformtheme",
                                      "plugin",
                                      "qwindowgeometry",
                                      "qwindowicon",
                                      "qwindowtitle",
                                      "session",
                                      "display",
                                      "geometry",
                                      "style",
                                      "stylesheet",
                                      "name",
                                      "title",
                                      "visual",
                                      "ncols",
                                      "cmap",
                                      "fn",
                                      "font",
                                      "bg",
                                      "background",
                                      "fg",
                                      "foreground",
                                      "btn",
                                      "button",
                                      "im",
                                      "inputstyle"};
const QStringList QT_FLAG_OPTIONS = {"reverse", "widgetcount", "nograb",
                                     "dograb",  "sync",        "qmljsdebugger"};

// How many arguments from `at` are one of Qt's options; 0 for none.
qsizetype QtOption(const QStringList &arguments, qsizetype at) {
  QString name = arguments[at];
  if (!name.startsWith('-'))
    return 0;
  // Drops one or two dashes and anything from the first "=": "--style=fusion" and "-style" both
  // become "style".
  name = name.mid(name.startsWith("--") ? 2 : 1).section('=', 0, 0);
  if (QT_FLAG_OPTIONS.contains(name))
    return 1;
  // "-platform offscreen" takes two arguments and "-platform=offscreen" one. As the last argument
  // it also counts as one, so the caller's index stays within the list.
  if (QT_VALUE_OPTIONS.contains(name))
    return arguments[at].contains('=') || at + 1 == arguments.size() ? 1 : 2;
  return 0;
}

} // namespace

// The error pointer is written without a check, so it must not be null. When an option is
// repeated, the last one wins.
std::optional<SampleOptions> ParseSampleOptions(const QStringList &arguments, QString *error,
                                                bool othersAllowed) {
  SampleOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i], value;
    const qsizetype equals = name.indexOf('=');
    // Only double-dash options are split: "--notch=50" becomes "--notch" and "50", while
    // "-notch=50" stays whole and is refused as unknown.
    const bool inlineValue = name.startsWith("--") && equals > 0;
    if (inlineValue) {
      value = name.mid(equals + 1);
      name = name.left(equals);
    }
    // These are switches, so even an empty value, as in "--help=", is refused. Parsing goes on
    // after --help, and a later bad argument still fails.
    if (name == "--spectrum" || name == "--help") {
      if (inlineValue) {
        *error = name + " takes no value";
        return std::nullopt;
      }
      (name == "--help" ? options.help : options.spectrum) = true;
      continue;
    }
    // A file whose name starts with a dash needs a path in front, such as "./-a.edf".
    if (!name.startsWith('-')) {
      options.recordings << arguments[i];
      continue;
    }
    if (name != "--notch" && name != "--eeg-band" && name != "--emg-band") {
      if (const qsizetype taken = othersAllowed ? QtOption(arguments, i) : 0) {
        // The loop's own increment steps over one argument, so only the rest is added here: 1 for
        // an option with a separate value, 0 otherwise.
        i += taken - 1;
        continue;
      }
      *error = QString("unknown argument '%1'").arg(name);
      return std::nullopt;
    }
    if (!inlineValue) {
      if (i + 1 == arguments.size()) {
        *error = name + " needs a value";
        return std::nullopt;
      }
      // Advances the index too, so the value is not read again as an option or a recording. It is
      // taken even if it starts with a dash.
      value = arguments[++i];
    }
    QString why;
    bool ok = false;
    if (name == "--notch") {
      options.filters.notchHz = ParseNotch(value, &why);
      ok = options.filters.notchHz.has_value();
    } else {
      // A reference, so that one parse and one check serve both bands.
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
