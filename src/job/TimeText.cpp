#include "job/TimeText.h"

namespace {

// Whether `text` has the shape `shape` exactly: a '0' stands for one ASCII digit, any other character for
// itself.
bool hasShape(const QString& text, const char* shape)
{
    const int length = int(qstrlen(shape));
    if (text.size() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (shape[i] == '0' ? (c < QLatin1Char('0') || c > QLatin1Char('9')) : c != QLatin1Char(shape[i]))
            return false;
    }
    return true;
}

// The number written by `count` digits from `at`, which hasShape has checked.
int number(const QString& text, int at, int count)
{
    int value = 0;
    for (int i = at; i < at + count; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

} // namespace

const char* const TimeText::LastRunFormat = "dd:MM:yyyy:HH:mm:ss";
const char* const TimeText::DateFormat = "dd.MM.yyyy";
const char* const TimeText::TimeFormat = "HH:mm";

QDate TimeText::date(const QString& text)
{
    // Most schedules have no date at all.
    if (text.isEmpty())
        return QDate();
    if (hasShape(text, "00.00.0000")) {
        const QDate date(number(text, 6, 4), number(text, 3, 2), number(text, 0, 2));
        if (date.isValid())
            return date;
    }
    return QDate::fromString(text, QLatin1String(TimeText::DateFormat));
}

QTime TimeText::time(const QString& text)
{
    if (text.isEmpty())
        return QTime();
    if (hasShape(text, "00:00")) {
        const QTime time(number(text, 0, 2), number(text, 3, 2));
        if (time.isValid())
            return time;
    }
    return QTime::fromString(text, QLatin1String(TimeText::TimeFormat));
}

QDateTime TimeText::lastRun(const QString& text)
{
    if (text.isEmpty())
        return QDateTime();
    if (hasShape(text, "00:00:0000:00:00:00")) {
        const QDate date(number(text, 6, 4), number(text, 3, 2), number(text, 0, 2));
        const QTime time(number(text, 11, 2), number(text, 14, 2), number(text, 17, 2));
        const QDateTime when(date, time);
        // A local time that the clock skips, or anything else unusual, is left to the general parser.
        if (date.isValid() && time.isValid() && when.isValid() && when.date() == date && when.time() == time)
            return when;
    }
    return QDateTime::fromString(text, QLatin1String(TimeText::LastRunFormat));
}
