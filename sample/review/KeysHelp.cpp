/*
 * Holds the window's keys as static tables and lists them in a help dialog. StageKeys pairs key
 * codes with the stage they score; ReviewKeys turns those entries into its first rows, so a label
 * changed there changes in the help too, and then adds the fixed rows. MakeKeysHelp lays the rows
 * out in a read-only table and returns the dialog without showing it.
 */
#include "review/KeysHelp.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quelvo::review {

const std::vector<StageKey> &StageKeys() {
  // As sleep labs type them: the AASM letters and the R&K digits (4 is the
  // old stage 4, now N3; M, movement time, is left unscored).
  static const std::vector<StageKey> KEYS = {
      {{Qt::Key_W, Qt::Key_0}, "W / 0", "覚醒 (W)", sleep::Stage::W},
      {{Qt::Key_1}, "1", "N1", sleep::Stage::N1},
      {{Qt::Key_2}, "2", "N2", sleep::Stage::N2},
      {{Qt::Key_3, Qt::Key_4}, "3 / 4", "N3", sleep::Stage::N3},
      {{Qt::Key_R, Qt::Key_5}, "R / 5", "レム睡眠 (R)", sleep::Stage::R},
      {{Qt::Key_Backspace, Qt::Key_M}, "Backspace / M", "未判定", sleep::Stage::Unscored},
  };
  return KEYS;
}

const std::vector<KeyRow> &ReviewKeys() {
  static const std::vector<KeyRow> KEYS = [] {
    std::vector<KeyRow> keys;
    // Unscored has a sentence of its own, since the common ending would say that the epoch is
    // judged to be "未判定".
    for (const StageKey &k : StageKeys())
      keys.push_back({k.keys, k.stage == sleep::Stage::Unscored
                                  ? QString("判定を消して (未判定) 次のエポックへ")
                                  : k.name + " と判定して次のエポックへ"});
    // These rows are text alone, without key codes: editing one changes what the help says and
    // binds no key.
    const std::vector<KeyRow> rest = {
        {"→ / Page Down", "次のエポック"},
        {"← / Page Up", "前のエポック"},
        {"Home", "最初のエポック"},
        {"End", "最後のエポック"},
        {"Ctrl+G", "エポック番号か時刻を指定して移動"},
        {"Ctrl+Up", "脳波を拡大 (電圧範囲を半分に)"},
        {"Ctrl+Down", "脳波を縮小 (電圧範囲を倍に)"},
        {"Ctrl+Shift+Up", "筋電を拡大 (電圧範囲を半分に)"},
        {"Ctrl+Shift+Down", "筋電を縮小 (電圧範囲を倍に)"},
        {"Ctrl+Z", "元に戻す (変わったエポックへ移動)"},
        {"Ctrl+Y", "やり直し"},
        {"Ctrl+D", "紡錘波と徐波を検出"},
        {"Ctrl+E", "イベント一覧を表示・非表示"},
        {"ドラッグ", "波形の区間にイベントを付ける (種類をメニューで選ぶ)"},
        {"クリック", "イベントを選ぶ"},
        {"Delete", "選んだイベントを削除"},
        {"Ctrl+O", "別の記録を開く"},
        {"Ctrl+W", "このウィンドウを閉じる"},
        {"F1", "このキー操作の一覧"},
    };
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
  }();
  return KEYS;
}

// `parent` owns the dialog. Closing only hides it, so it lives until the parent or the caller
// deletes it.
QDialog *MakeKeysHelp(QWidget *parent) {
  auto *dialog = new QDialog(parent);
  dialog->setWindowTitle("キー操作");
  auto *layout = new QVBoxLayout(dialog);
  auto *table = new QTableWidget(static_cast<int>(ReviewKeys().size()), 2, dialog);
  table->setHorizontalHeaderLabels({"キー", "操作"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  for (int r = 0; r < table->rowCount(); ++r) {
    const KeyRow &row = ReviewKeys()[static_cast<size_t>(r)];
    table->setItem(r, 0, new QTableWidgetItem(row.keys));
    table->setItem(r, 1, new QTableWidgetItem(row.meaning));
  }
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  // Header, frame and rows add up to a height that shows every key without scrolling. The sizes
  // are read after the cells are filled and the columns fitted, as before that they would be
  // defaults.
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r)
    height += table->rowHeight(r);
  table->setMinimumSize(table->columnWidth(0) + table->columnWidth(1) + 40, height);
  layout->addWidget(table);
  auto *buttons = new QDialogButtonBox(dialog);
  buttons->addButton("閉じる", QDialogButtonBox::AcceptRole);
  // The button has only a text, so its AcceptRole is what makes the box emit accepted().
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  return dialog;
}

} // namespace quelvo::review
