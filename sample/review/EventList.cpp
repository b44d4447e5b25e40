/*
 * Lists a night's events in a table that is sorted and filtered without touching the events
 * themselves. SetEvents stores the shared vector and marks the list stale; Fill, run at once when
 * the list is visible and otherwise on the next show, hands the vector to the table model, counts
 * the kinds and rebuilds the filter box. A sorting and filtering proxy sits between model and
 * view, so a row as shown is not an event's index: EventOfRow and ShowEvent translate between the
 * two.
 */
#include "review/EventList.h"

#include "review/EventKinds.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <map>

namespace quelvo::review {
namespace {

// What each column sorts by: the event's seconds, not its text.
constexpr int SORT_ROLE = Qt::UserRole + 1;
constexpr int EVENT_ROLE = Qt::UserRole + 2;

} // namespace

// The events as rows, their texts made when asked for: no object a cell.
class EventTableModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  void Set(std::shared_ptr<const std::vector<sleep::ScoredEvent>> events,
           std::optional<sleep::CivilTime> start) {
    // The reset brackets the swap because the row count and the cells may change together; the
    // proxy and the view then drop the indexes they hold.
    beginResetModel();
    m_events = std::move(events);
    m_start = start;
    endResetModel();
  }

  int rowCount(const QModelIndex &parent = {}) const override {
    // No rows under a valid parent keeps the table flat, and a null vector counts as empty, which
    // also stops data() before it dereferences one.
    return parent.isValid() || !m_events ? 0 : static_cast<int>(m_events->size());
  }
  int columnCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : 4;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char *const HEADERS[] = {"種類", "時刻", "長さ (秒)", "エポック"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
      return {};
    return QString(HEADERS[section]);
  }

  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount())
      return {};
    const sleep::ScoredEvent &e = (*m_events)[static_cast<size_t>(index.row())];
    // Epochs count from 1: an onset of 95 s gives 95 / 30 = 3.17, cut to 3, so epoch 4.
    const auto epoch = static_cast<qlonglong>(e.onset / sleep::EPOCH_SECONDS) + 1;
    // A source row is the event's index. The proxy hands this role through, so a row moved by
    // sorting still yields the right event.
    if (role == EVENT_ROLE)
      return index.row();
    // Onsets and durations stay numbers here, so 9.5 sorts before 10.0; as texts they would come
    // the other way round.
    if (role == SORT_ROLE) {
      switch (index.column()) {
      case 0:
        return EventName(e.text);
      case 1:
        return e.onset;
      case 2:
        return e.duration;
      default:
        return epoch;
      }
    }
    if (role != Qt::DisplayRole)
      return {};
    switch (index.column()) {
    case 0:
      return EventName(e.text);
    case 1:
      return m_start ? QString::fromStdString(sleep::ClockText(*m_start, e.onset))
                     : QString::number(e.onset, 'f', 1) + " 秒";
    case 2:
      return QString::number(e.duration, 'f', 2);
    default:
      return epoch;
    }
  }

private:
  std::shared_ptr<const std::vector<sleep::ScoredEvent>> m_events;
  std::optional<sleep::CivilTime> m_start;
};

EventList::EventList(QWidget *parent)
    : QDockWidget("イベント一覧", parent), m_model(new EventTableModel(this)),
      m_sorted(new QSortFilterProxyModel(this)), m_table(new QTableView), m_filter(new QComboBox),
      m_counts(new QLabel) {
  setObjectName("eventList");
  auto *body = new QWidget;
  m_sorted->setSourceModel(m_model);
  m_sorted->setSortRole(SORT_ROLE);
  // Column 0 displays the kind's name, the same string the filter box keeps as its items' data.
  m_sorted->setFilterKeyColumn(0);
  m_table->setModel(m_sorted);
  m_table->setSortingEnabled(true);
  m_table->sortByColumn(1, Qt::AscendingOrder);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  // Widths of their own: fitting them to thousands of rows takes long.
  for (const auto &[column, width] : {std::pair{0, 110}, {1, 80}, {2, 80}})
    m_table->setColumnWidth(column, width);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->setFocusPolicy(Qt::ClickFocus);
  body->setMinimumWidth(380);
  auto *layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  // The counts by kind wrap within the list's width: a dock's title would
  // cut them short.
  m_counts->setWordWrap(true);
  layout->addWidget(m_counts);
  layout->addWidget(m_filter);
  layout->addWidget(m_table);
  setWidget(body);
  connect(m_filter, &QComboBox::currentIndexChanged, this, &EventList::ApplyFilter);
  connect(m_table, &QTableView::doubleClicked, this,
          [this](const QModelIndex &index) { emit EventChosen(EventOfRow(index.row())); });
  // With no events yet, this puts "すべて" in the filter and sets the title to 0.
  Fill();
}

// The anchors and the escaping make the pattern match a whole name literally, so a kind "a.b" lets
// through neither "axb" nor "a.bc". The data of "すべて" is empty and gives an empty pattern, which
// lets every row pass.
void EventList::ApplyFilter() {
  const QString kind = m_filter->currentData().toString();
  m_sorted->setFilterRegularExpression(
      kind.isEmpty() ? QString() : "^" + QRegularExpression::escape(kind) + "$");
}

long EventList::EventOfRow(int row) const {
  const QModelIndex index = m_sorted->index(row, 0);
  return index.isValid() ? m_sorted->data(index, EVENT_ROLE).toLongLong() : -1;
}

void EventList::ShowEvent(long event) {
  if (!isVisible())
    return; // shown with the list
  // `event` counts in the vector given last, so the rows must come from that vector before the
  // index is looked up.
  if (m_stale)
    Fill();
  // The model's rows are the events in their order.
  const QModelIndex row = event >= 0 && event < m_model->rowCount()
                              ? m_sorted->mapFromSource(m_model->index(static_cast<int>(event), 0))
                              : QModelIndex();
  // mapFromSource gives an invalid index for a row the filter hides, so that case ends here
  // together with an index out of range.
  if (!row.isValid()) {
    m_table->clearSelection();
    return;
  }
  m_table->selectRow(row.row());
  m_table->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

void EventList::SetEvents(std::shared_ptr<const std::vector<sleep::ScoredEvent>> events,
                          const std::optional<sleep::CivilTime> &start) {
  m_events = std::move(events);
  m_start = start;
  m_stale = true;
  if (isVisible())
    Fill();
}

void EventList::showEvent(QShowEvent *event) {
  QDockWidget::showEvent(event);
  if (m_stale)
    Fill();
}

void EventList::Fill() {
  m_stale = false;
  m_model->Set(m_events, m_start);
  std::map<QString, int> counts;
  if (m_events)
    for (const sleep::ScoredEvent &e : *m_events)
      ++counts[EventName(e.text)];
  // The kinds present, keeping the one chosen when it is still there.
  const QString chosen = m_filter->currentData().toString();
  // Clearing and refilling the box changes its current index, which would run ApplyFilter on a
  // half-built list; it is called once by hand when the box is complete.
  m_filter->blockSignals(true);
  m_filter->clear();
  m_filter->addItem("すべて", QString());
  QStringList title;
  for (const auto &[name, count] : counts) {
    m_filter->addItem(QString("%1 (%2)").arg(name).arg(count), name);
    title << QString("%1 %2").arg(name).arg(count);
  }
  // findData gives -1 when the chosen kind is gone, which becomes entry 0, "すべて".
  m_filter->setCurrentIndex(std::max(0, m_filter->findData(chosen)));
  m_filter->blockSignals(false);
  ApplyFilter();
  // The title and the counts cover all events, including those the filter hides.
  setWindowTitle(QString("イベント一覧 (%1 件)").arg(m_events ? m_events->size() : 0));
  m_counts->setText(title.join(" · "));
  m_counts->setVisible(!title.isEmpty());
}

} // namespace quelvo::review
