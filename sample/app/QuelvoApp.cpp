/*
 * Runs the program from its arguments to the close of the main dialog. Bad arguments end it with
 * status 2 before a window is made.
 */
#include "app/QuelvoApp.h"

#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "dialog/QuelvoDlg.h"
#include "graph/DrawContext.h"
#include "review/ReviewWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

QTranslator *InstallJapaneseQtTexts() {
  auto *translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // A translator that was not installed is of no use, and would otherwise linger until the
    // application object goes.
    delete translator;
    return nullptr;
  }
  return translator;
}

int CQuelvoApp::Run(QApplication &application) {
  QString error;
  const std::optional<SampleOptions> options =
      ParseSampleOptions(QCoreApplication::arguments().mid(1), &error);
  if (!options) {
    std::fprintf(stderr, "QuelvoSample: %s\n%s", qPrintable(error), SAMPLE_USAGE);
    return 2;
  }
  InstallFontSubstitutions();
  InstallJapaneseQtTexts();
  // The settings store's company key; the display filters are kept under it.
  QCoreApplication::setOrganizationName("Tessaly");
  // DoModal decides when the program ends, not the closing of a window.
  application.setQuitOnLastWindowClosed(false);
  CQuelvoDlg dialog;
  dialog.SetStartOptions(options->filters, options->spectrum);
  dialog.SetRecordingOpener(
      [&dialog](const QString &path) { quelvo::review::ReviewWindow::Open(path, &dialog); });
  // Declared after the dialog, so it is destroyed first and does not outlive the window it points
  // to.
  const CTerminationSignals termination(&dialog);
  // Once the dialog is up, beside it and in front.
  QTimer::singleShot(0, &dialog, [&dialog, recordings = options->recordings] {
    // The list was copied into the lambda; the timer fires once DoModal runs the event loop.
    for (const QString &path : recordings)
      quelvo::review::ReviewWindow::Open(path, &dialog);
  });
  dialog.DoModal();
  return 0;
}
