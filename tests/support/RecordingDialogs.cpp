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

void RecordingDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("critical"), title, text, parent != nullptr});
}

bool RecordingDialogs::textInput(QWidget* parent, const QString& title, const QString& label, QString* text)
{
    // The text holds the label and the default text offered.
    shown.append({QStringLiteral("textInput"), title, label + QLatin1Char('|') + *text, parent != nullptr});
    const std::optional<QString> answer = texts.isEmpty() ? std::nullopt : texts.dequeue();
    if (!answer)
        return false;
    *text = *answer;
    return true;
}

QString RecordingDialogs::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    shown.append({QStringLiteral("openFileName"), caption, dir + QLatin1Char('|') + filter, parent != nullptr});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}
