/*
 * Lists the versions under a destination, marks each with what is known of its run, lets
 * Retention::kept choose the names to keep and removes the rest one by one. The removal goes by
 * name through one DestinationFolder, while the joined path serves the log lines.
 */
#include "copyjob/VersionPruning.h"

#include "copyjob/VersionListing.h"
#include "platform/DestinationFolder.h"
#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <QSet>

#include <algorithm>
#include <utility>

VersionPruning::VersionPruning(const std::atomic_bool* stop, JobReporting reporting)
    : m_stop(stop)
    , m_reporting(std::move(reporting))
{
}

int VersionPruning::prune(const QString& destination, const QString& format, const VersionPolicy& policy,
                          const QStringList& cleanVersions, const QStringList& failedVersions, const QString& justMade)
{
    QVector<VersionFolder> versions;
    QString error;
    if (!VersionListing::read(destination, format, &versions, &error)) {
        m_reporting.writeTaskLine(QStringLiteral(". Удаление старых версий отменено: невозможно прочитать ")
                                  + destination + QLatin1Char(' ') + error);
        // Without a full listing nothing is removed.
        return 0;
    }
    const QSet<QString> clean(cleanVersions.begin(), cleanVersions.end());
    const QSet<QString> failed(failedVersions.begin(), failedVersions.end());
    for (VersionFolder& version : versions) {
        // A version in neither list ends up not known, and Retention::kept then keeps it. One in
        // the failed list is known but not clean, so it fills no slot and can be removed.
        version.clean = clean.contains(version.name) || version.name == justMade;
        version.known = version.clean || failed.contains(version.name);
    }
    const QSet<QString> kept = Retention::kept(versions, policy, justMade);
    // Oldest first, so a stop partway leaves the newer of the unwanted versions in place. The kept
    // names are a set, so sorting after the choice does not change it.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const VersionFolder& a, const VersionFolder& b) { return a.made < b.made; });
    DestinationFolder top(destination);
    int removed = 0;
    for (const VersionFolder& version : qAsConst(versions)) {
        if (kept.contains(version.name))
            continue;
        // Read between versions only: a stop seen here ends the loop, and the count covers what
        // was removed so far.
        if (m_stop && m_stop->load())
            break;
        const QString path = destination
            + (destination.endsWith(NativePath::separator()) ? QString() : QStringLiteral("/")) + version.name;
        QString stayed;
        // The folder is asked to open for each version, so one failure is logged and the loop goes
        // on to the next.
        if (top.openExisting() && top.removeTree(version.name, &stayed)) {
            ++removed;
            m_reporting.writeTaskLine(QStringLiteral(". Удалена старая версия ") + path);
            continue;
        }
        // An open folder means the removal itself failed, so the system's error is told; otherwise
        // the folder could not be opened and gives its own text.
        const QString reason = top.isOpen() ? SystemError::text() : top.errorText();
        // The entry that stayed is named when it lies inside the version.
        const QString where = stayed.isEmpty() || stayed == path ? path : path + QStringLiteral(": ") + stayed;
        m_reporting.writeTaskLine(QStringLiteral(". Невозможно удалить старую версию ") + where + QLatin1Char(' ')
                                  + reason);
    }
    return removed;
}
