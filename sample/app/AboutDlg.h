#pragma once

#include "TemplateDialog.h"

// The About box: product name, versions, copyright and company.
class CAboutDlg : public CTemplateDialog {
public:
  explicit CAboutDlg(QWidget *parent = nullptr);

  QString Text(int controlId) const;

protected:
  void OnCommand(int id) override;
};
