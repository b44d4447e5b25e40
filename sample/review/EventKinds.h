#pragma once

// The kinds of event a scorer marks on the page, as the menu names them and
// as the scoring file keeps them.
#include <QString>

#include <string>
#include <vector>

namespace quelvo::review {

struct EventKind {
  QString name;     // in the menu and the list
  std::string text; // the annotation's
};

// 覚醒反応, アーチファクト, 紡錘波, 徐波.
const std::vector<EventKind> &MarkedKinds();

// An event's text as the window names it: a kind's name, else the text.
QString EventName(const std::string &text);

// A text of the user's own as an annotation keeps it: on one line, without
// blanks at its ends; empty when nothing is left.
std::string OwnEventText(const QString &typed);

} // namespace quelvo::review
