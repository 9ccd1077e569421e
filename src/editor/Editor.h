#pragma once

#include <QTextEdit>

// The script editor: line numbers in a left margin and a band under the cursor's line.
class Editor : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int MarginWidth = 45;
    // Line numbers end at this x.
    static constexpr int NumberRight = 42;
    static QColor marginColor() { return QColor(255, 250, 170); }
    static QColor currentLineColor() { return QColor(255, 250, 180); }

    explicit Editor(QWidget* parent = nullptr);

public slots:
    void curposition();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLineNumbers();
};
