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
    // From the palette, so that a dark desktop gets a dark margin and band: the margin in the window colour with its
    // numbers in a dimmed text that stays readable on it, and the band a trace of the highlight over the base, light
    // enough for the text on it to read at 4.5:1.
    static QColor marginColor(const QPalette& palette);
    static QColor numberColor(const QPalette& palette);
    static QColor currentLineColor(const QPalette& palette);

    explicit Editor(QWidget* parent = nullptr);

public slots:
    void curposition();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLineNumbers();
};
