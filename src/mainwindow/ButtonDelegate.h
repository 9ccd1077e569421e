#pragma once

#include <QItemDelegate>

class get_my_status;

// Draws the status column in the colour of the status (or of a stale task), and puts a push button over a clicked
// status cell that opens the event viewer for that row's task.
class ButtonDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    ButtonDelegate(get_my_status* viewer, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    qint64 taskId() const { return m_taskId; }
    // The fill colour of a status text; invalid when the text gets none.
    static QColor statusColour(const QString& status);
    // The fill colour of a status cell: its text's, or the stale colour where the model flags the task stale.
    static QColor cellColour(const QModelIndex& index);
    // The colour its text is drawn in: the run state's own on a fill, else the palette's.
    static QColor textColour(const QModelIndex& index, const QPalette& palette, bool selected);

public slots:
    void view_status();

private:
    get_my_status* m_viewer;
    // The row whose button was set up last; setEditorData is const, hence mutable.
    mutable qint64 m_taskId = 0;
};
