#pragma once

#include "app/Dialogs.h"

#include <QList>
#include <QQueue>

#include <optional>

// Answers the program's questions from a queue and records every box it would have shown.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "information", "warning", "question", "about", "critical", "textInput" or "openFileName"
        QString title;
        QString text;
        bool hadParent = false;
    };

    RecordingDialogs();
    ~RecordingDialogs() override;

    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void about(QWidget* parent, const QString& title, const QString& richText) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool textInput(QWidget* parent, const QString& title, const QString& label, QString* text) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers; // empty: questions are answered with Cancel
    QQueue<std::optional<QString>> texts;        // empty or no value: the text input is cancelled
    QQueue<QString> fileNames;                   // empty: no file is chosen
};
