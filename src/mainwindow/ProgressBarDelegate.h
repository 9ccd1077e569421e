#pragma once

#include <QColor>
#include <QItemDelegate>
#include <QPixmap>

class QPalette;

// Draws the percent column: a progress bar for a copy task, the script symbol for a script task.
class ProgressBarDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ProgressBarDelegate(QObject* parent);

    // The bar's filled part and the percent drawn over it. The text is the palette's highlighted text; the bar is
    // green, or red after a run with errors, made just dark or light enough that the text reads at 4.5:1 or more
    // over the whole of it, the lighter top of the style's shading included.
    struct BarColours
    {
        QColor bar;
        QColor text;
    };
    static BarColours barColours(const QPalette& palette, bool failed);
    // The lighter top of the bar as the style shades it.
    static QColor barTop(const QColor& bar) { return bar.lighter(120); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    QPixmap m_script;
};
