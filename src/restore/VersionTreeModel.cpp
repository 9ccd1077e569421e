/*
 * Shows a version's folder as a tree with check boxes and turns the checks into restore
 * selections. Folders are listed from disk when a view, indexOf() or readAll() needs them, and
 * each entry becomes a Node that model indexes point to. A check spreads down to the nodes already
 * read and up to the ancestors, while nodes read later take over their folder's check. The hidden
 * top node stands for the version itself and corresponds to the invalid index.
 */
#include "restore/VersionTreeModel.h"

#include "job/RunSummary.h"

#include <QDir>
#include <QFileInfo>

// One entry of the tree. Children are owned through pointers, so a node's address stays the same
// when its parent's list grows, which the pointers stored in model indexes need.
struct VersionTreeModel::Node
{
    QString name;
    bool folder = false;
    bool link = false;
    qint64 size = 0;
    QDateTime modified;
    Node* parent = nullptr;
    // The position in the parent's children, kept so that an index can be made without a search.
    int row = 0;
    // Tells a folder not listed yet from one listed and found empty.
    bool read = false;
    Qt::CheckState check = Qt::Unchecked;
    std::vector<std::unique_ptr<Node>> children;
};

VersionTreeModel::VersionTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_top(std::make_unique<Node>())
{
}

VersionTreeModel::~VersionTreeModel() = default;

// The top level is read at once, inside the reset, so its rows need no insert signals. m_root must
// be set before that, since read() builds its path from it. The old nodes go here too, and with
// them every index made earlier.
void VersionTreeModel::setRoot(const QString& folder)
{
    beginResetModel();
    m_root = folder;
    m_top = std::make_unique<Node>();
    m_top->folder = true;
    read(m_top.get());
    endResetModel();
}

QString VersionTreeModel::relativeOf(const Node* node) const
{
    QStringList parts;
    // Stops at the top node, which has no parent and no name: "c.txt" in "b" in "a" gives
    // "a/b/c.txt", and the top gives "".
    for (const Node* n = node; n && n->parent; n = n->parent)
        parts.prepend(n->name);
    return parts.join(QLatin1Char('/'));
}

QString VersionTreeModel::pathOf(const Node* node) const
{
    const QString relative = relativeOf(node);
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

// Fills the node without telling the views; the caller must announce the rows, as setRoot() and
// readRows() do. A folder that cannot be listed counts as read and has no children.
void VersionTreeModel::read(Node* node)
{
    if (node->read || !node->folder)
        return;
    node->read = true;
    const QDir dir(pathOf(node));
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : entries) {
        auto child = std::make_unique<Node>();
        child->name = info.fileName();
        // A link to a folder is shown as a leaf, so the tree does not leave the version or run in
        // circles through it.
        child->link = info.isSymLink();
        child->folder = info.isDir() && !child->link;
        // A link's size is the length of its target path in UTF-8 bytes: 7 for "/data/x".
        child->size = child->folder ? 0 : (child->link ? info.symLinkTarget().toUtf8().size() : info.size());
        child->modified = info.lastModified();
        child->parent = node;
        child->row = int(node->children.size());
        // What a checked folder holds is checked with it, read now or later.
        child->check = node->check == Qt::Checked ? Qt::Checked : Qt::Unchecked;
        node->children.push_back(std::move(child));
    }
}

void VersionTreeModel::readTree(Node* node)
{
    if (!node->folder)
        return;
    if (!node->read)
        readRows(node);
    for (const auto& child : node->children)
        readTree(child.get());
}

// Lists every folder below the root, so its cost grows with the whole version, not with what is
// expanded.
void VersionTreeModel::readAll()
{
    readTree(m_top.get());
}

VersionTreeModel::Node* VersionTreeModel::nodeOf(const QModelIndex& index) const
{
    // The invalid index stands for the top node; indexOfNode() makes the same match the other way
    // round.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_top.get();
}

QModelIndex VersionTreeModel::indexOfNode(Node* node, int column) const
{
    if (!node || node == m_top.get())
        return QModelIndex();
    return createIndex(node->row, column, node);
}

QModelIndex VersionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (row < 0 || row >= int(node->children.size()) || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex VersionTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    return indexOfNode(nodeOf(child)->parent);
}

int VersionTreeModel::rowCount(const QModelIndex& parent) const
{
    // Rows hang under the first column alone, as Qt's tree views expect.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int VersionTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool VersionTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (parent.column() > 0 || !node->folder)
        return false;
    // An unread folder claims to have children, so that a view offers to expand it without a disk
    // read. Once read, the answer is exact.
    return !node->read || !node->children.empty();
}

bool VersionTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return node->folder && !node->read;
}

void VersionTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* node = nodeOf(parent);
    if (!node->folder || node->read)
        return;
    readRows(node);
}

void VersionTreeModel::readRows(Node* node)
{
    const QDir dir(pathOf(node));
    // beginInsertRows() needs the range before the rows exist, so the entries are counted first,
    // with the same filter that read() uses.
    const int count = int(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
    if (count > 0)
        beginInsertRows(indexOfNode(node), 0, count - 1);
    read(node);
    // The folder may have changed between the two reads; the rows announced are the rows read.
    if (count > 0)
        endInsertRows();
    // This also covers a folder counted as empty that has entries by the second read, for which no
    // insertion was announced.
    if (int(node->children.size()) != count) {
        beginResetModel();
        endResetModel();
    }
}

QVariant VersionTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node* node = nodeOf(index);
    // Answered for any column, so a caller need not move to the name column first.
    if (role == RelativePathRole)
        return relativeOf(node);
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return node->link ? node->name + QStringLiteral(" (ссылка)") : node->name;
        if (role == Qt::CheckStateRole)
            return node->check;
        if (role == Qt::ToolTipRole)
            return QDir::toNativeSeparators(pathOf(node));
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return node->folder ? QVariant() : QVariant(RunSummary::sizeText(node->size));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ModifiedColumn:
        if (role == Qt::DisplayRole)
            return node->modified.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        break;
    default:
        break;
    }
    return QVariant();
}

void VersionTreeModel::setCheck(Node* node, Qt::CheckState state)
{
    // Signals the changed children but not the node itself, whose own change the caller has to
    // signal. Unread folders need nothing more, as read() copies their check to what it finds.
    node->check = state;
    for (const auto& child : node->children)
        setCheck(child.get(), state);
    if (!node->children.empty()) {
        const QModelIndex parent = indexOfNode(node);
        emit dataChanged(index(0, NameColumn, parent), index(int(node->children.size()) - 1, NameColumn, parent),
                         {Qt::CheckStateRole});
    }
}

void VersionTreeModel::updateAncestors(Node* node)
{
    // With one of three children checked, `all` is false and `any` true, so the parent becomes
    // partly checked; a partly checked child has the same effect. The walk ends at the first
    // parent whose state stays the same, because nothing above it can change then.
    for (Node* parent = node->parent; parent && parent != m_top.get(); parent = parent->parent) {
        bool all = true;
        bool any = false;
        for (const auto& child : parent->children) {
            all = all && child->check == Qt::Checked;
            any = any || child->check != Qt::Unchecked;
        }
        const Qt::CheckState state = all ? Qt::Checked : (any ? Qt::PartiallyChecked : Qt::Unchecked);
        if (state == parent->check)
            break;
        parent->check = state;
        const QModelIndex changed = indexOfNode(parent);
        emit dataChanged(changed, changed, {Qt::CheckStateRole});
    }
}

bool VersionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    Node* node = nodeOf(index);
    // A click on a partly checked folder checks all of it.
    const Qt::CheckState state = Qt::CheckState(value.toInt()) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    // The subtree comes first, as updateAncestors() works out each parent from the states its
    // children have by then.
    setCheck(node, state);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    updateAncestors(node);
    return true;
}

void VersionTreeModel::checkAll(bool checked)
{
    m_top->check = checked ? Qt::Checked : Qt::Unchecked;
    for (const auto& child : m_top->children)
        setCheck(child.get(), m_top->check);
    // setCheck() signals the rows below each top-level entry, so the top-level rows themselves are
    // signalled here.
    if (!m_top->children.empty())
        emit dataChanged(index(0, NameColumn), index(int(m_top->children.size()) - 1, NameColumn),
                         {Qt::CheckStateRole});
}

Qt::ItemFlags VersionTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant VersionTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return QStringLiteral("Имя");
    case SizeColumn:
        return QStringLiteral("Размер");
    case ModifiedColumn:
        return QStringLiteral("Изменён");
    default:
        return QVariant();
    }
}

void VersionTreeModel::collect(const Node* node, QVector<RestoreSelection>* out) const
{
    for (const auto& child : node->children) {
        // A checked folder goes out as one entry and is not entered, so its unread content is
        // included as well. A partly checked one has been read already, since that state comes
        // from its children.
        if (child->check == Qt::Checked)
            out->append(RestoreSelection{relativeOf(child.get()), child->folder});
        else if (child->check == Qt::PartiallyChecked)
            collect(child.get(), out);
    }
}

// Everything checked becomes the single entry "" for the whole version. An empty result means that
// nothing is checked, but RestoreRun takes an empty list as the whole version, so a caller must
// ask hasSelection() first.
QVector<RestoreSelection> VersionTreeModel::selections() const
{
    QVector<RestoreSelection> out;
    bool all = !m_top->children.empty();
    for (const auto& child : m_top->children)
        all = all && child->check == Qt::Checked;
    if (all) {
        out.append(RestoreSelection{QString(), true});
        return out;
    }
    collect(m_top.get(), &out);
    return out;
}

bool VersionTreeModel::hasSelection() const
{
    for (const auto& child : m_top->children) {
        if (child->check != Qt::Unchecked)
            return true;
    }
    return false;
}

// Reads the folders along the path as needed, so it also finds entries no view has expanded. An
// empty path and a path that does not exist both give the invalid index.
QModelIndex VersionTreeModel::indexOf(const QString& relative)
{
    Node* node = m_top.get();
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!node->read)
            fetchMore(indexOfNode(node));
        Node* next = nullptr;
        for (const auto& child : node->children) {
            if (child->name == part)
                next = child.get();
        }
        if (!next)
            return QModelIndex();
        node = next;
    }
    return indexOfNode(node);
}
