/*
 * Holds one row of cells in one of two forms: typed fields for the usual six columns, or a plain
 * list of variants. A row is typed only while each cell fits its field; the first write that does
 * not fit moves the whole row to the list through untype(), and set() does not bring it back. The
 * readers check m_typed first and answer alike for both forms, so callers need not know which one
 * is in use.
 */
#include "TaskListCells.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

bool isInteger(const QVariant& v)
{
    return v.type() == QVariant::Int || v.type() == QVariant::LongLong;
}

} // namespace

TaskListCells::TaskListCells(std::initializer_list<QVariant> cells)
    : TaskListCells(QVariantList(cells))
{
}

TaskListCells::TaskListCells(const QVariantList& cells)
{
    // Tries the typed form cell by cell and stops at the first that does not fit. The fields
    // filled until then are reset, so that a list row carries no leftovers.
    if (cells.size() == TypedSize) {
        m_typed = true;
        for (int c = 0; c < TypedSize && m_typed; ++c)
            m_typed = setTyped(c, cells.at(c));
        if (m_typed)
            return;
        *this = TaskListCells();
    }
    m_list = cells;
}

TaskListCells TaskListCells::typed(qint64 id, const QString& name, const QString& status, qint64 percent, qint64 kind,
                                   qint64 schedule)
{
    TaskListCells cells;
    cells.m_typed = true;
    cells.m_id = id;
    cells.m_name = name;
    cells.m_status = status;
    // Bits 0 to 3 mark the id and the three small numbers as 64-bit, so value() returns them as
    // qlonglong although the small ones are stored in 32 bits.
    cells.m_wide = 0xF;
    const qint64 small[3] = {percent, kind, schedule};
    for (int i = 0; i < 3; ++i) {
        // A number such as 3000000000 does not fit 32 bits. The row is then built from variants,
        // where setTyped() refuses it too and the list keeps the full value.
        if (small[i] < std::numeric_limits<qint32>::min() || small[i] > std::numeric_limits<qint32>::max())
            return TaskListCells({id, name, status, percent, kind, schedule});
        cells.m_small[i] = qint32(small[i]);
    }
    return cells;
}

// Columns 0, 3, 4 and 5 give slots 0, 1, 2 and 3; the text columns and those outside the row give
// -1. Slot 0 is m_id, and slot n above it is m_small[n - 1].
int TaskListCells::numberSlot(int column)
{
    return column == 0 ? 0 : column >= 3 && column < TypedSize ? column - 2 : -1;
}

QVariant TaskListCells::value(int column) const
{
    if (!m_typed)
        return m_list.value(column);
    if (column == 1)
        return m_name;
    if (column == 2)
        return m_status;
    const int slot = numberSlot(column);
    if (slot < 0)
        return QVariant();
    const qint64 n = slot == 0 ? m_id : m_small[slot - 1];
    // For column 4 the slot is 2: with m_wide 0xF the bit is set and the number comes back 64-bit,
    // with 0xB it comes back as an int.
    return (m_wide >> slot) & 1 ? QVariant(qlonglong(n)) : QVariant(int(n));
}

// Stores the cell if its type and range fit the typed field. Each check comes before the write, so
// a refusal leaves the row as it was, which set() relies on when it falls back to the list.
bool TaskListCells::setTyped(int column, const QVariant& v)
{
    if (column == 1 || column == 2) {
        if (v.type() != QVariant::String)
            return false;
        (column == 1 ? m_name : m_status) = v.toString();
        return true;
    }
    const int slot = numberSlot(column);
    if (slot < 0 || !isInteger(v))
        return false;
    const qint64 n = v.toLongLong();
    if (slot == 0) {
        m_id = n;
    } else {
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return false;
        m_small[slot - 1] = qint32(n);
    }
    const quint8 bit = quint8(1u << slot);
    m_wide = v.type() == QVariant::LongLong ? (m_wide | bit) : (m_wide & ~bit);
    return true;
}

void TaskListCells::untype()
{
    if (!m_typed)
        return;
    // The list has to be taken before the reset, which wipes the fields it is made from.
    const QVariantList list = toList();
    *this = TaskListCells();
    m_list = list;
}

void TaskListCells::set(int column, const QVariant& v)
{
    if (column < 0)
        return;
    if (m_typed && column < TypedSize && setTyped(column, v))
        return;
    // Setting column 7 of a typed row makes it a list of eight cells, with an empty one at 6.
    untype();
    extend(column + 1);
    m_list[column] = v;
}

void TaskListCells::extend(int count)
{
    if (size() >= count)
        return;
    untype();
    while (m_list.size() < count)
        m_list.append(QVariant());
}

QVariantList TaskListCells::toList() const
{
    if (!m_typed)
        return m_list;
    QVariantList list;
    list.reserve(TypedSize);
    for (int c = 0; c < TypedSize; ++c)
        list.append(value(c));
    return list;
}

qint64 TaskListCells::id() const
{
    return number(0);
}

QString TaskListCells::name() const
{
    return m_typed ? m_name : m_list.value(1).toString();
}

QString TaskListCells::status() const
{
    return m_typed ? m_status : m_list.value(2).toString();
}

qint64 TaskListCells::number(int column) const
{
    if (!m_typed)
        return m_list.value(column).toLongLong();
    const int slot = numberSlot(column);
    return slot < 0 ? 0 : slot == 0 ? m_id : m_small[slot - 1];
}

bool TaskListCells::operator==(const TaskListCells& other) const
{
    // m_wide is left out, so 5 held as an int equals 5 held as a 64-bit number.
    if (m_typed && other.m_typed)
        return m_id == other.m_id && m_name == other.m_name && m_status == other.m_status
            && std::equal(std::begin(m_small), std::end(m_small), std::begin(other.m_small));
    return toList() == other.toList();
}
