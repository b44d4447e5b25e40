/*
 * Shows the program's modal boxes, or hands them to the one hook that SetHook keeps for the whole
 * process.
 */
#include "common/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace MessageBox {
namespace {
Hook &CurrentHook() {
  static Hook hook;
  return hook;
}
} // namespace

void SetHook(Hook hook) { CurrentHook() = std::move(hook); }

QString Caption() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void Show(QWidget *parent, const QString &text, Icon icon) {
  // An empty hook counts as unset, so SetHook({}) brings the real boxes back. With a hook set,
  // nothing waits for a user.
  if (CurrentHook()) {
    CurrentHook()(Caption(), text, icon);
    return;
  }
  QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                  Caption(), text, QMessageBox::Ok, parent);
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  box.exec();
}

} // namespace MessageBox
