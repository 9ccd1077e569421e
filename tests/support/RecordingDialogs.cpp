#include "RecordingDialogs.h"

RecordingDialogs::RecordingDialogs()
{
    Dialogs::install(this);
}

RecordingDialogs::~RecordingDialogs()
{
    Dialogs::install(nullptr);
}

void RecordingDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("information"), title, text, parent != nullptr});
}

void RecordingDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("warning"), title, text, parent != nullptr});
}

QMessageBox::StandardButton RecordingDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons)
{
    Q_UNUSED(buttons)
    shown.append({QStringLiteral("question"), title, text, parent != nullptr});
    return answers.isEmpty() ? QMessageBox::Cancel : answers.dequeue();
}

void RecordingDialogs::about(QWidget* parent, const QString& title, const QString& richText)
{
    shown.append({QStringLiteral("about"), title, richText, parent != nullptr});
}

QString RecordingDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                          const QString& filter)
{
    shown.append({QStringLiteral("open file"), caption, folder + QLatin1Char('|') + filter, parent != nullptr});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}
