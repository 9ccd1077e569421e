#pragma once

#include <QScrollArea>

// A scroll area for a page of the task editor: it asks for room to show its whole page, so that on a large screen
// nothing scrolls, and makes do with a few lines, so that the editor and its buttons fit a small screen.
class FittingScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
