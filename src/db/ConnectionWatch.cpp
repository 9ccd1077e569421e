/*
 * The steps of a rebuild share the link's pacing: needsRebuild asks it for leave to try, and
 * reopen reports the outcome back to it. Between them, reconfigure must have registered the
 * connection that reopen opens.
 */
#include "ConnectionWatch.h"

#include "DatabaseLink.h"
#include "platform/Clock.h"

#include <QThread>

ConnectionWatch::ConnectionWatch(DatabaseLink& link, const Clock& clock)
    : m_link(link)
    , m_clock(clock)
{
}

bool ConnectionWatch::needsRebuild()
{
    // The pacing is consulted only after a failed probe, because && stops at a probe that
    // succeeds.
    return !DatabaseLink::probe() && m_link.rebuildPacing().attemptNow();
}

QString ConnectionWatch::reconfigure(QSettings& settings)
{
    m_link.closeAndRemove();
    QThread::msleep(100);
    m_link.configure(settings);
    return DatabaseLink::title(DatabaseLink::rebuiltTitlePrefix(), m_link.settings());
}

bool ConnectionWatch::reopen(QString* error)
{
    QThread::msleep(100);
    if (m_link.open()) {
        m_link.rebuildPacing().opened();
        return true;
    }
    m_link.rebuildPacing().failed();
    const QSqlError why = m_link.lastError();
    if (error)
        *error = why.driverText() + QLatin1Char(' ') + why.databaseText();
    return false;
}

QString ConnectionWatch::restoredLine() const
{
    // Probes again rather than relying on an earlier result of reopen.
    if (!DatabaseLink::probe())
        return QString();
    return QStringLiteral("Восстановлена связь с БД на ")
        + m_clock.currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH.mm.ss"));
}
