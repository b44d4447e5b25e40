#include "app/QuelvoApp.h"

#include "app/TerminationSignals.h"
#include "dialog/QuelvoDlg.h"
#include "graph/DrawContext.h"

#include <QApplication>

int CQuelvoApp::Run(QApplication &application) {
  InstallFontSubstitutions();
  // The company key of the settings store; nothing is stored under it.
  QCoreApplication::setOrganizationName("Tessaly");
  application.setQuitOnLastWindowClosed(false);
  CQuelvoDlg dialog;
  const CTerminationSignals termination(&dialog);
  dialog.DoModal();
  return 0;
}
