/*
 * Stands in for the program's dialogs in tests: constructing the object installs it, and from then
 * on boxes are recorded instead of opened. A call first appends an entry to `shown`, then takes
 * its answer, if it has one to give, from the front of the matching queue. One call uses up one
 * entry, so a test fills the queues beforehand, in the order the program will ask. The file and
 * folder pickers all draw on the same queue, `picks`.
 */
#include "RecordingDialogs.h"

#include <QAction>
#include <QMenu>

RecordingDialogs::RecordingDialogs()
{
    Dialogs::install(this);
}

// Leaves no dialogs installed rather than bringing back earlier ones, so the lives of two such
// objects must not overlap.
RecordingDialogs::~RecordingDialogs()
{
    Dialogs::install(nullptr);
}

void RecordingDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    // Stored before whileOpen runs, so that the callback gets this very box and finds it last in
    // `shown`.
    shown.append({QStringLiteral("information"), title, text, parent != nullptr});
    if (whileOpen)
        whileOpen(shown.last());
}

void RecordingDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("warning"), title, text, parent != nullptr});
    if (whileOpen)
        whileOpen(shown.last());
}

QMessageBox::StandardButton RecordingDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons)
{
    // The offered buttons are not compared with the queued answer: a test can return a button the
    // box would not have had.
    Q_UNUSED(buttons)
    shown.append({QStringLiteral("question"), title, text, parent != nullptr});
    return answers.isEmpty() ? QMessageBox::Cancel : answers.dequeue();
}

int RecordingDialogs::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    shown.append({QStringLiteral("choice"), title, text, parent != nullptr});
    choiceButtons.append(buttons);
    // The answer is the position in `buttons`: with "Yes" and "No" offered, a queued "No" gives 1,
    // and a text that was not offered gives -1.
    return buttons.indexOf(choices.isEmpty() ? QString() : choices.dequeue());
}

void RecordingDialogs::about(QWidget* parent, const QString& title, const QString& richText)
{
    shown.append({QStringLiteral("about"), title, richText, parent != nullptr});
}

QString RecordingDialogs::getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                  bool* ok)
{
    shown.append({QStringLiteral("input"), title, label, parent != nullptr});
    inputHeld << text;
    inputLabels << label;
    const QString answer = texts.isEmpty() ? QString() : texts.dequeue();
    // Null and empty differ here: a queued QStringLiteral("") confirms the box with an empty text,
    // while a null QString sets `ok` to false. The caller may pass no `ok` at all.
    if (ok)
        *ok = !answer.isNull();
    return answer.isNull() ? QString() : answer;
}

QStringList RecordingDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                               const QString& filter)
{
    shown.append({QStringLiteral("files"), caption, folder + QLatin1Char('|') + filter, parent != nullptr});
    return picks.isEmpty() ? QStringList() : picks.dequeue();
}

QString RecordingDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                          const QString& filter)
{
    shown.append({QStringLiteral("file"), caption, folder + QLatin1Char('|') + filter, parent != nullptr});
    const QStringList pick = picks.isEmpty() ? QStringList() : picks.dequeue();
    // Only the first name of the entry counts; value(0) gives an empty string for an empty list,
    // where first() would not be allowed.
    return pick.value(0);
}

QString RecordingDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder)
{
    shown.append({QStringLiteral("folder"), caption, folder, parent != nullptr});
    const QStringList pick = picks.isEmpty() ? QStringList() : picks.dequeue();
    return pick.value(0);
}

QString RecordingDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                          const QString& filter)
{
    shown.append({QStringLiteral("save"), caption, folder + QLatin1Char('|') + filter, parent != nullptr});
    const QStringList pick = picks.isEmpty() ? QStringList() : picks.dequeue();
    return pick.value(0);
}

QAction* RecordingDialogs::popupMenu(QMenu* menu, const QPoint& pos)
{
    Q_UNUSED(pos)
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    shown.append({QStringLiteral("menu"), menu->title(), entries.join(QLatin1Char('|')), true});
    const QString choice = menuChoices.isEmpty() ? QString() : menuChoices.dequeue();
    for (QAction* action : menu->actions()) {
        // Texts must match exactly, including an "&" that marks a shortcut. Triggering the action
        // runs its connected slots before the caller gets it back, as a real menu does.
        if (action->text() == choice) {
            action->trigger();
            return action;
        }
    }
    return nullptr;
}

QList<RecordingDialogs::Shown> RecordingDialogs::shownOf(const QString& kind) const
{
    QList<Shown> found;
    for (const Shown& s : shown) {
        if (s.kind == kind)
            found << s;
    }
    return found;
}

void RecordingDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    // Unlike information and warning, this one does not call whileOpen.
    shown.append({QStringLiteral("critical"), title, text, parent != nullptr});
}
