#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The question before the program ends by the user's hand (the window closed, the tray's "Выход") while the
// scheduler is on or jobs run: after the end nothing runs by its schedule, so the user may rather keep the program in
// the tray. A termination request never asks.
namespace QuitQuestion {

enum class Answer
{
    Quit,
    Hide,
    Cancel
};

// Whether the question is asked at all.
bool needed(bool schedulerOn, const QStringList& running);
QString title();
// What the box says: what runs, what the end stops, and what it offers.
QString text(bool schedulerOn, const QStringList& running, bool tray);
// Its buttons in their order: quit, hide to the tray (only with a tray), cancel.
QStringList buttons(bool tray);
// Asks through the dialogs seam; answers Quit at once when nothing needs asking.
Answer ask(QWidget* parent, bool schedulerOn, const QStringList& running, bool tray);

} // namespace QuitQuestion
