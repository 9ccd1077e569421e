#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The date and time texts that the settings file and the records store, read back. Each answers what
// QDate/QTime/QDateTime::fromString with the stored format answers; texts of the exact written shape are read
// directly, because Qt's general parser looks up the local time zone many times over for each text and a
// scheduler tick reads three texts for every task.
namespace TimeText {

// The stored forms: a last run (local time), a start date, a start time.
extern const char* const LastRunFormat; // "dd:MM:yyyy:HH:mm:ss"
extern const char* const DateFormat; // "dd.MM.yyyy"
extern const char* const TimeFormat; // "HH:mm"

// "dd.MM.yyyy"
QDate date(const QString& text);
// "HH:mm"
QTime time(const QString& text);
// "dd:MM:yyyy:HH:mm:ss", local time.
QDateTime lastRun(const QString& text);

} // namespace TimeText
