/*
 * Runs whole copy jobs for the tests and describes the files they leave behind. runJob starts a
 * job, waits for its end and answers what its signals carried; treeOf turns a folder into a map of
 * texts, so that two trees can be compared with one equality. Each path passes through
 * QFile::encodeName before a system call sees it. Work that root's rights would falsify goes
 * through runProbeAsNobody, which starts a separate program as another user; openPathForOthers has
 * to make the folders above the test files reachable before that.
 */
#include "CopyJobFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CopyJobFixture {

JobReport runJob(ThreadCopy& job)
{
    JobReport report;
    // Direct connections: the job thread fills the report while this thread only waits for it.
    QObject::connect(
        &job, &ThreadCopy::setTaskStatus, &job,
        [&report](qint64, const QString& status, bool error) {
            // An error report is an empty text with the flag set, so it leaves an empty entry in
            // statuses as well.
            report.statuses.append(status);
            if (error && status.isEmpty())
                ++report.errorReports;
        },
        Qt::DirectConnection);
    QObject::connect(
        &job, &ThreadCopy::save_thread_log, &job,
        [&report](qint64, const QStringList& lines) {
            // Each delivery replaces the one before; logDeliveries shows whether there was more
            // than one.
            report.deliveredLog = lines;
            ++report.logDeliveries;
        },
        Qt::DirectConnection);
    QObject::connect(
        &job, &ThreadCopy::WriteLnConsole, &job, [&report](const QString& line) { report.console.append(line); },
        Qt::DirectConnection);
    QObject::connect(
        &job, &ThreadCopy::setPercent, &job, [&report](qint64, double p) { report.lastPercent = p; },
        Qt::DirectConnection);
    // No connection type is given: a signal sent from the job's thread is queued for the thread
    // the job object lives in, and arrives only through the processEvents calls below.
    QObject::connect(&job, &ThreadCopy::thread_stopped, &job, [&report](qint64) { report.stoppedReported = true; });
    job.start();
    job.wait();
    QElapsedTimer t;
    t.start();
    while (!report.stoppedReported && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The connected lambdas refer to the local report, so they must be gone before it is returned.
    job.disconnect(&job);
    return report;
}

bool writeScript(const QString& path, const QString& body)
{
    if (!writeFile(path, QByteArray("#!/bin/sh\n") + body.toUtf8() + '\n'))
        return false;
    return QFile::setPermissions(path,
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                     | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
}

QByteArray linkText(const QString& path)
{
    QByteArray target(4096, '\0');
    // readlink adds no closing zero, so its result is the length; a failure gives an empty text.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    target.truncate(n < 0 ? 0 : int(n));
    return target;
}

QMap<QString, QString> treeOf(const QString& folder)
{
    QMap<QString, QString> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat describes a link itself, not its target; an entry that has gone since the listing
        // is left out.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString rel = base.relativeFilePath(path);
        if (S_ISDIR(st.st_mode)) {
            tree.insert(rel, QStringLiteral("d"));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            tree.insert(rel, QStringLiteral("l ") + QString::fromLocal8Bit(linkText(path)));
            continue;
        }
        // A pipe or a device is never opened: reading one would wait or never end.
        if (!S_ISREG(st.st_mode)) {
            tree.insert(rel, QStringLiteral("n %1").arg(st.st_mode, 0, 8));
            continue;
        }
        const QByteArray md5 = QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex();
        // A file of 5 bytes with mode 0644, modified 2.5 seconds after the epoch, begins "f 5
        // 2500000000 644".
        tree.insert(rel,
                    QStringLiteral("f %1 %2 %3 %4")
                        .arg(st.st_size)
                        .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                        .arg(st.st_mode & 07777, 0, 8)
                        .arg(QString::fromLatin1(md5)));
    }
    return tree;
}

bool setTimes(const QString& path, const timespec& access, const timespec& modification)
{
    const timespec times[2] = {access, modification};
    // With no flags a link is followed, so the times of its target change.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool statOf(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QStringList entriesOf(const QString& folder)
{
    QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList runProbeAsNobody(const QStringList& arguments, bool* ran)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    // setpriv needs root for this; clearing the groups keeps root's supplementary groups from
    // granting extra access.
    QStringList args{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QStringLiteral(RENDAL_COPYJOB_PROBE)};
    args += arguments;
    probe.start(QStringLiteral("setpriv"), args);
    const bool finished = probe.waitForStarted(10000) && probe.waitForFinished(60000);
    // A refused command counts as not run too: the probe then exits with 2.
    if (ran)
        *ran = finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void openPathForOthers(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    while (!p.isEmpty() && p != QLatin1String("/")) {
        struct stat st;
        // Rights are only added: 0700 becomes 0755, and 1777 stays as it is.
        if (::stat(QFile::encodeName(p).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            ::chmod(QFile::encodeName(p).constData(), (st.st_mode & 07777) | 0755);
        p = QFileInfo(p).path();
    }
}

CopyJobOptions options(const std::function<void(CopyJobOptions&)>& change)
{
    CopyJobOptions o;
    o.taskname = QStringLiteral("Тест");
    o.taskId = 42;
    if (change)
        change(o);
    return o;
}

void mapFilterTexts(CopyJobOptions& options, const std::function<QString(const QString&)>& map)
{
    // A table compiles its masks as rows are added, so the mapped texts make new tables.
    for (FilterTable* table : {&options.ext, &options.files, &options.dirs}) {
        FilterTable mapped;
        // The mark is carried over unchanged and the rows keep their order.
        for (const FilterTable::Row& row : table->rows())
            mapped.append(map(row.text), row.mark);
        *table = mapped;
    }
}

int errorReports(const QSignalSpy& spy)
{
    int n = 0;
    for (const QList<QVariant>& call : spy) {
        if (call.at(2).toBool() && call.at(1).toString().isEmpty())
            ++n;
    }
    return n;
}

} // namespace CopyJobFixture
