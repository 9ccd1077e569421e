#pragma once

#include "desktop/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

#include <optional>

// Answers the program's questions from a queue and records every box it would have shown.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown
    {
        // "information", "warning", "question", "choice", "about", "critical", "input", "files", "file", "save",
        // "folder" or "menu"; for a picker `text` is its start folder and filter, for a menu its entries joined with
        // "|".
        QString kind;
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
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    QString getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                    bool* ok) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;
    QAction* popupMenu(QMenu* menu, const QPoint& pos) override;

    // The shown boxes of one kind.
    QList<Shown> shownOf(const QString& kind) const;

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers; // empty: questions are answered with Cancel
    // Questions with buttons of their own: the text of the button to choose; an empty queue or an unknown text closes
    // the box without a choice. The buttons each one offered, in their order.
    QQueue<QString> choices;
    QList<QStringList> choiceButtons;
    // Input boxes: a null QString in the queue (or an empty queue) cancels, anything else is confirmed.
    QQueue<QString> texts;
    // What the next input box held when it opened, and its label.
    QStringList inputHeld;
    QStringList inputLabels;
    // File and folder pickers take their answer from here; an empty queue or an empty entry cancels.
    QQueue<QStringList> picks;
    // Menus: the text of the entry to choose; an empty queue or an unknown text closes the menu.
    QQueue<QString> menuChoices;
    // Called with each information or warning box as it would open, while the caller waits for it.
    std::function<void(const Shown&)> whileOpen;
};
