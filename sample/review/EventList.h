#pragma once

// "イベント一覧": every event of the night with its kind, clock time and
// duration, sortable by any column and filtered by kind, the counts by kind
// above it and the number of events in its title; a double click asks for
// the event.
#include "ClockTime.h"
#include "Scoring.h"

#include <QDockWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace quelvo::review {

class EventTableModel;

class EventList : public QDockWidget {
  Q_OBJECT
public:
  explicit EventList(QWidget *parent = nullptr);

  // The events to list (shared, as the scoring's edits hold them). A hidden
  // list takes them in when it is shown: a night of thousands of events
  // costs nothing while nobody looks.
  void SetEvents(std::shared_ptr<const std::vector<sleep::ScoredEvent>> events,
                 const std::optional<sleep::CivilTime> &start);
  // Its table and its filter ("すべて" first, then each kind present).
  QTableView *Table() const { return m_table; }
  QComboBox *Filter() const { return m_filter; }
  // The counts by kind: "紡錘波 4 · 徐波 4 · 覚醒反応 1".
  QLabel *Counts() const { return m_counts; }
  // The event (its index among the scoring's events) on a row as shown.
  long EventOfRow(int row) const;
  // Its row selected and scrolled to (none for -1 or one filtered out).
  void ShowEvent(long event);

signals:
  void EventChosen(long event);

protected:
  void showEvent(QShowEvent *event) override;

private:
  // The rows, the filter's kinds and the title from the events given last.
  void Fill();
  void ApplyFilter();

  std::shared_ptr<const std::vector<sleep::ScoredEvent>> m_events;
  std::optional<sleep::CivilTime> m_start;
  bool m_stale = true;
  EventTableModel *m_model;
  QSortFilterProxyModel *m_sorted;
  QTableView *m_table;
  QComboBox *m_filter;
  QLabel *m_counts;
};

} // namespace quelvo::review
