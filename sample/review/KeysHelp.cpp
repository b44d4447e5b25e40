#include "review/KeysHelp.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quelvo::review {

const std::vector<KeyRow> &ReviewKeys() {
  static const std::vector<KeyRow> KEYS = {
      {"W / 0", "覚醒 (W) と判定して次のエポックへ"},
      {"1", "N1 と判定して次のエポックへ"},
      {"2", "N2 と判定して次のエポックへ"},
      {"3", "N3 と判定して次のエポックへ"},
      {"R / 5", "レム睡眠 (R) と判定して次のエポックへ"},
      {"Backspace", "判定を消して (未判定) 次のエポックへ"},
      {"→ / Page Down", "次のエポック"},
      {"← / Page Up", "前のエポック"},
      {"Home", "最初のエポック"},
      {"End", "最後のエポック"},
      {"Ctrl+G", "エポック番号か時刻を指定して移動"},
      {"Ctrl+Z", "元に戻す (変わったエポックへ移動)"},
      {"Ctrl+Y", "やり直し"},
      {"Ctrl+W", "このウィンドウを閉じる"},
      {"F1", "このキー操作の一覧"},
  };
  return KEYS;
}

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
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r)
    height += table->rowHeight(r);
  table->setMinimumSize(table->columnWidth(0) + table->columnWidth(1) + 40, height);
  layout->addWidget(table);
  auto *buttons = new QDialogButtonBox(dialog);
  buttons->addButton("閉じる", QDialogButtonBox::AcceptRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  return dialog;
}

} // namespace quelvo::review
