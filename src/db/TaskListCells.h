#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>

// One task's cells in the task list, read and written as a list of variants. The usual row (a numeric id, the name
// and status texts, three small numbers) is kept in typed fields: fifty thousand rows held as variant lists took
// seven heap blocks each. Any other shape, such as texts where numbers were read, is kept as the list itself.
class TaskListCells
{
public:
    TaskListCells() = default;
    TaskListCells(std::initializer_list<QVariant> cells);
    TaskListCells(const QVariantList& cells);

    // The usual row without a list of variants made first.
    static TaskListCells typed(qint64 id, const QString& name, const QString& status, qint64 percent, qint64 kind,
                               qint64 schedule);

    int size() const { return m_typed ? TypedSize : m_list.size(); }
    bool isEmpty() const { return size() == 0; }
    // An invalid variant outside the cells.
    QVariant value(int column) const;
    QVariant at(int column) const { return value(column); }
    // Sets the cell, adding empty cells before it when the row is shorter.
    void set(int column, const QVariant& value);
    // Adds empty cells until the row has `count`.
    void extend(int count);
    QVariantList toList() const;

    // The usual columns read without a variant: 0 or an empty text outside the cells or for a cell of another type.
    qint64 id() const;
    QString name() const;
    QString status() const;
    qint64 number(int column) const;

    bool operator==(const TaskListCells& other) const;
    bool operator!=(const TaskListCells& other) const { return !(*this == other); }
    friend bool operator==(const TaskListCells& a, const QVariantList& b) { return a.toList() == b; }
    friend bool operator==(const QVariantList& a, const TaskListCells& b) { return a == b.toList(); }
    friend bool operator!=(const TaskListCells& a, const QVariantList& b) { return !(a == b); }
    friend bool operator!=(const QVariantList& a, const TaskListCells& b) { return !(a == b); }

    class const_iterator
    {
    public:
        const_iterator(const TaskListCells* cells, int column)
            : m_cells(cells)
            , m_column(column)
        {
        }
        QVariant operator*() const { return m_cells->value(m_column); }
        const_iterator& operator++()
        {
            ++m_column;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_column == other.m_column; }
        bool operator!=(const const_iterator& other) const { return m_column != other.m_column; }

    private:
        const TaskListCells* m_cells;
        int m_column;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    static constexpr int TypedSize = 6;
    // Whether the column holds a number in a typed row, and which bit of m_wide tells its variant type.
    static int numberSlot(int column);
    bool setTyped(int column, const QVariant& value);
    void untype();

    QVariantList m_list;
    QString m_name;
    QString m_status;
    qint64 m_id = 0;
    qint32 m_small[3] = {0, 0, 0};
    // One bit per numeric column: set for a 64-bit number, clear for an int.
    quint8 m_wide = 0;
    bool m_typed = false;
};
