#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>

// How a copy task with a dated sub-folder keeps its versions. All counts 0 keep every version, as a task always did.
struct VersionPolicy
{
    // Unchanged files of a new version are hard links to the newest earlier version's files.
    bool link_versions = false;
    // The newest N versions; one per day for D days, per week for W weeks, per month for M months (0 = no rule).
    int keep_last = 0;
    int keep_daily = 0;
    int keep_weekly = 0;
    int keep_monthly = 0;

    bool prunes() const { return keep_last > 0 || keep_daily > 0 || keep_weekly > 0 || keep_monthly > 0; }
    bool operator==(const VersionPolicy& other) const
    {
        return link_versions == other.link_versions && keep_last == other.keep_last && keep_daily == other.keep_daily
            && keep_weekly == other.keep_weekly && keep_monthly == other.keep_monthly;
    }
};

// One dated folder of a task under its destination.
struct VersionFolder
{
    QString name;
    // When the folder's name says it was made.
    QDateTime made;
    // Its run ended "Завершено без ошибок", as the records know it.
    bool clean = false;
    // The records know its run at all; a folder they do not know is no rule's to remove.
    bool known = true;
};

// Which versions a policy keeps. A pure function of the folders, their run results and the policy, so that the
// editor's preview and the pruning after a run give the same answer.
namespace Retention {

// The folder's time when `name` is exactly what the dated sub-folder format `format` makes of some moment; invalid
// for any other name (a folder the task did not make).
QDateTime madeAt(const QString& name, const QString& format);

// The names of the versions to keep: every one without a rule; otherwise the newest `keep_last` clean ones, and the
// newest clean one of each of the `keep_daily` newest days, `keep_weekly` weeks (ISO weeks) and `keep_monthly` months
// that have one. The newest clean version, `justMade` and any version without a time or without a known run are always
// kept; a version whose run did not end clean fills no slot.
QSet<QString> kept(const QVector<VersionFolder>& versions, const VersionPolicy& policy,
                   const QString& justMade = QString());

} // namespace Retention
