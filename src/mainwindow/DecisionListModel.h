#pragma once

#include "copyjob/CopyDecision.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QVector>

// The decisions of a preview or a check as rows (reason, size, source, destination), taken in by whole batches so
// that a tree of a hundred thousand entries streams in without the view measuring it row by row.
class DecisionListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        ReasonColumn,
        SizeColumn,
        SourceColumn,
        DestinationColumn,
        ColumnCount
    };
    // The decision's kind as an int, for the filter.
    static constexpr int KindRole = Qt::UserRole + 1;

    explicit DecisionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void append(const QVector<CopyDecision>& batch);
    void clear();
    const CopyDecision& decision(int row) const { return m_rows.at(row); }
    const CopyDecisionTotals& totals() const { return m_totals; }

private:
    QVector<CopyDecision> m_rows;
    CopyDecisionTotals m_totals;
};

// Rows of some kinds, whose paths hold a text.
class DecisionFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DecisionFilter(QObject* parent = nullptr);

    // An empty list shows every kind.
    void setKinds(const QVector<CopyDecision::Kind>& kinds);
    void setText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QVector<CopyDecision::Kind> m_kinds;
    QString m_text;
};
