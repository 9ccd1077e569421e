/*
 * Holds the rows of a preview or check and narrows them for display. Batches enter through append,
 * which also feeds the running totals, and clear drops both together. The filter sits on top as a
 * proxy and reads the decisions straight from the model instead of through data(), so a row passes
 * only when its kind and its paths both fit. Changing either condition re-evaluates the rows.
 */
#include "mainwindow/DecisionListModel.h"

#include "job/RunSummary.h"

DecisionListModel::DecisionListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int DecisionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int DecisionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DecisionListModel::data(const QModelIndex& index, int role) const
{
    // Only the upper bound of the row is checked; an index outside the rows gives an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const CopyDecision& d = m_rows.at(index.row());
    if (role == KindRole)
        return int(d.kind);
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    switch (index.column()) {
    case ReasonColumn:
        return d.reasonText();
    case SizeColumn:
        // The cell shows the size as readable text, the tooltip the plain number.
        return role == Qt::ToolTipRole ? QVariant(QString::number(d.size)) : QVariant(RunSummary::sizeText(d.size));
    case SourceColumn:
        return d.source;
    case DestinationColumn:
        return d.destination;
    default:
        return QVariant();
    }
}

QVariant DecisionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ReasonColumn:
        return QStringLiteral("Причина");
    case SizeColumn:
        return QStringLiteral("Размер");
    case SourceColumn:
        return QStringLiteral("Источник");
    case DestinationColumn:
        return QStringLiteral("Приемник");
    default:
        return QVariant();
    }
}

void DecisionListModel::append(const QVector<CopyDecision>& batch)
{
    if (batch.isEmpty())
        return;
    // Qt wants the first and last new row, both inclusive: with 5 rows held, a batch of 3
    // announces 5 to 7. An empty batch would put the last before the first, hence the early
    // return.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + batch.size() - 1);
    m_rows += batch;
    endInsertRows();
    // Added after the insertion is announced, so a slot that rowsInserted calls directly still
    // sees the totals without this batch.
    m_totals.add(batch);
}

void DecisionListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_totals = CopyDecisionTotals();
    endResetModel();
}

DecisionFilter::DecisionFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void DecisionFilter::setKinds(const QVector<CopyDecision::Kind>& kinds)
{
    m_kinds = kinds;
    invalidateFilter();
}

void DecisionFilter::setText(const QString& text)
{
    m_text = text;
    invalidateFilter();
}

bool DecisionFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    // The cast is unchecked: the source model must be a DecisionListModel.
    const auto* model = static_cast<const DecisionListModel*>(sourceModel());
    const CopyDecision& d = model->decision(sourceRow);
    if (!m_kinds.isEmpty() && !m_kinds.contains(d.kind))
        return false;
    // An empty text passes every path; otherwise a match in either path is enough, whatever the
    // case.
    return m_text.isEmpty() || d.source.contains(m_text, Qt::CaseInsensitive)
        || d.destination.contains(m_text, Qt::CaseInsensitive);
}
