#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application message box: the program's name as caption, an OK button,
// no icon or the information icon. A hook, when set, receives the boxes
// instead of showing them (tests record them this way).
namespace MessageBox {

enum class Icon { None, Information };

using Hook = std::function<void(const QString &caption, const QString &text, Icon icon)>;
void SetHook(Hook hook);

// The executable's file name without extension.
QString Caption();

// Modal to `parent`; returns when the user closed it.
void Show(QWidget *parent, const QString &text, Icon icon = Icon::None);

} // namespace MessageBox
