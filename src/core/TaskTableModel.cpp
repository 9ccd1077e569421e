/*
 * A flat table of tasks: setContent replaces the rows wholesale, and setters that take a TaskId
 * then find the row, patch it and emit dataChanged for what differs. What jobs report, which
 * computer a task belongs to and where it runs now are held in hashes by TaskId beside the rows,
 * so they outlive a refill; data and toolTip lay them over the stored cells when a view asks. The
 * lookup by TaskId rests on a sorted index, which has to be rebuilt whenever rows are replaced or
 * change places.
 */
#include "TaskTableModel.h"

#include "core/ActivityText.h"
#include "db/MachineRecords.h"
#include "job/Contrast.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace {

// Ordered as the Column enum, since headerData takes the section as the position here. The bytes
// are read as UTF-8, so the source has to stay in that encoding.
const char* const headers[] = {"ИД", "Наименование задания", "Статус", "Процент выполнения", "TYPE", "en", "Компьютер"};

} // namespace

TaskTableModel::TaskTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int TaskTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children; views that walk the model
    // as a tree rely on the 0.
    return parent.isValid() ? 0 : m_rows.size();
}

int TaskTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownColumns();
}

int TaskTableModel::shownColumns() const
{
    // The machine column's position is fixed at 6, so it is added only when the list brought
    // exactly six columns: 6 become 7, while an empty model with 0 columns stays at 0.
    return m_machineColumn && m_columns == MachineColumn ? m_columns + 1 : m_columns;
}

QVariant TaskTableModel::cellValue(const Row& row, int column) const
{
    // The computer is not among the row's cells but looked up by TaskId, which lets setMachines
    // change it without touching the rows. Sorting reads through here too and so orders by the
    // same text.
    if (column == MachineColumn && m_machineColumn)
        return m_machines.value(row.cells.id());
    return row.cells.value(column);
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& row = m_rows.at(index.row());
    // The two roles of the row are answered before the column is looked at, so every cell of a row
    // gives the same answer.
    if (role == StaleRole)
        return row.stale;
    if (role == LastCleanEndRole)
        return row.health.lastCleanEnd;
    if (role == Qt::ToolTipRole)
        return toolTip(row, index.column());
    // The palette exists only in a program with a graphical application object; under a plain
    // QCoreApplication the cast gives null and no colour is answered.
    if (role == Qt::ForegroundRole) {
        // Dimmed, yet readable on the table's base colour in whatever palette the desktop gives.
        if (index.column() != NameColumn || !row.scheduleOff
            || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QVariant();
        return Contrast::fadedText(QGuiApplication::palette());
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // A running job's state wins over the stored status, for display and for editing alike. A
    // reported None counts as nothing reported and lets the stored text through.
    if (index.column() == StatusColumn) {
        const qint64 taskId = row.cells.id();
        const auto reported = m_reported.constFind(taskId);
        if (reported != m_reported.cend() && reported.value() != RunState::None)
            return RunStates::text(reported.value());
    }
    return cellValue(row, index.column());
}

QVariant TaskTableModel::toolTip(const Row& row, int column) const
{
    QStringList lines;
    if (row.stale && (column == NameColumn || column == StatusColumn))
        lines << row.health.staleText();
    // A switched-off schedule hides a next start even if one is known. With the schedule on and
    // the start not known, the name cell says nothing about it.
    if (column == NameColumn) {
        if (row.scheduleOff)
            lines << scheduleOffText();
        else if (row.nextStartKnown)
            lines << nextStartLine(row.nextStart, m_schedulerOn);
    }
    if (!m_elsewhere.isEmpty() && (column == StatusColumn || column == PercentColumn)) {
        const QString machine = m_elsewhere.value(row.cells.id());
        if (!machine.isEmpty())
            lines << runningElsewhereText(machine);
    }
    if (column == MachineColumn && m_machineColumn && cellValue(row, column).toString().isEmpty())
        lines << anyMachineText();
    if (column == StatusColumn || column == PercentColumn) {
        const auto activity = m_activity.constFind(row.cells.id());
        if (activity != m_activity.cend())
            lines << ActivityText::toolTip(activity.value());
    }
    // An invalid value rather than an empty text tells the view that the cell has no tooltip.
    return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
}

void TaskTableModel::setActivity(const JobActivity& activity)
{
    // Replaces what the task told before. It is kept for a task without a row too, and shows once
    // a refill brings the row.
    m_activity.insert(activity.taskId, activity);
    activityChanged(activity.taskId);
}

void TaskTableModel::clearActivity(qint64 taskId)
{
    if (m_activity.remove(taskId) > 0)
        activityChanged(taskId);
}

QString TaskTableModel::activityLine(qint64 taskId) const
{
    const auto activity = m_activity.constFind(taskId);
    return activity == m_activity.cend() ? QString() : ActivityText::statusLine(nameOf(taskId), activity.value());
}

void TaskTableModel::activityChanged(qint64 taskId)
{
    const int row = rowOf(taskId);
    // Status and percent are neighbours, so one range covers both cells. Only the tooltip role is
    // named, as the activity changes no displayed text.
    if (row >= 0)
        emit dataChanged(index(row, StatusColumn), index(row, PercentColumn), {Qt::ToolTipRole});
}

QString TaskTableModel::scheduleOffText()
{
    return QStringLiteral("расписание выключено");
}

QString TaskTableModel::nextStartLine(const QDateTime& next, bool schedulerOn)
{
    // An invalid time means that no start is left, and that line is the same whether the scheduler
    // is on or off.
    if (!next.isValid())
        return QStringLiteral("Запусков по расписанию больше нет");
    QString line = QStringLiteral("Следующий запуск: ") + next.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    if (!schedulerOn)
        line += QStringLiteral(" (планировщик выключен)");
    return line;
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= shownColumns())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < int(std::size(headers)))
        return QString::fromUtf8(headers[section]);
    // Columns beyond the named ones are numbered from 1: section 7 is headed "8".
    return QString::number(section + 1);
}

Qt::ItemFlags TaskTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The status cell opens its button as an editor; nothing is typed into any cell.
    if (index.isValid() && index.column() == StatusColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TaskTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != StatusColumn || role != Qt::EditRole || index.row() >= m_rows.size())
        return false;
    TaskListCells& cells = m_rows[index.row()].cells;
    // The comparison is with the stored cell, not the text shown: while a job's reported state is
    // laid over it, a text written here lies beneath and stays unseen.
    if (cells.value(StatusColumn) == value)
        return true;
    if (cells.size() > StatusColumn)
        cells.set(StatusColumn, value);
    cellChanged(index.row(), StatusColumn);
    return true;
}

void TaskTableModel::setContent(const TaskListContent& content)
{
    beginResetModel();
    m_columns = content.columns;
    m_rows.clear();
    m_rows.reserve(content.rows.size());
    for (const TaskListRow& row : content.rows) {
        // The values follow the order of Row's fields. A new row starts as not stale with its next
        // start unknown: updateStale works out the flag at once for the day already set, but the
        // next start stays unknown until setNextStarts or setNextStart gives it again.
        m_rows.append({row.cells, row.scheduleOff, row.health, false, false, QDateTime()});
        updateStale(m_rows.size() - 1);
    }
    // The order the table has always shown: by name as the locale sorts it, equal names as they were read. A list
    // read by TaskList comes in that order already, sorted on the thread that read it.
    if (content.sortedByName)
        reindex();
    else
        sortRows(NameColumn, Qt::AscendingOrder);
    // The index by TaskId has to be ready by now, since views and listeners may ask for rows as
    // soon as the reset ends.
    endResetModel();
}

void TaskTableModel::sort(int column, Qt::SortOrder order)
{
    // A column of -1, by which Qt's views ask for no sorting, leaves the rows as they are.
    if (column < 0 || column >= shownColumns())
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes, such as a view's selection, hold row numbers that the sort makes wrong,
    // so the TaskIds are noted before it and looked up after it. If task 42 moves from row 5 to
    // row 0, its index (5, 2) becomes (0, 2).
    QVector<qint64> taskIds;
    for (const QModelIndex& index : before)
        taskIds.append(taskIdAt(index.row()));
    sortRows(column, order);
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOf(taskIds.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TaskTableModel::sortRows(int column, Qt::SortOrder order)
{
    // One text among the two values makes it a comparison of texts, else both count as whole
    // numbers, so that 9 comes before 10. The values are the stored cells: a state reported by a
    // running job does not affect the order by status.
    const auto less = [this, column](const Row& a, const Row& b) {
        const QVariant x = cellValue(a, column);
        const QVariant y = cellValue(b, column);
        if (x.type() == QVariant::String || y.type() == QVariant::String)
            return x.toString().localeAwareCompare(y.toString()) < 0;
        return x.toLongLong() < y.toLongLong();
    };
    // Descending order swaps the arguments instead of negating the result. A negated comparison
    // would call equal rows less than each other, which std::stable_sort does not allow, and the
    // swap also leaves equal rows in their previous order.
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&less](const Row& a, const Row& b) { return less(b, a); });
    reindex();
}

void TaskTableModel::reindex()
{
    // Pairs sort by TaskId and then by row: rows with the ids 7, 3, 7 give (3,1), (7,0), (7,2),
    // and rowOf(7) answers 0. Without a rebuild after a change of order, the setters would write
    // to another task's row.
    m_rowOfTask.clear();
    m_rowOfTask.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r)
        m_rowOfTask.append({m_rows.at(r).cells.id(), r});
    // A TaskId listed twice is found at its first row, as a walk down the rows finds it.
    std::sort(m_rowOfTask.begin(), m_rowOfTask.end());
}

void TaskTableModel::cellChanged(int row, int column)
{
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

int TaskTableModel::rowOf(qint64 taskId) const
{
    // The search stops at the first entry whose id is not less than the one sought, which may
    // belong to another task or be the end; hence the check for equality. With the ids 3 and 7, a
    // search for 5 stops at 7 and gives -1.
    const auto found = std::lower_bound(m_rowOfTask.cbegin(), m_rowOfTask.cend(), taskId,
                                        [](const QPair<qint64, int>& entry, qint64 id) { return entry.first < id; });
    return found != m_rowOfTask.cend() && found->first == taskId ? found->second : -1;
}

qint64 TaskTableModel::taskIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).cells.id() : 0;
}

QString TaskTableModel::nameOf(qint64 taskId) const
{
    const int row = rowOf(taskId);
    return row >= 0 ? m_rows.at(row).cells.name() : QString();
}

TaskKind TaskTableModel::kindOf(qint64 taskId) const
{
    const int row = rowOf(taskId);
    return row >= 0 ? TaskKind(m_rows.at(row).cells.value(KindColumn).toInt()) : TaskKind::None;
}

bool TaskTableModel::scheduleOn(qint64 taskId) const
{
    // False for a task without a row as well, so false alone does not prove that a schedule is
    // switched off.
    const int row = rowOf(taskId);
    return row >= 0 && !m_rows.at(row).scheduleOff;
}

QString TaskTableModel::statusText(qint64 taskId) const
{
    // Goes through data, so a state reported by a running job comes back here in place of the
    // stored text.
    const int row = rowOf(taskId);
    return row >= 0 ? data(index(row, StatusColumn)).toString() : QString();
}

void TaskTableModel::setReportedState(qint64 taskId, RunState state)
{
    // Stored before the row is looked for: a task that has no row yet shows its state as soon as a
    // refill lists it.
    m_reported.insert(taskId, state);
    const int row = rowOf(taskId);
    if (row >= 0)
        cellChanged(row, StatusColumn);
}

RunState TaskTableModel::takeReportedState(qint64 taskId)
{
    // Sends no signal, so views learn of it only by a later change such as setShownState. Taking
    // the state first matters there: while it is held, data keeps showing it over the newly set
    // cell.
    return m_reported.take(taskId);
}

RunState TaskTableModel::shownState(qint64 taskId) const
{
    const RunState reported = m_reported.value(taskId, RunState::None);
    if (reported != RunState::None)
        return reported;
    return RunStates::fromText(statusText(taskId));
}

void TaskTableModel::setShownState(qint64 taskId, RunState state)
{
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    m_rows[row].cells.set(StatusColumn, RunStates::text(state));
    cellChanged(row, StatusColumn);
}

int TaskTableModel::percentOf(qint64 taskId) const
{
    const int row = rowOf(taskId);
    if (row < 0)
        return -1;
    // A cell that holds no number gives 0; only a missing row gives -1.
    return m_rows.at(row).cells.value(PercentColumn).toInt();
}

void TaskTableModel::setPercent(qint64 taskId, int percent)
{
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    TaskListCells& cells = m_rows[row].cells;
    // A row read without a percent cell is not widened here, and an unchanged percent sends no
    // signal, which spares the views repaints when a job reports often.
    if (cells.size() <= PercentColumn || cells.at(PercentColumn) == QVariant(percent))
        return;
    cells.set(PercentColumn, percent);
    cellChanged(row, PercentColumn);
}

bool TaskTableModel::updateStale(int row)
{
    Row& r = m_rows[row];
    // Only works out the flag and leaves the signal to the caller, because setContent calls it
    // inside a reset, where dataChanged has no place.
    const bool stale = r.health.isStaleOn(m_staleDay);
    if (stale == r.stale)
        return false;
    r.stale = stale;
    return true;
}

void TaskTableModel::staleChanged(int row)
{
    // Without columns the range would end at column -1, which is no valid index.
    if (m_columns <= 0)
        return;
    // The whole row is named, since each of its cells answers the two roles.
    emit dataChanged(index(row, 0), index(row, shownColumns() - 1), {StaleRole, LastCleanEndRole, Qt::ToolTipRole});
}

bool TaskTableModel::setStaleDay(const QDate& today)
{
    m_staleDay = today;
    bool changed = false;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (updateStale(row)) {
            staleChanged(row);
            changed = true;
        }
    }
    return changed;
}

void TaskTableModel::setLastCleanEnd(qint64 taskId, const QDateTime& when)
{
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    m_rows[row].health.lastCleanEnd = when;
    updateStale(row);
    // Signalled even if the flag stays the same, as the time of the last clean end is itself a
    // role of the row.
    staleChanged(row);
}

bool TaskTableModel::isStale(qint64 taskId) const
{
    const int row = rowOf(taskId);
    return row >= 0 && m_rows.at(row).stale;
}

QVector<qint64> TaskTableModel::staleTaskIds() const
{
    QVector<qint64> taskIds;
    for (const Row& row : m_rows) {
        if (row.stale)
            taskIds.append(row.cells.id());
    }
    return taskIds;
}

QString TaskTableModel::staleText(qint64 taskId) const
{
    const int row = rowOf(taskId);
    return row >= 0 && m_rows.at(row).stale ? m_rows.at(row).health.staleText() : QString();
}

void TaskTableModel::setNextStarts(const std::function<const QDateTime*(int row, qint64 taskId)>& startOf,
                                   bool schedulerOn)
{
    // The switch is part of the tooltip's line, so turning the scheduler on or off counts as a
    // change even when no start moved.
    bool changed = m_schedulerOn != schedulerOn;
    m_schedulerOn = schedulerOn;
    for (int index = 0; index < m_rows.size(); ++index) {
        Row& row = m_rows[index];
        // The pointer is read at once and its time copied into the row, so it needs to stay valid
        // only until the next call. Null means not known; a pointer to an invalid time means that
        // no start is left.
        const QDateTime* found = startOf(index, row.cells.id());
        const bool known = found != nullptr;
        const QDateTime next = known ? *found : QDateTime();
        if (known != row.nextStartKnown || next != row.nextStart) {
            row.nextStartKnown = known;
            row.nextStart = next;
            changed = true;
        }
    }
    // One signal spans the name column from the first row to the last, instead of one for each
    // changed row, which would be costly on a long list.
    if (changed && !m_rows.isEmpty())
        emit dataChanged(index(0, NameColumn), index(m_rows.size() - 1, NameColumn), {Qt::ToolTipRole});
}

void TaskTableModel::setNextStart(qint64 taskId, bool known, const QDateTime& next)
{
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    Row& r = m_rows[row];
    // A start that is not known is held as an invalid time whatever was passed, so repeated calls
    // compare equal and nextStart never answers a leftover time.
    const QDateTime shown = known ? next : QDateTime();
    if (r.nextStartKnown == known && r.nextStart == shown)
        return;
    r.nextStartKnown = known;
    r.nextStart = shown;
    const QModelIndex changed = index(row, NameColumn);
    emit dataChanged(changed, changed, {Qt::ToolTipRole});
}

QDateTime TaskTableModel::nextStart(qint64 taskId) const
{
    const int row = rowOf(taskId);
    return row >= 0 ? m_rows.at(row).nextStart : QDateTime();
}

void TaskTableModel::setMachineColumn(bool shown)
{
    if (shown == m_machineColumn)
        return;
    // The number of columns changes, so views must read the model anew; they lose selection and
    // current cell with it.
    beginResetModel();
    m_machineColumn = shown;
    endResetModel();
}

void TaskTableModel::setMachines(const QHash<qint64, QString>& machines)
{
    const QHash<qint64, QString> before = m_machines;
    m_machines = machines;
    // The computers are stored even while the column is hidden, because machineOf and runsHere
    // answer from them.
    if (!m_machineColumn)
        return;
    for (int row = 0; row < m_rows.size(); ++row) {
        const qint64 taskId = taskIdAt(row);
        // A missing task and one with an empty name both give an empty text, so going from one to
        // the other is no change.
        if (before.value(taskId) != m_machines.value(taskId)) {
            const QModelIndex changed = index(row, MachineColumn);
            emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
        }
    }
}

QString TaskTableModel::machineOf(qint64 taskId) const
{
    return m_machines.value(taskId);
}

bool TaskTableModel::runsHere(qint64 taskId) const
{
    return MachineRecords::runsOn(machineOf(taskId), m_thisMachine);
}

void TaskTableModel::setRunningElsewhere(qint64 taskId, const QString& machine, const QString& status, int percent)
{
    // Noted before the row is looked for, so the mark holds for a task without a row and over
    // refills; the status and percent below go into the cells and last only until the next refill.
    if (machine.isEmpty())
        m_elsewhere.remove(taskId);
    else
        m_elsewhere.insert(taskId, machine);
    const int row = rowOf(taskId);
    if (row < 0)
        return;
    TaskListCells& cells = m_rows[row].cells;
    // The percent cell is the fourth, at position 3, so four cells are asked for before the two
    // are set.
    cells.extend(PercentColumn + 1);
    cells.set(StatusColumn, status);
    // A percent outside 0 to 100, such as -1, leaves the percent shown before.
    if (percent >= 0 && percent <= 100)
        cells.set(PercentColumn, percent);
    // The tooltip role goes along because the line naming the other computer appears or disappears
    // with this call.
    emit dataChanged(index(row, StatusColumn), index(row, PercentColumn),
                     {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

QString TaskTableModel::anyMachineText()
{
    return QStringLiteral("Выполняется на любом компьютере");
}

QString TaskTableModel::runningElsewhereText(const QString& machine)
{
    return QStringLiteral("Выполняется на компьютере ") + machine;
}
