/*
 * Routes the program's messages and questions to one process-wide Dialogs object. instance() hands
 * out the object set by install(), or else a built-in one that shows modal Qt boxes and returns
 * what the user chose.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

namespace {

// Not owned: whoever installs an object keeps it alive while it is installed.
Dialogs* g_installed = nullptr;

} // namespace

Dialogs& Dialogs::instance()
{
    static MessageBoxDialogs boxes;
    if (g_installed)
        return *g_installed;
    return boxes;
}

void Dialogs::install(Dialogs* dialogs)
{
    // A null pointer brings the message boxes back.
    g_installed = dialogs;
}

void MessageBoxDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void MessageBoxDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

QMessageBox::StandardButton MessageBoxDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                        QMessageBox::StandardButtons buttons)
{
    // The box shows the information icon; the buttons passed in make it a question, and the
    // pressed one is the result.
    return QMessageBox::information(parent, title, text, buttons);
}

void MessageBoxDialogs::about(QWidget* parent, const QString& title, const QString& richText)
{
    QMessageBox::about(parent, title, richText);
}

void MessageBoxDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool MessageBoxDialogs::textInput(QWidget* parent, const QString& title, const QString& label, QString* text)
{
    bool ok = false;
    // The current value of `text` fills the field at first, so the pointer must not be null.
    // Confirming an empty line still counts as an answer and empties `text`.
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, *text, &ok);
    if (ok)
        *text = answer;
    return ok;
}

QString MessageBoxDialogs::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}
