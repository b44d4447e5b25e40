/*
 * Holds the program's dialogs, menus and icon as tables in code, looked up by id. MakeDialogs and
 * MakeMenus each fill a map once, on the first request, and DialogResource and MenuResource then
 * hand out references into those maps. The submenus for time range, voltage and filters are not
 * written out here but built from the preset tables, so their texts and commands follow those
 * tables, entry by entry and in the same order.
 */
#include "res/Resources.h"

#include "common/DisplayPresets.h"

#include <QPixmap>

#include <map>
#include <stdexcept>

#include "res/quelvo.xpm"

namespace {

using K = ControlKind;

// Each template repeats its map key as its first field, and the two have to agree, since lookups
// go by the key. Control ids need to differ only within one dialog: IDOK appears in three of them.
std::map<int, DialogTemplate> MakeDialogs() {
  std::map<int, DialogTemplate> d;
  d[IDD_ABOUTBOX] = {
      IDD_ABOUTBOX,
      251,
      95,
      "QuelvoScope",
      "MS UI Gothic",
      9,
      0,
      false,
      {
          {IDR_MAINFRAME, K::Icon, "", 14, 14, 20, 20, STYLE_NONE},
          {IDC_PRODUCT_NAME, K::Text, "Product Name", 42, 14, 195, 8, STYLE_NO_PREFIX},
          {IDC_PRODUCT_VERSION, K::Text, "Product Version", 42, 26, 149, 8, STYLE_NONE},
          {IDOK, K::DefButton, "OK", 194, 74, 50, 14, STYLE_TABSTOP},
          {IDC_FILE_VERSION, K::Text, "File Version", 42, 38, 149, 8, STYLE_NONE},
          {IDC_COPYRIGHT, K::Text, "Copyright", 42, 50, 149, 8, STYLE_NONE},
          {IDC_COMPANY, K::Text, "Company Name", 42, 62, 149, 8, STYLE_NONE},
      }};
  // This is the one dialog that names a menu; the others carry 0 in that field. MenuResource
  // throws for an id it does not list, so a 0 must not be passed on to it.
  d[IDD_QUELVO_DIALOG] = {
      IDD_QUELVO_DIALOG,
      762,
      551,
      "QuelvoScope",
      "MS UI Gothic",
      9,
      IDR_MAIN_MENU,
      true,
      {
          {IDC_GRAPH_EEG, K::Static, "", 24, 80, 197, 40, STYLE_STATIC_EDGE},
          {IDC_BTN_START, K::Button, "計測開始", 7, 10, 70, 23, STYLE_TABSTOP},
          {IDC_BTN_STOP, K::Button, "計測停止", 82, 10, 70, 23, STYLE_TABSTOP},
          {IDC_LBL_CURRENT_TIME, K::Text, "現在時刻：", 312, 24, 67, 8, STYLE_RIGHT},
          {IDC_EDIT_CURRENT_TIME, K::Edit, "", 383, 22, 93, 12, STYLE_READONLY | STYLE_TABSTOP},
          {IDC_GRAPH_EMG, K::Static, "", 24, 144, 197, 40, STYLE_STATIC_EDGE},
          {IDC_GROUP_GRAPHS, K::GroupBox, "表示グラフ", 168, 8, 71, 28, STYLE_NONE},
          {IDC_CHK_EEG, K::CheckBox, "脳波", 177, 20, 26, 10, STYLE_TABSTOP},
          {IDC_CHK_EMG, K::CheckBox, "筋電", 205, 20, 26, 10, STYLE_TABSTOP},
          {IDC_LBL_START_TIME, K::Text, "計測開始時刻：", 312, 10, 67, 8, STYLE_RIGHT},
          {IDC_EDIT_START_TIME, K::Edit, "", 383, 7, 93, 13, STYLE_READONLY | STYLE_TABSTOP},
          {IDC_STATUS_LAMP, K::Text, "", 494, 14, 18, 15, STYLE_SUNKEN},
          {IDC_STATUS_TEXT, K::Text, "", 514, 16, 123, 11, STYLE_SUNKEN},
      }};
  d[IDD_COMMUNICATION_SETTING] = {
      IDD_COMMUNICATION_SETTING,
      183,
      58,
      "通信設定",
      "MS Shell Dlg",
      8,
      0,
      false,
      {
          {IDC_PORT_LABEL, K::Text, "ポート番号 ：", 21, 13, 42, 8, STYLE_NONE},
          {IDC_PORT_COMBO, K::ComboBox, "", 67, 11, 67, 12, STYLE_TABSTOP},
          {IDCANCEL, K::Button, "キャンセル", 119, 36, 49, 14, STYLE_TABSTOP},
          {IDOK, K::Button, "OK", 62, 36, 49, 14, STYLE_TABSTOP},
      }};
  // Controls are placed relative to the dialog, not to the group box around them: the button at
  // 162, 49 with size 41 x 14 ends at 203, 63, inside the box that runs from 9, 8 to 208, 69.
  // Moving a group box means moving its controls as well.
  d[IDD_RECEIVER_SETTING] = {
      IDD_RECEIVER_SETTING,
      218,
      162,
      "受信機情報設定",
      "MS Shell Dlg",
      8,
      0,
      false,
      {
          {IDOK, K::DefButton, "閉じる", 161, 144, 50, 14, STYLE_TABSTOP},
          {IDC_GROUP_READ, K::GroupBox, "受信機情報の取得", 9, 8, 199, 61, STYLE_NONE},
          {IDC_GROUP_SET, K::GroupBox, "時間情報のセット", 9, 76, 200, 60, STYLE_NONE},
          {IDC_LBL_VERSION, K::Text, "バ ー ジ ョ ン ：", 22, 26, 45, 8, STYLE_NONE},
          {IDC_LBL_TIME, K::Text, "　時　　刻　　：", 20, 41, 48, 8, STYLE_NONE},
          {IDC_VERSION_VALUE, K::Text, "---", 72, 26, 81, 8, STYLE_NONE},
          {IDC_TIME_VALUE, K::Text, "---", 72, 41, 81, 8, STYLE_NONE},
          {IDC_BTN_GET, K::Button, "取得", 162, 49, 41, 14, STYLE_TABSTOP},
          {IDC_BTN_SET, K::Button, "セット", 162, 117, 41, 14, STYLE_TABSTOP},
          {IDC_RADIO_SPECIFY, K::RadioButton, "時刻指定", 23, 93, 48, 10, STYLE_NONE},
          {IDC_RADIO_FROM_PC, K::RadioButton, "PCから取得", 23, 112, 53, 10, STYLE_NONE},
          {IDC_TIME_PICKER, K::TimePicker, "", 138, 91, 66, 15, STYLE_TABSTOP},
          {IDC_DATE_PICKER, K::DatePicker, "", 76, 91, 56, 15, STYLE_TABSTOP},
      }};
  return d;
}

// A separator is an entry left at its defaults, with none of the text, command or children that
// the other entries are given.
MenuTemplate Separator() { return {}; }

// The main menu and the graph's popup share texts and order but take their ids from different
// fields, so a new preset needs both command and popupCommand.
std::vector<MenuTemplate> TimeRangeItems(bool popup) {
  std::vector<MenuTemplate> items;
  items.reserve(TIME_RANGE_PRESETS.size());
  for (const TimeRangePreset &p : TIME_RANGE_PRESETS)
    items.push_back({QString::fromUtf8(p.menuText), popup ? p.popupCommand : p.command, {}});
  return items;
}

// The member pointer picks which of a preset's commands goes into the menu: eegCommand and
// emgCommand for the two submenus of the main menu, popupCommand for the graph's own. One table
// thus serves three menus.
std::vector<MenuTemplate> VoltageItems(int VoltagePreset::*command) {
  std::vector<MenuTemplate> items;
  items.reserve(VOLTAGE_PRESETS.size());
  for (const VoltagePreset &p : VOLTAGE_PRESETS)
    items.push_back({QString::fromUtf8(p.menuText), p.*command, {}});
  return items;
}

// The length is part of a std::array's type, so N is deduced from the argument and the EEG and EMG
// tables may differ in size.
template <size_t N>
std::vector<MenuTemplate> FilterItems(const std::array<BandPreset, N> &presets) {
  std::vector<MenuTemplate> items;
  items.reserve(N);
  for (const BandPreset &p : presets)
    items.push_back({QString::fromUtf8(p.menuText), p.command, {}});
  return items;
}

std::vector<MenuTemplate> NotchItems() {
  std::vector<MenuTemplate> items;
  items.reserve(NOTCH_PRESETS.size());
  for (const NotchPreset &p : NOTCH_PRESETS)
    items.push_back({QString::fromUtf8(p.menuText), p.command, {}});
  return items;
}

// An entry that opens a submenu has command 0 and a list of children; one that acts has a command
// and an empty list. The captions are narrow literals turned into QString, which reads them as
// UTF-8, so this source has to be compiled with that encoding.
std::map<int, std::vector<MenuTemplate>> MakeMenus() {
  std::map<int, std::vector<MenuTemplate>> m;
  m[IDR_MAIN_MENU] = {
      {"ファイル",
       0,
       {{"記録を開く...", CMD_OPEN_RECORDING, {}},
        Separator(),
        {"記録開始...", CMD_RECORD_START, {}},
        {"記録停止", CMD_RECORD_STOP, {}},
        {"マーカー...", CMD_MARKER, {}},
        {"消灯", CMD_LIGHTS_OFF, {}},
        {"点灯", CMD_LIGHTS_ON, {}},
        Separator(),
        {"LSL 送信", CMD_LSL_STREAM, {}}}},
      {"表示",
       0,
       {
           {"表示グラフ", 0, {{"脳波グラフ", CMD_SHOW_EEG, {}}, {"筋電グラフ", CMD_SHOW_EMG, {}}}},
           Separator(),
           {"時間範囲設定", 0, TimeRangeItems(false)},
           {"電圧範囲設定(脳波)", 0, VoltageItems(&VoltagePreset::eegCommand)},
           {"電圧範囲設定(筋電)", 0, VoltageItems(&VoltagePreset::emgCommand)},
           Separator(),
       }},
      {"フィルタ",
       0,
       {
           {"ハムフィルタ", 0, NotchItems()},
           {"脳波の帯域", 0, FilterItems(EEG_BAND_PRESETS)},
           {"筋電の帯域", 0, FilterItems(EMG_BAND_PRESETS)},
           Separator(),
           {"スペクトル...", CMD_SPECTRUM, {}},
       }},
      {"通信",
       0,
       {{"通信設定...", CMD_COMM_SETTINGS, {}},
        {"受信機情報設定", CMD_RECEIVER_SETTINGS, {}},
        {"メモリカード情報...", CMD_MEMORY_CARD_QUERY, {}}}},
      {"ヘルプ", 0, {{"バージョン情報", CMD_ABOUT, {}}}},
  };
  // The list for this id has a single top entry, and the range submenus are its children; code
  // that shows the popup has to go down one level to reach them.
  m[IDR_GRAPH_MENU] = {
      {"表示",
       0,
       {
           {"時間範囲設定", 0, TimeRangeItems(true)},
           {"電圧範囲設定", 0, VoltageItems(&VoltagePreset::popupCommand)},
       }},
  };
  return m;
}

} // namespace

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid and repeated calls cost only a lookup. An unknown id throws std::out_of_range
// instead of giving an empty dialog.
const DialogTemplate &DialogResource(int id) {
  static const std::map<int, DialogTemplate> dialogs = MakeDialogs();
  const auto it = dialogs.find(id);
  if (it == dialogs.end())
    throw std::out_of_range("no dialog template " + std::to_string(id));
  return it->second;
}

// The preset tables are read during the first call only; later calls return the same lists, and an
// id other than the two menus throws.
const std::vector<MenuTemplate> &MenuResource(int id) {
  static const std::map<int, std::vector<MenuTemplate>> menus = MakeMenus();
  const auto it = menus.find(id);
  if (it == menus.end())
    throw std::out_of_range("no menu " + std::to_string(id));
  return it->second;
}

// Unlike the two lookups above, an unknown id gives a null icon and no exception. QPixmap needs
// the application object, so this must not run before that exists, for instance from a static
// initialiser.
QIcon IconResource(int id) {
  return id == IDR_MAINFRAME ? QIcon(QPixmap(quelvo_icon_xpm)) : QIcon();
}
