/*
 * Builds the tooltip and the status line of a job from one JobActivity snapshot. A job that is not
 * a copy shows just its console line; for a copy both texts share the same helpers for files and
 * speed, so the two places agree. Negative values stand for unknown and their part is left out.
 */
#include "core/ActivityText.h"

#include "job/RunSummary.h"

#include <QStringList>

namespace ActivityText {

namespace {

QString filesText(const JobActivity& activity)
{
    QString text = RunSummary::countText(activity.filesDone);
    // A total of 0 is still shown: 12 done of 40 gives both numbers, while a total of -1 gives the
    // 12 alone.
    if (activity.filesTotal >= 0)
        text += QStringLiteral(" из ") + RunSummary::countText(activity.filesTotal);
    return text;
}

QString bytesText(const JobActivity& activity)
{
    QString text = RunSummary::sizeText(activity.bytesDone);
    // Unlike the file count, a total of 0 bytes is left out too.
    if (activity.bytesTotal > 0)
        text += QStringLiteral(" из ") + RunSummary::sizeText(activity.bytesTotal);
    return text;
}

QString speedText(qint64 bytesPerSecond)
{
    return RunSummary::sizeText(bytesPerSecond) + QStringLiteral("/с");
}

} // namespace

QString toolTip(const JobActivity& activity)
{
    if (!activity.isCopy())
        return QStringLiteral("Последняя строка: ") + activity.consoleLine;
    QStringList lines;
    if (!activity.currentFile.isEmpty())
        lines << QStringLiteral("Файл: ") + activity.currentFile;
    lines << QStringLiteral("Файлов: ") + filesText(activity);
    lines << QStringLiteral("Обработано: ") + bytesText(activity);
    // A speed of 0 is a known value and is shown, so a stalled copy differs from one whose speed
    // is not known yet.
    if (activity.bytesPerSecond >= 0)
        lines << QStringLiteral("Скорость: ") + speedText(activity.bytesPerSecond);
    if (activity.secondsLeft >= 0)
        lines << QStringLiteral("Осталось: ") + RunSummary::durationText(activity.secondsLeft);
    return lines.join(QLatin1Char('\n'));
}

QString statusLine(const QString& taskName, const JobActivity& activity)
{
    if (!activity.isCopy())
        return taskName + QStringLiteral(": ") + activity.consoleLine;
    QString line = taskName + QStringLiteral(": ");
    // The dash belongs to the file name, so without a current file the line goes straight from the
    // task name to the file count.
    if (!activity.currentFile.isEmpty())
        line += activity.currentFile + QStringLiteral(" — ");
    line += QStringLiteral("файлов ") + filesText(activity);
    if (activity.bytesPerSecond >= 0)
        line += QStringLiteral(", ") + speedText(activity.bytesPerSecond);
    if (activity.secondsLeft >= 0)
        line += QStringLiteral(", осталось ") + RunSummary::durationText(activity.secondsLeft);
    return line;
}

} // namespace ActivityText
