#pragma once

#include "app/Dialogs.h"

#include <QList>
#include <QQueue>

// Answers the program's questions from a queue and records every box it would have shown.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "information", "warning", "question", "about" or "open file"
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
    // Recorded as kind "open file" with the caption as title and the start folder and filter as text.
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers; // empty: questions are answered with Cancel
    QQueue<QString> fileAnswers; // empty: file dialogs are cancelled
};
