/*
 * Fills the labels of a template-built dialog from a VersionStrings, which the one-argument
 * constructor reads from the running executable.
 */
#include "app/AboutDlg.h"

#include <QLabel>

namespace {
VersionStrings RunningProgram() {
  VersionStrings version;
  GetVersionStrings(version);
  return version;
}
} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : CAboutDlg(RunningProgram(), parent) {}

CAboutDlg::CAboutDlg(const VersionStrings &version, QWidget *parent)
    : CTemplateDialog(IDD_ABOUTBOX, parent) {
  // The controls must exist before ControlAs can look up the labels.
  BuildFromTemplate();
  const std::pair<int, QString> texts[] = {
      {IDC_PRODUCT_NAME, QString("Product Name : %1").arg(version.ProductName)},
      {IDC_PRODUCT_VERSION, QString("Product Version : %1").arg(version.ProductVersion)},
      {IDC_FILE_VERSION, QString("File Version : %1").arg(version.FileVersion)},
      {IDC_COPYRIGHT, version.LegalCopyright},
      {IDC_COMPANY, version.CompanyName},
  };
  for (const auto &[id, text] : texts)
    ControlAs<QLabel>(id)->setText(text);
  ConnectCommand(IDOK, &CAboutDlg::accept);
}

// Returns an empty string when the lookup yields no label for the id.
QString CAboutDlg::Text(int controlId) const {
  const QLabel *label = ControlAs<QLabel>(controlId);
  return label ? label->text() : QString();
}
