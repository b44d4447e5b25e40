#pragma once

// QuelvoSample's command line: display filters and the spectrum window for
// scripted set-ups.
#include "common/FilterChoice.h"

#include <QStringList>

#include <optional>

struct SampleOptions {
  FilterOverrides filters;
  bool spectrum = false;
  bool help = false;
  QStringList recordings; // to open for review, each in its window
};

extern const char *const SAMPLE_USAGE;

// The arguments after the program name. On a bad one, `error` says which and
// why. Before Qt has taken out its own arguments, pass `othersAllowed` to
// let Qt's options (-platform, -style, ...) through; anything else unknown
// is refused then too, before Qt looks for a display.
std::optional<SampleOptions> ParseSampleOptions(const QStringList &arguments, QString *error,
                                                bool othersAllowed = false);
