#include "copyjob/VersionPolicy.h"

#include <algorithm>
#include <functional>

namespace Retention {

QDateTime madeAt(const QString& name, const QString& format)
{
    if (name.isEmpty() || format.isEmpty())
        return QDateTime();
    const QDateTime made = QDateTime::fromString(name, format);
    // Only a name the format gives back unchanged is one the task made: "1.2.2026" is no "dd.MM.yyyy" folder.
    if (!made.isValid() || made.toString(format) != name)
        return QDateTime();
    return made;
}

namespace {

// Keeps the newest clean version of each of the `count` newest periods that have one; `period` names a version's
// period.
void keepPerPeriod(const QVector<const VersionFolder*>& newestFirst, int count,
                   const std::function<qint64(const QDateTime&)>& period, QSet<QString>& kept)
{
    if (count <= 0)
        return;
    qint64 last = 0;
    bool first = true;
    for (const VersionFolder* v : newestFirst) {
        const qint64 p = period(v->made);
        if (!first && p == last)
            continue;
        first = false;
        last = p;
        kept.insert(v->name);
        if (--count == 0)
            return;
    }
}

} // namespace

QSet<QString> kept(const QVector<VersionFolder>& versions, const VersionPolicy& policy, const QString& justMade)
{
    QSet<QString> keep;
    if (!policy.prunes()) {
        for (const VersionFolder& v : versions)
            keep.insert(v.name);
        return keep;
    }
    if (!justMade.isEmpty())
        keep.insert(justMade);
    QVector<const VersionFolder*> clean;
    for (const VersionFolder& v : versions) {
        // What cannot be placed in time, or whose run nobody knows, is no rule's to remove.
        if (!v.made.isValid() || !v.known)
            keep.insert(v.name);
        else if (v.clean)
            clean.append(&v);
    }
    std::stable_sort(clean.begin(), clean.end(),
                     [](const VersionFolder* a, const VersionFolder* b) { return a->made > b->made; });
    if (clean.isEmpty())
        return keep;
    keep.insert(clean.first()->name);
    for (int i = 0; i < clean.size() && i < policy.keep_last; ++i)
        keep.insert(clean.at(i)->name);
    keepPerPeriod(
        clean, policy.keep_daily, [](const QDateTime& t) { return t.date().toJulianDay(); }, keep);
    keepPerPeriod(
        clean, policy.keep_weekly,
        [](const QDateTime& t) {
            int year = 0;
            const int week = t.date().weekNumber(&year);
            return qint64(year) * 100 + week;
        },
        keep);
    keepPerPeriod(
        clean, policy.keep_monthly, [](const QDateTime& t) { return qint64(t.date().year()) * 100 + t.date().month(); },
        keep);
    return keep;
}

} // namespace Retention
