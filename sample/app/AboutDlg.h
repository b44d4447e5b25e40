#pragma once

#include "app/VersionInfo.h"
#include "res/TemplateDialog.h"

// The About box: product name, versions, copyright and company.
class CAboutDlg : public CTemplateDialog {
public:
  // With the running program's version strings, or with the ones given.
  explicit CAboutDlg(QWidget *parent = nullptr);
  CAboutDlg(const VersionStrings &version, QWidget *parent);

  QString Text(int controlId) const;
};
