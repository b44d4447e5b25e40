#pragma once

// The program's resources as data: dialog templates, menus, strings, icon.
#include <QIcon>
#include <QString>

#include <vector>

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_QUELVO_DIALOG = 102;
inline constexpr int IDD_COMMUNICATION_SETTING = 144;
inline constexpr int IDD_RECEIVER_SETTING = 147;
inline constexpr int IDR_MAINFRAME = 128;  // icon
inline constexpr int IDR_MAIN_MENU = 134;  // menu bar of the main dialog
inline constexpr int IDR_GRAPH_MENU = 143; // second menu, never shown

// Controls.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_GRAPH_EEG = 1012;
inline constexpr int IDC_GRAPH_EMG = 1013;
inline constexpr int IDC_PRODUCT_NAME = 1050;
inline constexpr int IDC_PRODUCT_VERSION = 1051;
inline constexpr int IDC_FILE_VERSION = 1052;
inline constexpr int IDC_COPYRIGHT = 1053;
inline constexpr int IDC_COMPANY = 1054;
inline constexpr int IDC_BTN_START = 1068;
inline constexpr int IDC_BTN_STOP = 1069;
inline constexpr int IDC_LBL_CURRENT_TIME = 1071;
inline constexpr int IDC_EDIT_CURRENT_TIME = 1072;
inline constexpr int IDC_GROUP_GRAPHS = 1073;
inline constexpr int IDC_CHK_EEG = 1074;
inline constexpr int IDC_CHK_EMG = 1075;
inline constexpr int IDC_LBL_START_TIME = 1077;
inline constexpr int IDC_EDIT_START_TIME = 1078;
inline constexpr int IDC_STATUS_LAMP = 1090;
inline constexpr int IDC_STATUS_TEXT = 1091;
inline constexpr int IDC_PORT_LABEL = 1077; // in template 144
inline constexpr int IDC_PORT_COMBO = 1078; // in template 144
inline constexpr int IDC_BTN_GET = 1113;
inline constexpr int IDC_BTN_SET = 1114;
inline constexpr int IDC_GROUP_READ = 1117;
inline constexpr int IDC_GROUP_SET = 1118;
inline constexpr int IDC_LBL_VERSION = 1120;
inline constexpr int IDC_LBL_TIME = 1121;
inline constexpr int IDC_TIME_VALUE = 1125;
inline constexpr int IDC_VERSION_VALUE = 1126;
inline constexpr int IDC_RADIO_FROM_PC = 1129;
inline constexpr int IDC_TIME_PICKER = 1130;
inline constexpr int IDC_DATE_PICKER = 1131;
inline constexpr int IDC_RADIO_SPECIFY = 1134;

// Commands.
inline constexpr int CMD_COMM_SETTINGS = 32781;
inline constexpr int CMD_ABOUT = 32782;
inline constexpr int CMD_MEMORY_CARD_QUERY = 32855;
inline constexpr int CMD_RECEIVER_SETTINGS = 32857;
inline constexpr int CMD_SHOW_EEG = 32850;
inline constexpr int CMD_SHOW_EMG = 32851;
inline constexpr int CMD_TIME_ALL = 32803;
inline constexpr int CMD_POPUP_TIME_ALL = 32837;
inline constexpr int CMD_RECORD_START = 32870;
inline constexpr int CMD_RECORD_STOP = 32871;
inline constexpr int CMD_SPECTRUM = 32892;
inline constexpr int CMD_MARKER = 32893;
inline constexpr int CMD_LSL_STREAM = 32894;
inline constexpr int CMD_OPEN_RECORDING = 32895;
inline constexpr int CMD_LIGHTS_OFF = 32896;
inline constexpr int CMD_LIGHTS_ON = 32897;

enum class ControlKind {
  Static,      // plain static (frame or placeholder)
  Text,        // static text
  Button,      // push button
  DefButton,   // default push button
  CheckBox,    // auto check box
  RadioButton, // auto radio button
  GroupBox,
  Edit,
  ComboBox,   // drop-down list
  DatePicker, // short date format
  TimePicker, // time format
  Icon,       // the application icon
};

enum ControlStyle : unsigned {
  STYLE_NONE = 0,
  STYLE_RIGHT = 1 << 0,       // right-aligned text
  STYLE_READONLY = 1 << 1,    // read-only edit
  STYLE_SUNKEN = 1 << 2,      // sunken client edge
  STYLE_STATIC_EDGE = 1 << 3, // static edge
  STYLE_TABSTOP = 1 << 4,
  STYLE_NO_PREFIX = 1 << 5,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  QString text;
  int x, y, width, height; // dialog units
  unsigned style;
};

struct DialogTemplate {
  int id;
  int width, height; // dialog units
  QString caption;
  QString fontFace;
  int fontPoints;
  int menu; // 0: none
  bool resizable;
  std::vector<ControlTemplate> controls;
};

struct MenuTemplate {
  QString text; // empty with command 0 and no children: a separator
  int command = 0;
  std::vector<MenuTemplate> children;
};

const DialogTemplate &DialogResource(int id);
const std::vector<MenuTemplate> &MenuResource(int id);
QIcon IconResource(int id);
