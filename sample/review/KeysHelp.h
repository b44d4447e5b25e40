#pragma once

// "キー操作": every key of the review window, in Japanese, as "ヘルプ" →
// "キー操作" (F1) shows them.
#include "Stage.h"

#include <QString>

#include <vector>

class QDialog;
class QWidget;

namespace quelvo::review {

struct KeyRow {
  QString keys;    // as pressed, e.g. "W / 0"
  QString meaning; // what it does
};

// The keys that score an epoch: each scores the epoch shown and moves on.
struct StageKey {
  std::vector<int> codes; // Qt::Key values
  QString keys;           // as the help shows them
  QString name;           // the stage as the menu names it
  sleep::Stage stage;
};
const std::vector<StageKey> &StageKeys();

// The window's keys: stages, moving through the night, editing, the rest.
const std::vector<KeyRow> &ReviewKeys();

// A window listing them, closed by its button or Esc.
QDialog *MakeKeysHelp(QWidget *parent);

} // namespace quelvo::review
