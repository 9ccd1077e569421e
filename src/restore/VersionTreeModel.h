#pragma once

#include "restore/RestorePlan.h"

#include <QAbstractItemModel>
#include <QDateTime>

#include <memory>
#include <vector>

// The tree of one version of a backup as the restore dialog browses it: names, sizes and modification times, each
// folder read when it is first opened, and a check box on every entry. A checked folder stands for all it holds,
// read or not; a folder with only some entries checked shows partly checked. A link is an entry of its own, never
// followed.
class VersionTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn,
        SizeColumn,
        ModifiedColumn,
        ColumnCount
    };
    // The entry's path relative to the version.
    static constexpr int RelativePathRole = Qt::UserRole + 1;

    explicit VersionTreeModel(QObject* parent = nullptr);
    ~VersionTreeModel() override;

    // Shows the version at `folder`, nothing checked.
    void setRoot(const QString& folder);
    const QString& root() const { return m_root; }

    // Reads every folder not read yet, so that a search by name sees the whole version.
    void readAll();
    // Checks or unchecks every entry.
    void checkAll(bool checked);
    // What is checked, as few entries as say it: a checked folder stands for its content; the whole version is one
    // selection with an empty path.
    QVector<RestoreSelection> selections() const;
    // The entries checked, counting a checked folder's unread content as one.
    bool hasSelection() const;
    // The index of the entry at `relative`, reading the folders on its way; invalid when there is none.
    QModelIndex indexOf(const QString& relative);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(Node* node, int column = 0) const;
    void read(Node* node);
    // Reads a folder node's entries as rows of the model.
    void readRows(Node* node);
    void readTree(Node* node);
    QString pathOf(const Node* node) const;
    QString relativeOf(const Node* node) const;
    void setCheck(Node* node, Qt::CheckState state);
    void updateAncestors(Node* node);
    void collect(const Node* node, QVector<RestoreSelection>* out) const;

    QString m_root;
    std::unique_ptr<Node> m_top;
};
