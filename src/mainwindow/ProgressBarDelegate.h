#pragma once

#include <QItemDelegate>
#include <QPixmap>

// Draws the percent column: a progress bar for a copy task, the script symbol for a script task.
class ProgressBarDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ProgressBarDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    QPixmap m_script;
};
