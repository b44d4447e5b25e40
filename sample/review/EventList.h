#pragma once

// "イベント一覧": every event of the night with its kind, clock time and
// duration, sortable by any column and filtered by kind, the counts by kind
// in its title; a double click asks for the event.
#include "ClockTime.h"
#include "Scoring.h"

#include <QDockWidget>

#include <optional>
#include <vector>

class QComboBox;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace quelvo::review {

class EventList : public QDockWidget {
  Q_OBJECT
public:
  explicit EventList(QWidget *parent = nullptr);

  // The rows anew when the events differ from those shown.
  void SetEvents(const std::vector<sleep::ScoredEvent> &events,
                 const std::optional<sleep::CivilTime> &start);
  // Its table and its filter ("すべて" first, then each kind present).
  QTableView *Table() const { return m_table; }
  QComboBox *Filter() const { return m_filter; }
  // The event (its index among the scoring's events) on a row as shown.
  long EventOfRow(int row) const;
  // Its row selected and scrolled to (none for -1 or one filtered out).
  void ShowEvent(long event);

signals:
  void EventChosen(long event);

private:
  void ApplyFilter();

  std::vector<sleep::ScoredEvent> m_shown;
  bool m_filled = false;
  QStandardItemModel *m_model;
  QSortFilterProxyModel *m_sorted;
  QTableView *m_table;
  QComboBox *m_filter;
};

} // namespace quelvo::review
