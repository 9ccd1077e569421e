/*
 * Puts the figures of a finished run into Russian words and colours, and tells failure lines from
 * others in a job's console output. The functions keep no state between calls; countsText() builds
 * its line from countText() and sizeText().
 */
#include "RunSummary.h"

#include <QLocale>

namespace RunSummary {

QString resultText(RunCounts::Result result)
{
    switch (result) {
    case RunCounts::Result::Clean:
        return QStringLiteral("Без ошибок");
    case RunCounts::Result::WithErrors:
        return QStringLiteral("С ошибками");
    case RunCounts::Result::Stopped:
        return QStringLiteral("Остановлено");
    }
    return QString();
}

QColor resultColour(RunCounts::Result result)
{
    // Dark green reads at 6:1 on white; the two others are black on their light fills.
    return result == RunCounts::Result::Clean ? QColor(0, 110, 0) : QColor(Qt::black);
}

QColor resultBackground(RunCounts::Result result)
{
    switch (result) {
    case RunCounts::Result::Clean:
        return QColor(Qt::white);
    case RunCounts::Result::WithErrors:
        return QColor(Qt::yellow);
    case RunCounts::Result::Stopped:
        // The same orange as RunStates::staleColour().
        return QColor(255, 140, 0);
    }
    return QColor();
}

QString countText(qint64 count)
{
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The Russian locale parts the thousands with a no-break space; a plain one takes its place,
    // so 1234567 reads "1 234 567" and can be searched for as typed.
    return russian.toString(count).replace(QChar(0x00A0), QLatin1Char(' '));
}

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
    if (bytes < 1024)
        return QString::number(qMax<qint64>(0, bytes)) + QLatin1Char(' ') + QString::fromUtf8(units[0]);
    double value = double(bytes);
    int unit = 0;
    // 1536 bytes are divided once and give "1,5 КБ". The bound of 4 is the last index of `units`,
    // so larger sizes stay in "ТБ": 2048 of them read "2048,0 ТБ".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ')
        + QString::fromUtf8(units[unit]);
}

QString durationText(qint64 seconds)
{
    // A negative length is how RunCounts::durationSeconds() says that a time is missing.
    if (seconds < 0)
        return QString();
    const qint64 hours = seconds / 3600;
    // Minutes get a leading zero only behind hours: 65 seconds give "1 мин. 05 сек.", 3725 give "1
    // ч. 02 мин. 05 сек.".
    const QString rest = QStringLiteral("%1 мин. %2 сек.")
                             .arg((seconds / 60) % 60, hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QStringLiteral(" ч. ") + rest : rest;
}

QString countsText(const RunCounts& counts)
{
    // Without this a script run would show its -1 marks as if they were counts.
    if (!counts.counted())
        return QString();
    return QStringLiteral("скопировано ") + countText(counts.copied) + QStringLiteral(", заменено ")
        + countText(counts.replaced) + QStringLiteral(", пропущено ") + countText(counts.skipped)
        + QStringLiteral(", ошибок ") + countText(counts.failed) + QStringLiteral(", записано ")
        + sizeText(counts.bytesWritten);
}

bool isErrorLine(const QString& line)
{
    // The words with which the copy and script jobs report a failure, in lower case; a line that only sums up a
    // run ("Завершено без ошибок", "ошибок: 0") or says the job stopped as asked has none of them.
    static const QString marks[] = {
        QStringLiteral("ошибк"),
        QStringLiteral("не удалось"),
        QStringLiteral("отказано"),
        QStringLiteral("невозможно"),
        QStringLiteral("несуществует"),
        QStringLiteral("не существует"),
        QStringLiteral("не найден"),
        QStringLiteral("неверн"),
        QStringLiteral("не задан"),
        QStringLiteral("его же подкаталог"),
        QStringLiteral("нет ни одной версии"),
        QStringLiteral("не является"),
        QStringLiteral("не используется"),
        QStringLiteral("отменена, "),
        QStringLiteral("отменена: не скопировано"),
        QStringLiteral("= файлу источника"),
        QStringLiteral("= каталогу источника"),
        QStringLiteral("очистка системного диска"),
    };
    // Only the line is lowered, so a mark with a capital letter would never match. Marks are found
    // anywhere in the line, and several are stems that cover more endings: "неверн" fits
    // "неверный" and "неверная", while "ошибк" fits "ошибка" but not "ошибок".
    const QString lower = line.toLower();
    for (const QString& mark : marks) {
        if (lower.contains(mark))
            return true;
    }
    return false;
}

} // namespace RunSummary
