/*
 * Maps the annotation texts a scoring keeps to the names the window shows, through one static
 * table; a text outside the table keeps its own wording.
 */
#include "review/EventKinds.h"

#include "Scoring.h"

namespace quelvo::review {

const std::vector<EventKind> &MarkedKinds() {
  static const std::vector<EventKind> kinds = {
      {"覚醒反応", sleep::AROUSAL_TEXT},
      {"アーチファクト", sleep::ARTEFACT_TEXT},
      {"紡錘波", sleep::SPINDLE_TEXT},
      {"徐波", sleep::SLOW_WAVE_TEXT},
  };
  return kinds;
}

QString EventName(const std::string &text) {
  for (const EventKind &kind : MarkedKinds())
    if (kind.text == text)
      return kind.name;
  return QString::fromStdString(text);
}

std::string OwnEventText(const QString &typed) {
  QString text = typed;
  // Line breaks and other control characters have no place in an annotation.
  for (QChar &c : text)
    if (c.category() == QChar::Other_Control)
      c = ' ';
  // simplified() also folds inner runs of blanks: "a\n\nb" becomes "a b".
  return text.simplified().toStdString();
}

} // namespace quelvo::review
