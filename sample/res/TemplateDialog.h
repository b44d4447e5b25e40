#pragma once

#include "res/Resources.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QSize>

#include <functional>
#include <map>

class QMenu;
class QMenuBar;

// A dialog built from a dialog template: controls at their template
// positions (dialog units converted by the template's font), found by id, and
// a menu bar whose actions carry their command ids. A derived dialog wires
// each command id to a slot of its own with ConnectCommand.
class CTemplateDialog : public QDialog {
public:
  explicit CTemplateDialog(int templateId, QWidget *parent = nullptr);

  QWidget *Control(int id) const;
  template <class T> T *ControlAs(int id) const { return qobject_cast<T *>(Control(id)); }
  // The area the controls live in: the dialog below its menu bar.
  QWidget *ClientArea() const { return m_client; }
  QMenuBar *MenuBar() const { return m_menuBar; }
  QAction *MenuCommand(int command) const;
  const std::vector<QMenu *> &Menus() const { return m_menus; }

  // Menu entry states by command id, as the check marks and greyed entries
  // of a menu bar: MF_CHECKED and MF_GRAYED.
  static constexpr int MF_GRAYED = 0x1;
  static constexpr int MF_CHECKED = 0x8;
  void CheckMenuItem(int command, bool checked);
  void EnableMenuItem(int command, bool enabled);
  int GetMenuState(int command) const;

  // Runs a command's slot as if it was chosen from the menu or clicked.
  void SendCommand(int id);

protected:
  // Creates the controls and the menu; called by the derived constructor so
  // that CreateControl reaches its override.
  void BuildFromTemplate();
  // A control of the derived dialog's own class for a template entry, or
  // nullptr for the standard control of its kind.
  virtual QWidget *CreateControl(const ControlTemplate &control, QWidget *parent);
  // Connects the clicked signal of control `id`, or the triggered signal of
  // menu entry `id`, to `slot`; SendCommand(id) runs the same slot. An id
  // with neither (a menu that is not shown) still reaches its slot by
  // SendCommand.
  template <class Dialog> void ConnectCommand(int id, void (Dialog::*slot)()) {
    auto *self = static_cast<Dialog *>(this);
    if (auto *button = qobject_cast<QAbstractButton *>(Control(id)))
      connect(button, &QAbstractButton::clicked, self, slot);
    else if (QAction *action = MenuCommand(id))
      connect(action, &QAction::triggered, self, slot);
    m_handlers[id] = [self, slot] { (self->*slot)(); };
  }
  // The same for a family of commands whose slot takes the command id.
  template <class Dialog> void ConnectCommand(int id, void (Dialog::*slot)(int)) {
    auto *self = static_cast<Dialog *>(this);
    const auto run = [self, slot, id] { (self->*slot)(id); };
    if (auto *button = qobject_cast<QAbstractButton *>(Control(id)))
      connect(button, &QAbstractButton::clicked, self, run);
    else if (QAction *action = MenuCommand(id))
      connect(action, &QAction::triggered, self, run);
    m_handlers[id] = run;
  }
  // From now on Enter and Escape neither confirm nor cancel the dialog: they
  // reach the focused control as ordinary keys and no further.
  void KeepOpenOnEnterAndEscape() { m_keepOpenOnEnterAndEscape = true; }
  void keyPressEvent(QKeyEvent *event) override;

private:
  QWidget *CreateStandardControl(const ControlTemplate &control, QWidget *parent);
  QMenu *BuildMenu(const MenuTemplate &menu, QWidget *parent);
  void AddMenuItems(QMenu *menu, const std::vector<MenuTemplate> &items);

  // Room left on the screen for the window manager's frame and caption.
  static inline const QSize FRAME_ALLOWANCE{16, 48};

  const DialogTemplate &m_template;
  QWidget *m_client = nullptr;
  QMenuBar *m_menuBar = nullptr;
  bool m_keepOpenOnEnterAndEscape = false;
  std::map<int, QWidget *> m_controls;
  std::map<int, QAction *> m_commands;
  std::map<int, std::function<void()>> m_handlers;
  std::vector<QMenu *> m_menus;
};
