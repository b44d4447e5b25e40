#include "review/EventList.h"

#include "review/EventKinds.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <map>

namespace quelvo::review {
namespace {

// What each column sorts by: the event's seconds, not its text.
constexpr int SORT_ROLE = Qt::UserRole + 1;
constexpr int EVENT_ROLE = Qt::UserRole + 2;

QStandardItem *Cell(const QString &text, const QVariant &sortBy) {
  auto *item = new QStandardItem(text);
  item->setData(sortBy, SORT_ROLE);
  item->setEditable(false);
  return item;
}

} // namespace

EventList::EventList(QWidget *parent)
    : QDockWidget("イベント一覧", parent), m_model(new QStandardItemModel(0, 4, this)),
      m_sorted(new QSortFilterProxyModel(this)), m_table(new QTableView), m_filter(new QComboBox) {
  setObjectName("eventList");
  m_model->setHorizontalHeaderLabels({"種類", "時刻", "長さ (秒)", "エポック"});
  auto *body = new QWidget;
  m_sorted->setSourceModel(m_model);
  m_sorted->setSortRole(SORT_ROLE);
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
  body->setMinimumWidth(380);
  m_table->setFocusPolicy(Qt::ClickFocus);
  auto *layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_filter);
  layout->addWidget(m_table);
  setWidget(body);
  connect(m_filter, &QComboBox::currentIndexChanged, this, &EventList::ApplyFilter);
  connect(m_table, &QTableView::doubleClicked, this,
          [this](const QModelIndex &index) { emit EventChosen(EventOfRow(index.row())); });
  SetEvents({}, std::nullopt);
}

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
  // The model's rows are the events in their order.
  const QModelIndex row = event >= 0 && event < m_model->rowCount()
                              ? m_sorted->mapFromSource(m_model->index(static_cast<int>(event), 0))
                              : QModelIndex();
  if (!row.isValid()) {
    m_table->clearSelection();
    return;
  }
  m_table->selectRow(row.row());
  m_table->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

void EventList::SetEvents(const std::vector<sleep::ScoredEvent> &events,
                          const std::optional<sleep::CivilTime> &start) {
  if (m_filled && events == m_shown)
    return;
  m_filled = true;
  m_shown = events;
  m_model->removeRows(0, m_model->rowCount());
  std::map<QString, int> counts;
  for (size_t i = 0; i < events.size(); ++i) {
    const sleep::ScoredEvent &e = events[i];
    const QString name = EventName(e.text);
    ++counts[name];
    const QString clock = start ? QString::fromStdString(sleep::ClockText(*start, e.onset))
                                : QString::number(e.onset, 'f', 1) + " 秒";
    const auto epoch = static_cast<long>(e.onset / sleep::EPOCH_SECONDS) + 1;
    QList<QStandardItem *> row = {Cell(name, name), Cell(clock, e.onset),
                                  Cell(QString::number(e.duration, 'f', 2), e.duration),
                                  Cell(QString::number(epoch), static_cast<qlonglong>(epoch))};
    row[0]->setData(static_cast<qlonglong>(i), EVENT_ROLE);
    m_model->appendRow(row);
  }
  // The kinds present, keeping the one chosen when it is still there.
  const QString chosen = m_filter->currentData().toString();
  m_filter->blockSignals(true);
  m_filter->clear();
  m_filter->addItem("すべて", QString());
  QStringList title;
  for (const auto &[name, count] : counts) {
    m_filter->addItem(QString("%1 (%2)").arg(name).arg(count), name);
    title << QString("%1 %2").arg(name).arg(count);
  }
  m_filter->setCurrentIndex(std::max(0, m_filter->findData(chosen)));
  m_filter->blockSignals(false);
  ApplyFilter();
  setWindowTitle(title.isEmpty() ? QString("イベント一覧") : "イベント一覧 — " + title.join(" · "));
}

} // namespace quelvo::review
