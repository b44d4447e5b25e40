/*
 * Turns a dialog template looked up by its id into live Qt widgets and a menu bar, then lets a
 * derived dialog reach both by number. The constructor just looks the template up;
 * BuildFromTemplate does the building and fills the control and command maps. ConnectCommand
 * searches those maps, so it has to come after the build. Menu marks and greying go through the
 * command map, while SendCommand uses the handlers that ConnectCommand registered.
 */
#include "res/TemplateDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

// The template is kept by reference, so the object DialogResource returns must outlive the dialog.
CTemplateDialog::CTemplateDialog(int templateId, QWidget *parent)
    : QDialog(parent), m_template(DialogResource(templateId)) {}

void CTemplateDialog::BuildFromTemplate() {
  setWindowTitle(m_template.caption);
  QFont font(m_template.fontFace);
  font.setPointSize(m_template.fontPoints);
  setFont(font);
  // Dialog units: a quarter of the font's average character width, an eighth
  // of its character height.
  const QFontMetrics metrics(font);
  // Integer arithmetic rounds the average to the nearest pixel, halves upwards: 52 letters 364
  // pixels wide give 364 / 26 = 14, then (14 + 1) / 2 = 7, and 390 pixels give (15 + 1) / 2 = 8.
  const int average =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  // The units stay fractional and are cut to whole pixels just once, per coordinate: with an
  // average of 7, unitX is 1.75 and x = 7 lands on pixel 12.
  const double unitX = average / 4.0;
  const double unitY = metrics.height() / 8.0;

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (m_template.menu != 0) {
    m_menuBar = new QMenuBar(this);
    for (const MenuTemplate &menu : MenuResource(m_template.menu))
      m_menuBar->addMenu(BuildMenu(menu, m_menuBar));
    // As the layout's menu bar it sits above the client area, so control positions, which are
    // relative to m_client, do not shift with its height.
    layout->setMenuBar(m_menuBar);
  }
  m_client = new QWidget(this);
  layout->addWidget(m_client);
  const QSize clientSize(static_cast<int>(m_template.width * unitX),
                         static_cast<int>(m_template.height * unitY));
  // A resizable dialog may shrink below its template size; a fixed one needs room for the whole
  // template.
  m_client->setMinimumSize(m_template.resizable ? QSize(200, 150) : clientSize);

  for (const ControlTemplate &control : m_template.controls) {
    // The derived dialog gets the first say on every entry; nullptr hands the entry on to the
    // standard control.
    QWidget *widget = CreateControl(control, m_client);
    if (widget == nullptr)
      widget = CreateStandardControl(control, m_client);
    widget->setGeometry(static_cast<int>(control.x * unitX), static_cast<int>(control.y * unitY),
                        static_cast<int>(control.width * unitX),
                        static_cast<int>(control.height * unitY));
    widget->setProperty("controlId", control.id);
    // A control without a tab stop is left out of the Tab order but can still take focus by a
    // click, unless it took none to begin with. Edits keep their own policy.
    if (!(control.style & STYLE_TABSTOP) && control.kind != ControlKind::Edit)
      widget->setFocusPolicy(widget->focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::ClickFocus);
    // Ids need to be unique within a template for lookup: a repeated id leaves both widgets on
    // screen, but Control finds the later one. Two templates may share an id, since the map
    // belongs to the dialog.
    m_controls[control.id] = widget;
  }
  const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
  QSize first(clientSize.width(), clientSize.height() + menuHeight);
  if (m_template.resizable) {
    // The first size fits the screen, frame included; the controls follow
    // the window's size from then on.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // On a free area of 1920 by 1080 the size is capped at 1904 by 1032.
    if (screen != nullptr)
      first = first.boundedTo(screen->availableGeometry().size() - FRAME_ALLOWANCE);
    resize(first);
  } else {
    // A modal dialog has a caption, a window menu and a close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(first);
    setFixedSize(size());
  }
}

QWidget *CTemplateDialog::CreateControl(const ControlTemplate &, QWidget *) { return nullptr; }

// Sets what depends on the kind and style; position, id and focus policy are applied afterwards by
// BuildFromTemplate. The parent owns the widget.
QWidget *CTemplateDialog::CreateStandardControl(const ControlTemplate &c, QWidget *parent) {
  switch (c.kind) {
  case ControlKind::Button:
  case ControlKind::DefButton: {
    auto *button = new QPushButton(c.text, parent);
    // Enter presses only the template's default button.
    button->setAutoDefault(false);
    button->setDefault(c.kind == ControlKind::DefButton);
    return button;
  }
  case ControlKind::CheckBox:
    return new QCheckBox(c.text, parent);
  case ControlKind::RadioButton:
    return new QRadioButton(c.text, parent);
  case ControlKind::GroupBox:
    return new QGroupBox(c.text, parent);
  case ControlKind::Edit: {
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(c.style & STYLE_READONLY);
    return edit;
  }
  case ControlKind::ComboBox: {
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    return combo;
  }
  case ControlKind::DatePicker:
  case ControlKind::TimePicker: {
    // Both pickers are the same widget holding a full date and time; the display format alone
    // tells them apart.
    auto *picker = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
    picker->setDisplayFormat(c.kind == ControlKind::DatePicker ? "yyyy/MM/dd" : "HH:mm:ss");
    return picker;
  }
  case ControlKind::Icon: {
    auto *label = new QLabel(parent);
    label->setPixmap(IconResource(c.id).pixmap(32, 32));
    return label;
  }
  case ControlKind::Static:
  case ControlKind::Text: {
    auto *label = new QLabel(c.text, parent);
    // Plain text keeps Qt from reading angle brackets in a template's text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((c.style & STYLE_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    if (c.style & STYLE_SUNKEN)
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (c.style & STYLE_STATIC_EDGE)
      label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return label;
  }
  }
  // Every kind of the enum has returned by now. A plain widget for other values keeps the result
  // non-null, which BuildFromTemplate relies on.
  return new QWidget(parent);
}

// Works in mutual recursion with AddMenuItems. A menu enters m_menus before its submenus, so the
// list is in depth-first order.
QMenu *CTemplateDialog::BuildMenu(const MenuTemplate &menu, QWidget *parent) {
  auto *popup = new QMenu(menu.text, parent);
  // Separators stand where the menu puts them, the last one included.
  popup->setSeparatorsCollapsible(false);
  m_menus.push_back(popup);
  AddMenuItems(popup, menu.children);
  return popup;
}

void CTemplateDialog::AddMenuItems(QMenu *menu, const std::vector<MenuTemplate> &items) {
  for (const MenuTemplate &item : items) {
    // Children take precedence: an entry that has them becomes a submenu and its own command
    // number is not used.
    if (!item.children.empty()) {
      menu->addMenu(BuildMenu(item, menu));
    } else if (item.command == 0) {
      menu->addSeparator();
    } else {
      QAction *action = menu->addAction(item.text);
      action->setData(item.command);
      // Check marks change only by CheckMenuItem, not by choosing the entry.
      connect(action, &QAction::triggered, action, [action] {
        // Qt flips a checkable action before it emits triggered, so this flips it back. It is
        // connected while the menu is built, ahead of ConnectCommand's slots, which therefore see
        // the state from before the choice.
        if (action->isCheckable())
          action->setChecked(!action->isChecked());
      });
      m_commands[item.command] = action;
    }
  }
}

QWidget *CTemplateDialog::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

// Ids without a handler are ignored. The entry's enabled state is not consulted, so a greyed
// command still runs when sent from code.
void CTemplateDialog::SendCommand(int id) {
  const auto it = m_handlers.find(id);
  if (it != m_handlers.end())
    it->second();
}

QAction *CTemplateDialog::MenuCommand(int command) const {
  const auto it = m_commands.find(command);
  return it == m_commands.end() ? nullptr : it->second;
}

void CTemplateDialog::CheckMenuItem(int command, bool checked) {
  if (QAction *action = MenuCommand(command)) {
    // Only a checked entry shows a mark; an unchecked one shows no box.
    action->setCheckable(checked);
    // Changing the mark emits toggled, not triggered, so the command's slot does not run.
    action->setChecked(checked);
  }
}

void CTemplateDialog::EnableMenuItem(int command, bool enabled) {
  if (QAction *action = MenuCommand(command))
    action->setEnabled(enabled);
}

// Combines the flags: 0 is plain, 8 checked, 1 greyed, 9 both. Test for -1, an unknown command,
// before testing bits, because -1 has all of them set.
int CTemplateDialog::GetMenuState(int command) const {
  const QAction *action = MenuCommand(command);
  if (action == nullptr)
    return -1;
  return (action->isChecked() ? MF_CHECKED : 0) | (action->isEnabled() ? 0 : MF_GRAYED);
}

// QDialog would press the default button on Enter and reject the dialog on Escape; returning early
// prevents both.
void CTemplateDialog::keyPressEvent(QKeyEvent *event) {
  const int key = event->key();
  if (m_keepOpenOnEnterAndEscape &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}
