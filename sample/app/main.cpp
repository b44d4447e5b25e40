#include "app/CommandLine.h"
#include "app/QuelvoApp.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
  // Over a file-size limit a save then fails with its reason instead of the
  // signal killing the program with the night's scoring open.
  std::signal(SIGXFSZ, SIG_IGN);
  // A bad filter option fails before Qt looks for a display.
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  QString error;
  const std::optional<SampleOptions> options = ParseSampleOptions(arguments, &error, true);
  if (!options) {
    std::fprintf(stderr, "QuelvoSample: %s\n%s", qPrintable(error), SAMPLE_USAGE);
    return 2;
  }
  if (options->help) {
    std::fputs(SAMPLE_USAGE, stdout);
    return 0;
  }
  QApplication application(argc, argv);
  CQuelvoApp app;
  return app.Run(application);
}
