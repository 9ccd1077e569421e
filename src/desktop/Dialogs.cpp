/*
 * Puts modal boxes, file choosers and popup menus behind one replaceable object.
 * Dialogs::instance() hands out the installed implementation, or else a shared one that opens the
 * real Qt dialogs. Most methods of the latter pass straight through to a Qt function that blocks
 * until the user answers; choose builds its own box, since its buttons carry the caller's texts.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

Dialogs* g_installed = nullptr;

} // namespace

// The pointer is looked up at each call, so an install counts from the next call on, while a
// reference taken earlier still leads to the old object.
Dialogs& Dialogs::instance()
{
    static MessageBoxDialogs boxes;
    if (g_installed)
        return *g_installed;
    return boxes;
}

// Keeps the bare pointer and takes no ownership: the object has to live until another is
// installed. nullptr brings the message boxes back.
void Dialogs::install(Dialogs* dialogs)
{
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
    return QMessageBox::information(parent, title, text, buttons);
}

void MessageBoxDialogs::about(QWidget* parent, const QString& title, const QString& richText)
{
    QMessageBox::about(parent, title, richText);
}

// Answers the index of the pressed button in `buttons`, or -1 for an empty list, where Qt adds an
// OK button of its own that is not in `added`.
int MessageBoxDialogs::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        // The last button is tested for first, so a lone button gets the reject role. Three
        // buttons get accept, action and reject.
        if (i + 1 == buttons.size())
            role = QMessageBox::RejectRole;
        else if (i == 0)
            role = QMessageBox::AcceptRole;
        added.append(box.addButton(buttons.at(i), role));
    }
    if (!added.isEmpty()) {
        // Enter and Escape both cancel: a slip of the key never quits.
        box.setDefaultButton(qobject_cast<QPushButton*>(added.last()));
        box.setEscapeButton(added.last());
    }
    box.exec();
    // Searched by pointer, because the platform's style may lay the buttons out by role, in
    // another order than they were added.
    return added.indexOf(box.clickedButton());
}

// Cancelling gives an empty string, so only `ok` tells it from an empty text that was accepted.
QString MessageBoxDialogs::getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                   bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

QStringList MessageBoxDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                                const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString MessageBoxDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                           const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString MessageBoxDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

// The file need not exist yet; for one that does, the dialog asks before it accepts the name.
// Cancelling gives an empty string.
QString MessageBoxDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                           const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

// Answers the chosen action, or null when the menu is closed without a choice; `pos` is in global
// coordinates.
QAction* MessageBoxDialogs::popupMenu(QMenu* menu, const QPoint& pos)
{
    return menu->exec(pos);
}

void MessageBoxDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}
